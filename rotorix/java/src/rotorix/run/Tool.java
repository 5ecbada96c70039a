package rotorix.run;

import rotorix.core.RotorixException;

/**
 * Runs one tool command: the marked result on standard output, or a reason on standard error.
 * Commands are plain classes, not lambdas: every run is a fresh JVM and lambda bootstrapping costs start-up.
 */
final class Tool {
    static final int EXIT_REFUSED = 1;
    static final int EXIT_USAGE = 2;

    interface Command {
        String run() throws RotorixException, UsageException;
    }

    private Tool() {
    }

    /** Prints open + result + "\"--" and exits 0; failures print no marker and exit non-zero. */
    static void main(String open, Command command) {
        int status = 0;
        try {
            String result = command.run();
            System.out.println(open + result + "\"--");
        } catch (UsageException e) {
            System.err.println("usage error: " + e.getMessage());
            status = EXIT_USAGE;
        } catch (RotorixException e) {
            System.err.println("error: " + e.getMessage());
            status = EXIT_REFUSED;
        }
        System.out.flush();
        System.exit(status);
    }
}
