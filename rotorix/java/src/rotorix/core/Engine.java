package rotorix.core;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/** Keys, protected keys and payload encryption; byte for byte the formats of rotorix/FORMAT.md. */
public final class Engine {
    public static final int MAX_ROTORS = 16;
    public static final int MAX_NOTCHES = 16;
    public static final int DEFAULT_ITERATIONS = 600000;
    public static final int MIN_ITERATIONS = 100000;
    /** No more than this engine and the C++ one write: a forged count cannot make opening a key cost more. */
    public static final int MAX_ITERATIONS = DEFAULT_ITERATIONS;

    private static final byte[] KEY_HEADER = {0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B};
    private static final int IDENTITY_OFFSET = 6;
    private static final int VERSION_OFFSET = 262;
    private static final int ROTOR_COUNT_OFFSET = 263;
    private static final int NOTCH_COUNT_OFFSET = 264;
    private static final int ROTORS_OFFSET = 265;
    private static final int ROTOR_SIZE = 256;
    private static final int SECRET_SIZE = 32;
    private static final byte KEY_VERSION = 1;

    private static final byte PAYLOAD_VERSION = 1;
    private static final byte[] PAYLOAD_SALT = "Rotorix/payload-salt/v1".getBytes(StandardCharsets.US_ASCII);
    private static final byte[] PAYLOAD_INFO = "Rotorix/ChaCha20-Poly1305 key/v1".getBytes(StandardCharsets.US_ASCII);

    private static final byte[] PROTECTED_MAGIC = {0x52, 0x58, 0x50, 0x4B}; // "RXPK"
    private static final byte PROTECTED_VERSION = 1;
    private static final int SALT_SIZE = 16;
    private static final int ITERATIONS_OFFSET = 5;
    private static final int SALT_OFFSET = 9;
    private static final int NONCE_OFFSET = SALT_OFFSET + SALT_SIZE;
    private static final int PROTECTED_HEADER_SIZE = NONCE_OFFSET + Primitives.NONCE_SIZE;

    private Engine() {
    }

    public static byte[] generatePlainKey(int rotors, int notches) throws RotorixException {
        checkCounts(rotors, notches);
        ByteArrayOutputStream key = new ByteArrayOutputStream(keySizeFor(rotors));
        key.writeBytes(KEY_HEADER);
        for (int i = 0; i < 256; i++) {
            key.write(i);
        }
        key.write(KEY_VERSION);
        key.write(rotors);
        key.write(notches);
        RandomPool pool = new RandomPool();
        for (int r = 0; r < rotors; r++) {
            key.writeBytes(permutation(pool));
        }
        pool.wipe();
        byte[] secret = Primitives.randomBytes(SECRET_SIZE);
        key.writeBytes(secret);
        Arrays.fill(secret, (byte) 0);
        return key.toByteArray();
    }

    public static boolean isValidClearKey(byte[] key) {
        if (key == null || key.length <= 512) {
            return false;
        }
        for (int i = 0; i < KEY_HEADER.length; i++) {
            if (key[i] != KEY_HEADER[i]) {
                return false;
            }
        }
        for (int i = 0; i < 256; i++) {
            if ((key[IDENTITY_OFFSET + i] & 0xFF) != i) {
                return false;
            }
        }
        return true;
    }

    public static void requireClearKey(byte[] key) throws RotorixException {
        if (!isValidClearKey(key)) {
            throw new RotorixException("not a valid clear key");
        }
        if (key[VERSION_OFFSET] != KEY_VERSION) {
            throw new RotorixException("unsupported key version " + (key[VERSION_OFFSET] & 0xFF));
        }
        int rotors = key[ROTOR_COUNT_OFFSET] & 0xFF;
        checkCounts(rotors, key[NOTCH_COUNT_OFFSET] & 0xFF);
        if (key.length != keySizeFor(rotors)) {
            throw new RotorixException("key length does not match its rotor count");
        }
        for (int r = 0; r < rotors; r++) {
            if (!isPermutation(key, ROTORS_OFFSET + r * ROTOR_SIZE)) {
                throw new RotorixException("key holds a damaged rotor");
            }
        }
    }

    public static byte[] protectKey(byte[] clearKey, String passPhrase, int iterations) throws RotorixException {
        return protectKeyWith(clearKey, passPhrase, iterations, Primitives.randomBytes(SALT_SIZE),
                Primitives.randomBytes(Primitives.NONCE_SIZE));
    }

    public static byte[] protectKeyWith(byte[] clearKey, String passPhrase, int iterations, byte[] salt, byte[] nonce)
            throws RotorixException {
        requireClearKey(clearKey);
        checkIterations(iterations);
        if (passPhrase.isEmpty()) {
            throw new RotorixException("a protected key needs a non-empty pass phrase");
        }
        if (salt.length != SALT_SIZE || nonce.length != Primitives.NONCE_SIZE) {
            throw new RotorixException("salt must be 16 bytes and nonce 12 bytes");
        }
        ByteArrayOutputStream header = new ByteArrayOutputStream();
        header.writeBytes(PROTECTED_MAGIC);
        header.write(PROTECTED_VERSION);
        header.write(iterations >>> 24);
        header.write(iterations >>> 16);
        header.write(iterations >>> 8);
        header.write(iterations);
        header.writeBytes(salt);
        header.writeBytes(nonce);
        byte[] aad = header.toByteArray();
        byte[] derived = Primitives.pbkdf2Sha256(passPhrase, salt, iterations, Primitives.KEY_SIZE);
        byte[] sealed = Primitives.seal(derived, nonce, aad, clearKey, 0, clearKey.length);
        Arrays.fill(derived, (byte) 0);
        header.writeBytes(sealed);
        return header.toByteArray();
    }

    public static boolean looksProtected(byte[] raw) {
        if (raw == null || raw.length < PROTECTED_HEADER_SIZE + Primitives.TAG_SIZE) {
            return false;
        }
        for (int i = 0; i < PROTECTED_MAGIC.length; i++) {
            if (raw[i] != PROTECTED_MAGIC[i]) {
                return false;
            }
        }
        return raw[PROTECTED_MAGIC.length] == PROTECTED_VERSION;
    }

    public static byte[] openProtectedKey(byte[] protectedKey, String passPhrase) throws RotorixException {
        if (!looksProtected(protectedKey)) {
            throw new RotorixException("not a protected key");
        }
        int iterations = ((protectedKey[ITERATIONS_OFFSET] & 0xFF) << 24)
                | ((protectedKey[ITERATIONS_OFFSET + 1] & 0xFF) << 16)
                | ((protectedKey[ITERATIONS_OFFSET + 2] & 0xFF) << 8) | (protectedKey[ITERATIONS_OFFSET + 3] & 0xFF);
        checkIterations(iterations);
        if (passPhrase.isEmpty()) {
            throw new WrongPassPhraseException();
        }
        byte[] header = Arrays.copyOfRange(protectedKey, 0, PROTECTED_HEADER_SIZE);
        byte[] salt = Arrays.copyOfRange(protectedKey, SALT_OFFSET, NONCE_OFFSET);
        byte[] nonce = Arrays.copyOfRange(protectedKey, NONCE_OFFSET, PROTECTED_HEADER_SIZE);
        byte[] clear;
        byte[] derived = Primitives.pbkdf2Sha256(passPhrase, salt, iterations, Primitives.KEY_SIZE);
        try {
            clear = Primitives.open(derived, nonce, header, protectedKey, PROTECTED_HEADER_SIZE,
                    protectedKey.length - PROTECTED_HEADER_SIZE);
        } catch (RotorixException e) {
            // A damaged key and a wrong pass phrase look alike to the tag check.
            throw new WrongPassPhraseException();
        } finally {
            Arrays.fill(derived, (byte) 0);
        }
        requireClearKey(clear);
        return clear;
    }

    public static byte[] encrypt(byte[] clearKey, byte[] plain) throws RotorixException {
        return encryptWithNonce(clearKey, plain, Primitives.randomBytes(Primitives.NONCE_SIZE));
    }

    public static byte[] encryptWithNonce(byte[] clearKey, byte[] plain, byte[] nonce) throws RotorixException {
        if (nonce.length != Primitives.NONCE_SIZE) {
            throw new RotorixException("nonce must be 12 bytes");
        }
        byte[] key = payloadKey(clearKey);
        try {
            byte[] sealed = Primitives.seal(key, nonce, new byte[] {PAYLOAD_VERSION}, plain, 0, plain.length);
            byte[] out = new byte[1 + nonce.length + sealed.length];
            out[0] = PAYLOAD_VERSION;
            System.arraycopy(nonce, 0, out, 1, nonce.length);
            System.arraycopy(sealed, 0, out, 1 + nonce.length, sealed.length);
            return out;
        } finally {
            Arrays.fill(key, (byte) 0);
        }
    }

    public static byte[] decrypt(byte[] clearKey, byte[] cipher) throws RotorixException {
        if (cipher.length < 1 + Primitives.NONCE_SIZE + Primitives.TAG_SIZE) {
            throw new RotorixException("cipher data is truncated");
        }
        if (cipher[0] != PAYLOAD_VERSION) {
            throw new RotorixException("unsupported cipher version " + (cipher[0] & 0xFF));
        }
        byte[] key = payloadKey(clearKey);
        byte[] nonce = Arrays.copyOfRange(cipher, 1, 1 + Primitives.NONCE_SIZE);
        try {
            return Primitives.open(key, nonce, new byte[] {PAYLOAD_VERSION}, cipher, 1 + Primitives.NONCE_SIZE,
                    cipher.length - 1 - Primitives.NONCE_SIZE);
        } finally {
            Arrays.fill(key, (byte) 0);
        }
    }

    /** The ChaCha20-Poly1305 key of a clear key: HKDF-SHA256 over all of its bytes. */
    public static byte[] payloadKey(byte[] clearKey) throws RotorixException {
        requireClearKey(clearKey);
        return Primitives.hkdfSha256(clearKey, PAYLOAD_SALT, PAYLOAD_INFO, Primitives.KEY_SIZE);
    }

    private static int keySizeFor(int rotors) {
        return ROTORS_OFFSET + rotors * ROTOR_SIZE + SECRET_SIZE;
    }

    private static void checkCounts(int rotors, int notches) throws RotorixException {
        if (rotors < 1 || rotors > MAX_ROTORS) {
            throw new RotorixException("rotor count must be between 1 and " + MAX_ROTORS);
        }
        if (notches < 1 || notches > MAX_NOTCHES) {
            throw new RotorixException("notch count must be between 1 and " + MAX_NOTCHES);
        }
    }

    private static void checkIterations(int iterations) throws RotorixException {
        // Read as unsigned: a stored count above 2^31 shows up negative here.
        if (iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS) {
            throw new RotorixException("iteration count " + Integer.toUnsignedString(iterations) + " is outside "
                    + MIN_ITERATIONS + ".." + MAX_ITERATIONS);
        }
    }

    private static byte[] permutation(RandomPool pool) throws RotorixException {
        byte[] rotor = new byte[ROTOR_SIZE];
        for (int i = 0; i < ROTOR_SIZE; i++) {
            rotor[i] = (byte) i;
        }
        for (int i = ROTOR_SIZE - 1; i > 0; i--) {
            int j = pool.uniformBelow(i + 1);
            byte t = rotor[i];
            rotor[i] = rotor[j];
            rotor[j] = t;
        }
        return rotor;
    }

    private static boolean isPermutation(byte[] key, int offset) {
        boolean[] seen = new boolean[ROTOR_SIZE];
        for (int i = 0; i < ROTOR_SIZE; i++) {
            int v = key[offset + i] & 0xFF;
            if (seen[v]) {
                return false;
            }
            seen[v] = true;
        }
        return true;
    }
}
