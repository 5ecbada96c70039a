package rotorix.run;

import java.io.BufferedReader;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Set;
import rotorix.core.Base64Text;
import rotorix.core.Engine;
import rotorix.core.RotorixException;

/**
 * Key generation and extraction.
 * -in:GEN -out64 -rotors:N -notches:M -type:FILE            a plain key
 * -in:GEN -out64 -rotors:N -notches:M -type:IMAGE -phrase:P a key protected by P
 * -in:FILE -out64 -type:EXTRACT -phrase:P                   the clear form of the protected key in FILE
 * -key64:K -out64 -type:EXTRACT -phrase:P                   the clear form of the protected key K (Base64),
 *                                                           for callers that pass it on standard input
 */
public final class KeyGen implements Tool.Command {
    KeyGen() {
    }

    public static void main(String[] args) {
        Tool.main("Key=\"", args, new KeyGen());
    }

    @Override
    public String run(String[] args) throws RotorixException, UsageException {
        Options options = new Options(args, Set.of("in", "key64", "rotors", "notches", "type", "phrase"),
                Set.of("out64"));
        options.requireFlag("out64");
        String type = options.require("type").toUpperCase(java.util.Locale.ROOT);
        String phrase = options.phrase();
        if (type.equals("EXTRACT")) {
            return Base64Text.encode(Engine.openProtectedKey(protectedKey(options), phrase));
        }
        if (options.has("key64")) {
            throw new UsageException("-key64: is only for -type:EXTRACT");
        }
        String in = options.require("in");
        if (!in.equals("GEN")) {
            throw new UsageException("-type:" + type + " needs -in:GEN");
        }
        byte[] key = Engine.generatePlainKey(options.number("rotors"), options.number("notches"));
        switch (type) {
        case "FILE":
            if (!phrase.isEmpty()) {
                throw new UsageException("-type:FILE makes a plain key; use -type:IMAGE with a pass phrase");
            }
            return Base64Text.encode(key);
        case "IMAGE":
            if (phrase.isEmpty()) {
                throw new UsageException("-type:IMAGE needs a non-empty -phrase:");
            }
            return Base64Text.encode(Engine.protectKey(key, phrase, Engine.DEFAULT_ITERATIONS));
        default:
            throw new UsageException("unknown -type:" + type);
        }
    }

    /** The raw key to open: from -key64: or from the key file named by -in:, never both. */
    private static byte[] protectedKey(Options options) throws RotorixException, UsageException {
        if (options.has("key64") == options.has("in")) {
            throw new UsageException("-type:EXTRACT needs either -in:<key file> or -key64:<key>");
        }
        if (options.has("in") && options.get("in", "").equals("GEN")) {
            throw new UsageException("-type:EXTRACT needs -in:<key file>");
        }
        byte[] raw = options.has("key64") ? Base64Text.decode(options.require("key64"), "-key64")
                : readKeyFile(options.require("in"));
        if (!Engine.looksProtected(raw)) {
            throw new RotorixException("the key is not a protected key");
        }
        return raw;
    }

    /** The raw key is the first line of the file, as Base64 text. */
    private static byte[] readKeyFile(String name) throws RotorixException {
        String line;
        try (BufferedReader reader = Files.newBufferedReader(Path.of(name), StandardCharsets.UTF_8)) {
            line = reader.readLine();
        } catch (IOException | RuntimeException e) {
            throw new RotorixException("cannot read key file " + name);
        }
        if (line == null) {
            throw new RotorixException("key file " + name + " is empty");
        }
        if (line.startsWith("\uFEFF")) {
            line = line.substring(1);
        }
        return Base64Text.decode(line.strip(), "key file");
    }
}
