/** The floor of a tool run: a JVM that starts, prints one line and ends. */
public final class Floor {
    private Floor() {
    }

    public static void main(String[] args) {
        System.out.println("floor");
    }
}
