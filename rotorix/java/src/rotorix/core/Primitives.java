package rotorix.core;

import java.security.GeneralSecurityException;
import java.security.SecureRandom;
import java.util.Arrays;
import javax.crypto.AEADBadTagException;
import javax.crypto.Cipher;
import javax.crypto.Mac;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.PBEKeySpec;
import javax.crypto.spec.SecretKeySpec;

/** The JCA primitives the engine is built from; the same ones the C++ engine takes from OpenSSL. */
public final class Primitives {
    public static final int KEY_SIZE = 32;
    public static final int NONCE_SIZE = 12;
    public static final int TAG_SIZE = 16;

    // Naming the provider spares the start-up of a short-lived tool the walk through every installed one.
    private static final String PROVIDER = "SunJCE";

    private static final SecureRandom RANDOM = new SecureRandom();

    private Primitives() {
    }

    public static byte[] randomBytes(int count) {
        byte[] out = new byte[count];
        RANDOM.nextBytes(out);
        return out;
    }

    /** HKDF-SHA256 (RFC 5869); the JDK offers HMAC but no HKDF. */
    public static byte[] hkdfSha256(byte[] inputKey, byte[] salt, byte[] info, int length)
            throws GeneralSecurityException {
        Mac mac = Mac.getInstance("HmacSHA256", PROVIDER);
        mac.init(new SecretKeySpec(salt, "HmacSHA256"));
        byte[] prk = mac.doFinal(inputKey);
        mac.init(new SecretKeySpec(prk, "HmacSHA256"));
        byte[] out = new byte[length];
        byte[] block = new byte[0];
        for (int done = 0, counter = 1; done < length; counter++) {
            mac.update(block);
            mac.update(info);
            mac.update((byte) counter);
            block = mac.doFinal();
            int take = Math.min(block.length, length - done);
            System.arraycopy(block, 0, out, done, take);
            done += take;
        }
        Arrays.fill(prk, (byte) 0);
        return out;
    }

    /** PBKDF2-HMAC-SHA256; the JDK turns the characters into UTF-8 bytes, as the C++ engine does. */
    public static byte[] pbkdf2Sha256(String passPhrase, byte[] salt, int iterations, int length)
            throws GeneralSecurityException {
        PBEKeySpec spec = new PBEKeySpec(passPhrase.toCharArray(), salt, iterations, length * 8);
        try {
            return SecretKeyFactory.getInstance("PBKDF2WithHmacSHA256", PROVIDER).generateSecret(spec).getEncoded();
        } finally {
            spec.clearPassword();
        }
    }

    /** Returns ciphertext followed by the 16-byte tag. */
    public static byte[] seal(byte[] key, byte[] nonce, byte[] aad, byte[] plain, int offset, int length)
            throws GeneralSecurityException {
        Cipher cipher = chacha(Cipher.ENCRYPT_MODE, key, nonce);
        cipher.updateAAD(aad);
        return cipher.doFinal(plain, offset, length);
    }

    /** Input is ciphertext followed by the tag; a tag that does not verify is a RotorixException. */
    public static byte[] open(byte[] key, byte[] nonce, byte[] aad, byte[] sealed, int offset, int length)
            throws GeneralSecurityException, RotorixException {
        if (length < TAG_SIZE) {
            throw new RotorixException("cipher data is truncated");
        }
        Cipher cipher = chacha(Cipher.DECRYPT_MODE, key, nonce);
        cipher.updateAAD(aad);
        try {
            return cipher.doFinal(sealed, offset, length);
        } catch (AEADBadTagException e) {
            throw new RotorixException("authentication failed: wrong key or altered data");
        }
    }

    private static Cipher chacha(int mode, byte[] key, byte[] nonce) throws GeneralSecurityException {
        Cipher cipher = Cipher.getInstance("ChaCha20-Poly1305", PROVIDER);
        cipher.init(mode, new SecretKeySpec(key, "ChaCha20"), new IvParameterSpec(nonce));
        return cipher;
    }
}
