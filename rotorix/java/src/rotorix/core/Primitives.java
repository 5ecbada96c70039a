package rotorix.core;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * The primitives the engine is built from, the same ones the C++ engine takes from OpenSSL. They are our
 * own classes: the JDK's security providers cost a short tool run more start-up than all its cipher work.
 */
public final class Primitives {
    public static final int KEY_SIZE = ChaCha20Poly1305.KEY_SIZE;
    public static final int NONCE_SIZE = ChaCha20Poly1305.NONCE_SIZE;
    public static final int TAG_SIZE = ChaCha20Poly1305.TAG_SIZE;

    private static final String RANDOM_SOURCE = "/dev/urandom";

    private Primitives() {
    }

    /** Bytes from the kernel's generator, the source the JDK's own default generator reads too. */
    public static byte[] randomBytes(int count) throws RotorixException {
        try (InputStream in = new FileInputStream(RANDOM_SOURCE)) {
            byte[] out = in.readNBytes(count);
            if (out.length != count) {
                throw new RotorixException("random generator " + RANDOM_SOURCE + " ended early");
            }
            return out;
        } catch (IOException e) {
            throw new RotorixException("cannot read random generator " + RANDOM_SOURCE + ": " + e.getMessage());
        }
    }

    /** HKDF-SHA256 (RFC 5869). */
    public static byte[] hkdfSha256(byte[] inputKey, byte[] salt, byte[] info, int length) {
        HmacSha256 extract = new HmacSha256(salt);
        extract.update(inputKey);
        byte[] prk = extract.finish();
        HmacSha256 expand = new HmacSha256(prk);
        Arrays.fill(prk, (byte) 0);
        byte[] out = new byte[length];
        byte[] block = new byte[0];
        for (int done = 0, counter = 1; done < length; counter++) {
            expand.update(block);
            expand.update(info);
            expand.update((byte) counter);
            Arrays.fill(block, (byte) 0);
            block = expand.finish();
            int take = Math.min(block.length, length - done);
            System.arraycopy(block, 0, out, done, take);
            done += take;
        }
        Arrays.fill(block, (byte) 0);
        return out;
    }

    /** PBKDF2-HMAC-SHA256 (RFC 8018) over the UTF-8 bytes of the pass phrase, as the C++ engine takes them. */
    public static byte[] pbkdf2Sha256(String passPhrase, byte[] salt, int iterations, int length) {
        byte[] password = passPhrase.getBytes(StandardCharsets.UTF_8);
        HmacSha256 mac = new HmacSha256(password);
        Arrays.fill(password, (byte) 0);
        byte[] out = new byte[length];
        for (int done = 0, index = 1; done < length; index++) {
            byte[] block = pbkdf2Block(mac, salt, iterations, index);
            int take = Math.min(block.length, length - done);
            System.arraycopy(block, 0, out, done, take);
            Arrays.fill(block, (byte) 0);
            done += take;
        }
        return out;
    }

    /** Returns ciphertext followed by the 16-byte tag. */
    public static byte[] seal(byte[] key, byte[] nonce, byte[] aad, byte[] plain, int offset, int length) {
        ChaCha20Poly1305 aead = new ChaCha20Poly1305(key);
        try {
            return aead.seal(nonce, aad, plain, offset, length);
        } finally {
            aead.wipe();
        }
    }

    /** Input is ciphertext followed by the tag; a tag that does not verify is a RotorixException. */
    public static byte[] open(byte[] key, byte[] nonce, byte[] aad, byte[] sealed, int offset, int length)
            throws RotorixException {
        if (length < TAG_SIZE) {
            throw new RotorixException("cipher data is truncated");
        }
        ChaCha20Poly1305 aead = new ChaCha20Poly1305(key);
        try {
            byte[] plain = aead.open(nonce, aad, sealed, offset, length);
            if (plain == null) {
                throw new RotorixException("authentication failed: wrong key or altered data");
            }
            return plain;
        } finally {
            aead.wipe();
        }
    }

    /**
     * One 32-byte block T_index. Every later round hashes exactly one block for the inner and one for the
     * outer hash, so the loop runs on the pads' chaining states and fixed block words.
     */
    private static byte[] pbkdf2Block(HmacSha256 mac, byte[] salt, int iterations, int index) {
        mac.update(salt);
        mac.update(new byte[] {(byte) (index >>> 24), (byte) (index >>> 16), (byte) (index >>> 8), (byte) index});
        byte[] first = mac.finish();
        int[] u = new int[8];
        for (int i = 0; i < 8; i++) {
            u[i] = (first[4 * i] << 24) | ((first[4 * i + 1] & 0xFF) << 16) | ((first[4 * i + 2] & 0xFF) << 8)
                    | (first[4 * i + 3] & 0xFF);
        }
        Arrays.fill(first, (byte) 0);
        int[] t = u.clone();
        int[] innerPad = mac.innerState();
        int[] outerPad = mac.outerState();
        int[] w = new int[64];
        int[] h = new int[8];
        for (int round = 1; round < iterations; round++) {
            hashAfterPad(innerPad, u, h, w);
            hashAfterPad(outerPad, h, u, w);
            for (int i = 0; i < 8; i++) {
                t[i] ^= u[i];
            }
        }
        byte[] out = new byte[32];
        for (int i = 0; i < 8; i++) {
            out[4 * i] = (byte) (t[i] >>> 24);
            out[4 * i + 1] = (byte) (t[i] >>> 16);
            out[4 * i + 2] = (byte) (t[i] >>> 8);
            out[4 * i + 3] = (byte) t[i];
        }
        Arrays.fill(u, 0);
        Arrays.fill(t, 0);
        Arrays.fill(h, 0);
        Arrays.fill(w, 0);
        return out;
    }

    /** SHA-256 of pad block || 32-byte message, from the pad's chaining state: one padded block. */
    private static void hashAfterPad(int[] padState, int[] message, int[] out, int[] w) {
        System.arraycopy(message, 0, w, 0, 8);
        w[8] = 0x80000000;
        Arrays.fill(w, 9, 15, 0);
        w[15] = (Sha256.BLOCK_SIZE + 32) * 8;
        System.arraycopy(padState, 0, out, 0, 8);
        Sha256.compressWords(out, w);
    }
}
