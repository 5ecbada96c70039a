package rotorix.test;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import rotorix.core.Base64Text;
import rotorix.core.Engine;
import rotorix.core.Primitives;
import rotorix.core.RotorixException;
import rotorix.core.WrongPassPhraseException;

/** Checks the Java engine against the vectors of FORMAT.md (path in args[0]); exit 0 only when all hold. */
public final class VectorCheck {
    private static int failures;

    private VectorCheck() {
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> v = read(Path.of(args[0]));
        HexFormat hex = HexFormat.of();
        byte[] key = vectorKey();
        check("key.sha256", hex.formatHex(MessageDigest.getInstance("SHA-256").digest(key)), v.get("key.sha256"));
        check("payloadKey", hex.formatHex(Engine.payloadKey(key)), v.get("payloadKey"));
        byte[] plain = hex.parseHex(v.get("plain"));
        byte[] cipher = hex.parseHex(v.get("cipher"));
        check("cipher", hex.formatHex(Engine.encryptWithNonce(key, plain, hex.parseHex(v.get("nonce")))), v.get("cipher"));
        check("decrypt", hex.formatHex(Engine.decrypt(key, cipher)), v.get("plain"));

        String pass = new String(hex.parseHex(v.get("pass")), StandardCharsets.UTF_8);
        int iterations = Integer.parseInt(v.get("iterations"));
        byte[] salt = hex.parseHex(v.get("salt"));
        check("passKey", hex.formatHex(Primitives.pbkdf2Sha256(pass, salt, iterations, 32)), v.get("passKey"));
        byte[] sealed = Engine.protectKeyWith(key, pass, iterations, salt, hex.parseHex(v.get("keyNonce")));
        check("protectedKey", Base64Text.encode(sealed), v.get("protectedKey.base64"));
        check("open", hex.formatHex(Engine.openProtectedKey(sealed, pass)), hex.formatHex(key));
        checkRefusals(key, cipher, sealed, pass);
        System.out.println(failures == 0 ? "all vectors match" : failures + " mismatches");
        System.exit(failures == 0 ? 0 : 1);
    }

    private static void checkRefusals(byte[] key, byte[] cipher, byte[] sealed, String pass) {
        byte[] altered = Arrays.copyOf(cipher, cipher.length);
        altered[altered.length - 1] ^= 1;
        refused("altered cipher", () -> Engine.decrypt(key, altered), false);
        refused("wrong phrase", () -> Engine.openProtectedKey(sealed, pass + " "), true);
        byte[] lowCount = Arrays.copyOf(sealed, sealed.length);
        lowCount[8] = 0;
        refused("iteration floor", () -> Engine.openProtectedKey(lowCount, pass), false);
        refused("zero rotors", () -> Engine.generatePlainKey(0, 3), false);
    }

    private interface Attempt {
        Object run() throws RotorixException;
    }

    private static void refused(String what, Attempt attempt, boolean wrongPhrase) {
        try {
            attempt.run();
            fail(what + ": accepted");
        } catch (WrongPassPhraseException e) {
            if (!wrongPhrase) {
                fail(what + ": reported as wrong pass phrase");
            }
        } catch (RotorixException e) {
            if (wrongPhrase) {
                fail(what + ": not reported as wrong pass phrase: " + e.getMessage());
            }
        }
    }

    private static byte[] vectorKey() {
        byte[] key = new byte[809];
        byte[] header = {0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B};
        System.arraycopy(header, 0, key, 0, 6);
        for (int i = 0; i < 256; i++) {
            key[6 + i] = (byte) i;
        }
        key[262] = 1;
        key[263] = 2;
        key[264] = 3;
        for (int r = 0; r < 2; r++) {
            for (int j = 0; j < 256; j++) {
                key[265 + 256 * r + j] = (byte) ((j * (2 * r + 3) + 17 * (r + 1)) % 256);
            }
        }
        for (int i = 0; i < 32; i++) {
            key[777 + i] = (byte) (0xA0 + i);
        }
        return key;
    }

    private static Map<String, String> read(Path format) throws Exception {
        Pattern line = Pattern.compile("^vector\\.([A-Za-z0-9.]+) = (\\S+)$");
        Map<String, String> values = new HashMap<>();
        for (String text : Files.readAllLines(format, StandardCharsets.UTF_8)) {
            Matcher m = line.matcher(text);
            if (m.matches()) {
                values.put(m.group(1), m.group(2));
            }
        }
        return values;
    }

    private static void check(String what, String actual, String expected) {
        if (expected == null || !expected.equals(actual)) {
            fail(what + ": expected " + expected + ", got " + actual);
        }
    }

    private static void fail(String message) {
        System.err.println("MISMATCH " + message);
        failures++;
    }
}
