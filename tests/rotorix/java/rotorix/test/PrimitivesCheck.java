package rotorix.test;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Random;
import javax.crypto.Cipher;
import javax.crypto.Mac;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.PBEKeySpec;
import javax.crypto.spec.SecretKeySpec;
import rotorix.core.Primitives;
import rotorix.core.RotorixException;

/**
 * Checks the tool's own ChaCha20-Poly1305, HKDF-SHA256 and PBKDF2-HMAC-SHA256 against the RFC vectors and
 * against the JDK's providers on inputs of many lengths; exit 0 only when all hold.
 */
public final class PrimitivesCheck {
    private static final HexFormat HEX = HexFormat.of();
    private static int failures;

    private PrimitivesCheck() {
    }

    public static void main(String[] args) throws Exception {
        rfcVectors();
        crossCheckAead();
        crossCheckKdfs();
        System.out.println(failures == 0 ? "all primitive checks hold" : failures + " mismatches");
        System.exit(failures == 0 ? 0 : 1);
    }

    private static void rfcVectors() throws Exception {
        // RFC 8439, 2.8.2
        byte[] plain = ("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future,"
                + " sunscreen would be it.").getBytes(StandardCharsets.US_ASCII);
        byte[] key = new byte[32];
        for (int i = 0; i < 32; i++) {
            key[i] = (byte) (0x80 + i);
        }
        byte[] nonce = HEX.parseHex("070000004041424344454647");
        byte[] aad = HEX.parseHex("50515253c0c1c2c3c4c5c6c7");
        String sealed = HEX.formatHex(Primitives.seal(key, nonce, aad, plain, 0, plain.length));
        check("RFC 8439 2.8.2", sealed, "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
                + "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                + "3ff4def08e4b7a9de576d26586cec64b6116" + "1ae10b594f09e26a7e902ecbd0600691");
        // RFC 5869, test cases 1 and 2 (the second has a salt longer than one SHA-256 block)
        check("RFC 5869 case 1", HEX.formatHex(Primitives.hkdfSha256(repeat(0x0b, 22), range(0x00, 13), range(0xf0, 10), 42)),
                "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
        check("RFC 5869 case 2", HEX.formatHex(Primitives.hkdfSha256(range(0x00, 80), range(0x60, 80), range(0xb0, 80), 82)),
                "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
                        + "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87");
        // RFC 7914, section 11
        check("RFC 7914 PBKDF2", HEX.formatHex(Primitives.pbkdf2Sha256("passwd", "salt".getBytes(StandardCharsets.US_ASCII), 1, 64)),
                "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef31"
                        + "7c71b845b1e30bd509112041d3a19783");
    }

    private static void crossCheckAead() throws Exception {
        Random random = new Random(8439);
        for (int length = 0; length < 300; length += 1 + length / 16) {
            for (int aadLength : new int[] {0, 1, 13, 16, 40}) {
                byte[] key = bytes(random, 32);
                byte[] nonce = bytes(random, 12);
                byte[] aad = bytes(random, aadLength);
                byte[] plain = bytes(random, length);
                Cipher jdk = Cipher.getInstance("ChaCha20-Poly1305");
                jdk.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key, "ChaCha20"), new IvParameterSpec(nonce));
                jdk.updateAAD(aad);
                byte[] expected = jdk.doFinal(plain);
                byte[] ours = Primitives.seal(key, nonce, aad, plain, 0, plain.length);
                String what = "AEAD length " + length + " aad " + aadLength;
                check(what, HEX.formatHex(ours), HEX.formatHex(expected));
                check(what + " open", HEX.formatHex(Primitives.open(key, nonce, aad, ours, 0, ours.length)),
                        HEX.formatHex(plain));
                ours[random.nextInt(ours.length)] ^= 1;
                try {
                    Primitives.open(key, nonce, aad, ours, 0, ours.length);
                    fail(what + ": altered input accepted");
                } catch (RotorixException e) {
                    // refused, as it must be
                }
            }
        }
    }

    private static void crossCheckKdfs() throws Exception {
        Random random = new Random(5869);
        for (int length : new int[] {0, 1, 31, 32, 63, 64, 65, 809, 4393}) {
            byte[] ikm = bytes(random, length);
            byte[] salt = bytes(random, 1 + length % 70);
            byte[] info = bytes(random, length % 40);
            check("HKDF length " + length, HEX.formatHex(Primitives.hkdfSha256(ikm, salt, info, 32)),
                    HEX.formatHex(jdkHkdf(ikm, salt, info)));
        }
        String[] phrases = {"p", "correct horse battery stäple", "x".repeat(64), "y".repeat(100) + "€"};
        for (String phrase : phrases) {
            for (int iterations : new int[] {1, 2, 1000}) {
                byte[] salt = bytes(random, 16);
                PBEKeySpec spec = new PBEKeySpec(phrase.toCharArray(), salt, iterations, 256);
                byte[] expected = SecretKeyFactory.getInstance("PBKDF2WithHmacSHA256").generateSecret(spec).getEncoded();
                check("PBKDF2 " + phrase.length() + " chars, " + iterations + " rounds",
                        HEX.formatHex(Primitives.pbkdf2Sha256(phrase, salt, iterations, 32)), HEX.formatHex(expected));
            }
        }
    }

    private static byte[] jdkHkdf(byte[] ikm, byte[] salt, byte[] info) throws Exception {
        Mac mac = Mac.getInstance("HmacSHA256");
        mac.init(new SecretKeySpec(salt, "HmacSHA256"));
        byte[] prk = mac.doFinal(ikm);
        mac.init(new SecretKeySpec(prk, "HmacSHA256"));
        mac.update(info);
        mac.update((byte) 1);
        return mac.doFinal();
    }

    private static byte[] bytes(Random random, int count) {
        byte[] out = new byte[count];
        random.nextBytes(out);
        return out;
    }

    private static byte[] repeat(int value, int count) {
        byte[] out = new byte[count];
        Arrays.fill(out, (byte) value);
        return out;
    }

    private static byte[] range(int first, int count) {
        byte[] out = new byte[count];
        for (int i = 0; i < count; i++) {
            out[i] = (byte) (first + i);
        }
        return out;
    }

    private static void check(String what, String actual, String expected) {
        if (!actual.equals(expected)) {
            fail(what + ": got " + actual + ", expected " + expected);
        }
    }

    private static void fail(String message) {
        failures++;
        System.out.println("MISMATCH " + message);
    }
}
