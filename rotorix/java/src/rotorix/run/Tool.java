package rotorix.run;

import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import rotorix.core.RotorixException;

/**
 * Runs one tool command: the marked result on standard output, or a reason on standard error.
 * Commands are plain classes, not lambdas: every run is a fresh JVM and lambda bootstrapping costs start-up.
 *
 * Two options belong to every command. "-stdin" takes further options from standard input, each ended by a
 * NUL byte, UTF-8: keys, pass phrases and payloads then never appear on a command line, which any local
 * user can read. "-features" alone prints Features="stdin"--, so that a caller can tell this tool from one
 * that knows only the options on the command line.
 */
final class Tool {
    static final int EXIT_REFUSED = 1;
    static final int EXIT_USAGE = 2;
    static final String STDIN = "-stdin";
    static final String FEATURES = "-features";

    interface Command {
        String run(String[] args) throws RotorixException, UsageException;
    }

    private Tool() {
    }

    /** Prints open + result + "\"--" and exits 0; failures print no marker and exit non-zero. */
    static void main(String open, String[] args, Command command) {
        int status = execute(open, args, System.in, command, System.out, System.err);
        System.out.flush();
        System.exit(status);
    }

    static int execute(String open, String[] args, InputStream in, Command command, PrintStream out,
            PrintStream err) {
        try {
            if (args.length == 1 && args[0].equals(FEATURES)) {
                out.println("Features=\"stdin\"--");
                return 0;
            }
            String result = command.run(arguments(args, in));
            out.println(open + result + "\"--");
            return 0;
        } catch (UsageException e) {
            err.println("usage error: " + e.getMessage());
            return EXIT_USAGE;
        } catch (RotorixException e) {
            err.println("error: " + e.getMessage());
            return EXIT_REFUSED;
        }
    }

    /** The command line, with the options read from standard input in the place of "-stdin". */
    static String[] arguments(String[] args, InputStream in) throws UsageException, RotorixException {
        List<String> all = new ArrayList<>(args.length + 4);
        boolean stdin = false;
        for (String arg : args) {
            if (!arg.equals(STDIN)) {
                all.add(arg);
            } else if (stdin) {
                throw new UsageException("option " + STDIN + " given twice");
            } else {
                stdin = true;
                all.addAll(readOptions(in));
            }
        }
        return all.toArray(new String[0]);
    }

    private static List<String> readOptions(InputStream in) throws UsageException, RotorixException {
        byte[] bytes;
        try {
            bytes = in.readAllBytes();
        } catch (IOException e) {
            throw new RotorixException("cannot read standard input");
        }
        CharBuffer text;
        try {
            // Strict: a pass phrase with a byte that is no UTF-8 must be refused, not sealed as U+FFFD.
            text = StandardCharsets.UTF_8.newDecoder()
                    .onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT)
                    .decode(ByteBuffer.wrap(bytes));
        } catch (CharacterCodingException e) {
            throw new UsageException("standard input is not UTF-8");
        }
        List<String> options = new ArrayList<>();
        int start = 0;
        for (int i = 0; i < text.length(); i++) {
            if (text.charAt(i) == '\0') {
                options.add(text.subSequence(start, i).toString());
                start = i + 1;
            }
        }
        if (start != text.length()) {
            throw new UsageException("every option on standard input must end with a NUL byte");
        }
        return options;
    }
}
