package rotorix.core;

/** Every refusal of the engine: bad counts, invalid key, altered data, wrong pass phrase. */
public class RotorixException extends Exception {
    private static final long serialVersionUID = 1L;

    public RotorixException(String message) {
        super(message);
    }
}
