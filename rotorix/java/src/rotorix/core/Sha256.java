package rotorix.core;

import java.util.Arrays;

/**
 * SHA-256 (FIPS 180-4). Our own so that a tool run never starts the JDK's security-provider framework,
 * which costs more than the whole cipher work of one run.
 */
final class Sha256 {
    static final int BLOCK_SIZE = 64;
    static final int DIGEST_SIZE = 32;

    private static final int[] K = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

    private static final int[] INITIAL = {
        0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

    private final int[] state = INITIAL.clone();
    private final int[] words = new int[64];
    private final byte[] buffer = new byte[BLOCK_SIZE];
    private int buffered;
    private long total;

    Sha256() {
    }

    /** A copy of other's running state, to hash on from a shared prefix. */
    Sha256(Sha256 other) {
        System.arraycopy(other.state, 0, state, 0, state.length);
        System.arraycopy(other.buffer, 0, buffer, 0, other.buffered);
        buffered = other.buffered;
        total = other.total;
    }

    static byte[] digest(byte[] data) {
        Sha256 sha = new Sha256();
        sha.update(data, 0, data.length);
        return sha.finish();
    }

    void update(byte[] data) {
        update(data, 0, data.length);
    }

    void update(byte[] data, int offset, int length) {
        total += length;
        if (buffered > 0) {
            int take = Math.min(length, BLOCK_SIZE - buffered);
            System.arraycopy(data, offset, buffer, buffered, take);
            buffered += take;
            offset += take;
            length -= take;
            if (buffered < BLOCK_SIZE) {
                return;
            }
            compress(state, words, buffer, 0);
            buffered = 0;
        }
        for (; length >= BLOCK_SIZE; offset += BLOCK_SIZE, length -= BLOCK_SIZE) {
            compress(state, words, data, offset);
        }
        System.arraycopy(data, offset, buffer, 0, length);
        buffered = length;
    }

    byte[] finish() {
        long bits = total * 8;
        buffer[buffered++] = (byte) 0x80;
        if (buffered > BLOCK_SIZE - 8) {
            Arrays.fill(buffer, buffered, BLOCK_SIZE, (byte) 0);
            compress(state, words, buffer, 0);
            buffered = 0;
        }
        Arrays.fill(buffer, buffered, BLOCK_SIZE - 8, (byte) 0);
        for (int i = 0; i < 8; i++) {
            buffer[BLOCK_SIZE - 1 - i] = (byte) (bits >>> (8 * i));
        }
        compress(state, words, buffer, 0);
        byte[] out = new byte[DIGEST_SIZE];
        for (int i = 0; i < 8; i++) {
            putInt(out, 4 * i, state[i]);
        }
        Arrays.fill(buffer, (byte) 0);
        Arrays.fill(words, 0);
        return out;
    }

    /** The chaining state after the blocks hashed so far (only meaningful on a block boundary). */
    int[] chainingState() {
        return state.clone();
    }

    static void compress(int[] h, int[] w, byte[] block, int offset) {
        for (int i = 0; i < 16; i++) {
            int p = offset + 4 * i;
            w[i] = (block[p] << 24) | ((block[p + 1] & 0xFF) << 16) | ((block[p + 2] & 0xFF) << 8) | (block[p + 3] & 0xFF);
        }
        compressWords(h, w);
    }

    /**
     * Compresses the block held in w[0..15]; w needs 64 entries and is overwritten. The rotations are
     * written out: a tool run interprets this code, where each Integer.rotateRight is a call.
     */
    static void compressWords(int[] h, int[] w) {
        for (int i = 16; i < 64; i++) {
            int x = w[i - 15];
            int y = w[i - 2];
            int s0 = (x >>> 7 | x << 25) ^ (x >>> 18 | x << 14) ^ (x >>> 3);
            int s1 = (y >>> 17 | y << 15) ^ (y >>> 19 | y << 13) ^ (y >>> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        int a = h[0];
        int b = h[1];
        int c = h[2];
        int d = h[3];
        int e = h[4];
        int f = h[5];
        int g = h[6];
        int k = h[7];
        for (int i = 0; i < 64; i++) {
            int t1 = k + ((e >>> 6 | e << 26) ^ (e >>> 11 | e << 21) ^ (e >>> 25 | e << 7))
                    + ((e & f) ^ (~e & g)) + K[i] + w[i];
            int t2 = ((a >>> 2 | a << 30) ^ (a >>> 13 | a << 19) ^ (a >>> 22 | a << 10))
                    + ((a & b) ^ (a & c) ^ (b & c));
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += k;
    }

    private static void putInt(byte[] out, int offset, int value) {
        out[offset] = (byte) (value >>> 24);
        out[offset + 1] = (byte) (value >>> 16);
        out[offset + 2] = (byte) (value >>> 8);
        out[offset + 3] = (byte) value;
    }
}
