package rotorix.core;

import java.util.Arrays;

/** HMAC-SHA256 (RFC 2104) over our own SHA-256; the keyed pads are hashed once per key. */
final class HmacSha256 {
    static final int SIZE = Sha256.DIGEST_SIZE;

    private final Sha256 innerKeyed = new Sha256();
    private final Sha256 outerKeyed = new Sha256();
    private Sha256 inner;

    HmacSha256(byte[] key) {
        byte[] block = new byte[Sha256.BLOCK_SIZE];
        byte[] k = key.length > Sha256.BLOCK_SIZE ? Sha256.digest(key) : key;
        System.arraycopy(k, 0, block, 0, k.length);
        for (int i = 0; i < block.length; i++) {
            block[i] ^= 0x36;
        }
        innerKeyed.update(block);
        for (int i = 0; i < block.length; i++) {
            block[i] ^= 0x36 ^ 0x5c;
        }
        outerKeyed.update(block);
        Arrays.fill(block, (byte) 0);
        if (k != key) {
            Arrays.fill(k, (byte) 0);
        }
        inner = new Sha256(innerKeyed);
    }

    void update(byte[] data) {
        inner.update(data, 0, data.length);
    }

    void update(byte value) {
        inner.update(new byte[] {value}, 0, 1);
    }

    /** The MAC of everything given since the last finish; the key stays for the next message. */
    byte[] finish() {
        byte[] innerHash = inner.finish();
        Sha256 outer = new Sha256(outerKeyed);
        outer.update(innerHash);
        Arrays.fill(innerHash, (byte) 0);
        inner = new Sha256(innerKeyed);
        return outer.finish();
    }

    /** Chaining states after the inner and the outer pad block, for PBKDF2's tight loop. */
    int[] innerState() {
        return innerKeyed.chainingState();
    }

    int[] outerState() {
        return outerKeyed.chainingState();
    }
}
