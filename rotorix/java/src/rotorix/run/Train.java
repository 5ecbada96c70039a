package rotorix.run;

import java.io.ByteArrayInputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import rotorix.core.Base64Text;
import rotorix.core.Engine;
import rotorix.core.RotorixException;

/**
 * Runs every command of the tool once, in one JVM, with throw-away keys: the class-data archive that is
 * made from this run (-XX:ArchiveClassesAtExit) then holds every class a real tool run loads, which spares
 * each run loading and verifying them. Prints nothing; exits non-zero when a command failed, so that a
 * broken build makes no archive.
 */
public final class Train {
    private static final PrintStream SINK = new PrintStream(OutputStream.nullOutputStream());
    private static final String PHRASE = "archive training";

    private Train() {
    }

    public static void main(String[] args) throws RotorixException {
        String plain = Base64Text.encode(Engine.generatePlainKey(1, 1));
        String sealed = Base64Text.encode(Engine.protectKey(Base64Text.decode(plain, "key"), PHRASE,
                Engine.MIN_ITERATIONS));
        String payload = Base64Text.encode("archive".getBytes(StandardCharsets.UTF_8));
        String cipher = Base64Text.encode(Engine.encrypt(Base64Text.decode(plain, "key"), new byte[] {1}));
        boolean ok = viaStdin(new KeyGen(), "-in:GEN", "-rotors:1", "-notches:1", "-type:FILE")
                & viaStdin(new KeyGen(), "-key64:" + sealed, "-type:EXTRACT", "-phrase:" + PHRASE)
                & viaStdin(new EnCrypt(), "-keytype:FILE", "-key64:" + plain, "-in64:" + payload)
                & viaStdin(new DeCrypt(), "-keytype:FILE", "-key64:" + plain, "-in64:" + cipher)
                & run(new EnCrypt(), "", "-keytype:FILE", "-out64", "-key64:" + sealed, "-in64:" + payload,
                        "-phrase:" + PHRASE)
                & run(new KeyGen(), "", Tool.FEATURES);
        // The paths of a refusal: a wrong key and an unknown option.
        ok &= !viaStdin(new DeCrypt(), "-keytype:FILE", "-key64:" + plain, "-in64:" + payload);
        ok &= !viaStdin(new KeyGen(), "-unknown");
        System.exit(ok ? 0 : 1);
    }

    /** "-stdin -out64" on the command line, the options on standard input. */
    private static boolean viaStdin(Tool.Command command, String... options) {
        StringBuilder text = new StringBuilder();
        for (String option : options) {
            text.append(option).append('\0');
        }
        return run(command, text.toString(), Tool.STDIN, "-out64");
    }

    private static boolean run(Tool.Command command, String stdin, String... args) {
        InputStream in = new ByteArrayInputStream(stdin.getBytes(StandardCharsets.UTF_8));
        return Tool.execute("Result=\"", args, in, command, SINK, SINK) == 0;
    }
}
