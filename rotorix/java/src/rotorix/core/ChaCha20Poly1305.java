package rotorix.core;

import java.util.Arrays;

/**
 * ChaCha20-Poly1305 AEAD (RFC 8439). Our own so that a tool run never starts the JDK's security-provider
 * framework; checked against the RFC's vectors, the JDK's cipher and the C++ engine.
 */
final class ChaCha20Poly1305 {
    static final int KEY_SIZE = 32;
    static final int NONCE_SIZE = 12;
    static final int TAG_SIZE = 16;

    private static final int MASK26 = 0x3ffffff;

    private final int[] key = new int[8];

    ChaCha20Poly1305(byte[] key) {
        if (key.length != KEY_SIZE) {
            throw new IllegalArgumentException("ChaCha20-Poly1305 needs a 32-byte key");
        }
        for (int i = 0; i < 8; i++) {
            this.key[i] = le32(key, 4 * i);
        }
    }

    void wipe() {
        Arrays.fill(key, 0);
    }

    /** Ciphertext followed by the 16-byte tag. */
    byte[] seal(byte[] nonce, byte[] aad, byte[] plain, int offset, int length) {
        byte[] out = new byte[length + TAG_SIZE];
        xorStream(nonce, plain, offset, length, out);
        byte[] tag = tag(nonce, aad, out, 0, length);
        System.arraycopy(tag, 0, out, length, TAG_SIZE);
        return out;
    }

    /** Input is ciphertext followed by the tag; returns null when the tag does not verify. */
    byte[] open(byte[] nonce, byte[] aad, byte[] sealed, int offset, int length) {
        int cipherLength = length - TAG_SIZE;
        byte[] expected = tag(nonce, aad, sealed, offset, cipherLength);
        int diff = 0;
        for (int i = 0; i < TAG_SIZE; i++) {
            diff |= expected[i] ^ sealed[offset + cipherLength + i];
        }
        if (diff != 0) {
            return null;
        }
        byte[] plain = new byte[cipherLength];
        xorStream(nonce, sealed, offset, cipherLength, plain);
        return plain;
    }

    private void xorStream(byte[] nonce, byte[] in, int offset, int length, byte[] out) {
        int[] state = initialState(nonce, 1);
        int[] x = new int[16];
        byte[] stream = new byte[64];
        for (int done = 0; done < length; done += 64) {
            block(state, x, stream);
            state[12]++;
            int n = Math.min(64, length - done);
            for (int i = 0; i < n; i++) {
                out[done + i] = (byte) (in[offset + done + i] ^ stream[i]);
            }
        }
        Arrays.fill(stream, (byte) 0);
        Arrays.fill(x, 0);
        Arrays.fill(state, 0);
    }

    private byte[] tag(byte[] nonce, byte[] aad, byte[] cipher, int offset, int length) {
        int[] state = initialState(nonce, 0);
        byte[] polyKey = new byte[64];
        block(state, new int[16], polyKey);
        Poly1305 mac = new Poly1305(polyKey);
        Arrays.fill(polyKey, (byte) 0);
        Arrays.fill(state, 0);
        mac.padded(aad, 0, aad.length);
        mac.padded(cipher, offset, length);
        byte[] lengths = new byte[16];
        putLe64(lengths, 0, aad.length);
        putLe64(lengths, 8, length);
        mac.padded(lengths, 0, 16);
        return mac.finish();
    }

    private int[] initialState(byte[] nonce, int counter) {
        if (nonce.length != NONCE_SIZE) {
            throw new IllegalArgumentException("ChaCha20-Poly1305 needs a 12-byte nonce");
        }
        int[] s = new int[16];
        s[0] = 0x61707865;
        s[1] = 0x3320646e;
        s[2] = 0x79622d32;
        s[3] = 0x6b206574;
        System.arraycopy(key, 0, s, 4, 8);
        s[12] = counter;
        s[13] = le32(nonce, 0);
        s[14] = le32(nonce, 4);
        s[15] = le32(nonce, 8);
        return s;
    }

    private static void block(int[] state, int[] x, byte[] out) {
        System.arraycopy(state, 0, x, 0, 16);
        for (int round = 0; round < 10; round++) {
            quarter(x, 0, 4, 8, 12);
            quarter(x, 1, 5, 9, 13);
            quarter(x, 2, 6, 10, 14);
            quarter(x, 3, 7, 11, 15);
            quarter(x, 0, 5, 10, 15);
            quarter(x, 1, 6, 11, 12);
            quarter(x, 2, 7, 8, 13);
            quarter(x, 3, 4, 9, 14);
        }
        for (int i = 0; i < 16; i++) {
            int v = x[i] + state[i];
            out[4 * i] = (byte) v;
            out[4 * i + 1] = (byte) (v >>> 8);
            out[4 * i + 2] = (byte) (v >>> 16);
            out[4 * i + 3] = (byte) (v >>> 24);
        }
    }

    // The rotations are written out: a tool run interprets this code, where each Integer.rotateLeft is a call.
    private static void quarter(int[] x, int a, int b, int c, int d) {
        x[a] += x[b];
        int v = x[d] ^ x[a];
        x[d] = v << 16 | v >>> 16;
        x[c] += x[d];
        v = x[b] ^ x[c];
        x[b] = v << 12 | v >>> 20;
        x[a] += x[b];
        v = x[d] ^ x[a];
        x[d] = v << 8 | v >>> 24;
        x[c] += x[d];
        v = x[b] ^ x[c];
        x[b] = v << 7 | v >>> 25;
    }

    static int le32(byte[] b, int p) {
        return (b[p] & 0xFF) | ((b[p + 1] & 0xFF) << 8) | ((b[p + 2] & 0xFF) << 16) | (b[p + 3] << 24);
    }

    private static void putLe64(byte[] out, int offset, long value) {
        for (int i = 0; i < 8; i++) {
            out[offset + i] = (byte) (value >>> (8 * i));
        }
    }

    /** Poly1305 in 26-bit limbs; every message part is zero-padded to 16 bytes, as the AEAD wants. */
    private static final class Poly1305 {
        private final long r0;
        private final long r1;
        private final long r2;
        private final long r3;
        private final long r4;
        private final long[] pad = new long[4];
        private long h0;
        private long h1;
        private long h2;
        private long h3;
        private long h4;
        private final byte[] block = new byte[16];

        Poly1305(byte[] key) {
            r0 = u32(key, 0) & 0x3ffffff;
            r1 = (u32(key, 3) >>> 2) & 0x3ffff03;
            r2 = (u32(key, 6) >>> 4) & 0x3ffc0ff;
            r3 = (u32(key, 9) >>> 6) & 0x3f03fff;
            r4 = (u32(key, 12) >>> 8) & 0x00fffff;
            for (int i = 0; i < 4; i++) {
                pad[i] = u32(key, 16 + 4 * i);
            }
        }

        void padded(byte[] data, int offset, int length) {
            int full = length & ~15;
            for (int i = 0; i < full; i += 16) {
                absorb(data, offset + i);
            }
            if (full < length) {
                Arrays.fill(block, (byte) 0);
                System.arraycopy(data, offset + full, block, 0, length - full);
                absorb(block, 0);
            }
        }

        private void absorb(byte[] m, int p) {
            h0 += u32(m, p) & MASK26;
            h1 += (u32(m, p + 3) >>> 2) & MASK26;
            h2 += (u32(m, p + 6) >>> 4) & MASK26;
            h3 += (u32(m, p + 9) >>> 6) & MASK26;
            h4 += (u32(m, p + 12) >>> 8) | (1L << 24);
            long s1 = r1 * 5;
            long s2 = r2 * 5;
            long s3 = r3 * 5;
            long s4 = r4 * 5;
            long d0 = h0 * r0 + h1 * s4 + h2 * s3 + h3 * s2 + h4 * s1;
            long d1 = h0 * r1 + h1 * r0 + h2 * s4 + h3 * s3 + h4 * s2;
            long d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s4 + h4 * s3;
            long d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s4;
            long d4 = h0 * r4 + h1 * r3 + h2 * r2 + h3 * r1 + h4 * r0;
            long c = d0 >>> 26;
            h0 = d0 & MASK26;
            d1 += c;
            c = d1 >>> 26;
            h1 = d1 & MASK26;
            d2 += c;
            c = d2 >>> 26;
            h2 = d2 & MASK26;
            d3 += c;
            c = d3 >>> 26;
            h3 = d3 & MASK26;
            d4 += c;
            c = d4 >>> 26;
            h4 = d4 & MASK26;
            h0 += c * 5;
            c = h0 >>> 26;
            h0 &= MASK26;
            h1 += c;
        }

        byte[] finish() {
            long c = h1 >>> 26;
            h1 &= MASK26;
            h2 += c;
            c = h2 >>> 26;
            h2 &= MASK26;
            h3 += c;
            c = h3 >>> 26;
            h3 &= MASK26;
            h4 += c;
            c = h4 >>> 26;
            h4 &= MASK26;
            h0 += c * 5;
            c = h0 >>> 26;
            h0 &= MASK26;
            h1 += c;
            // h - p: keep it when it does not borrow, that is when h >= p.
            long g0 = h0 + 5;
            c = g0 >>> 26;
            g0 &= MASK26;
            long g1 = h1 + c;
            c = g1 >>> 26;
            g1 &= MASK26;
            long g2 = h2 + c;
            c = g2 >>> 26;
            g2 &= MASK26;
            long g3 = h3 + c;
            c = g3 >>> 26;
            g3 &= MASK26;
            long g4 = h4 + c - (1L << 26);
            long keepH = g4 >> 63; // all ones when h < p
            h0 = (h0 & keepH) | (g0 & ~keepH);
            h1 = (h1 & keepH) | (g1 & ~keepH);
            h2 = (h2 & keepH) | (g2 & ~keepH);
            h3 = (h3 & keepH) | (g3 & ~keepH);
            h4 = (h4 & keepH) | (g4 & ~keepH);
            long w0 = (h0 | (h1 << 26)) & 0xffffffffL;
            long w1 = ((h1 >>> 6) | (h2 << 20)) & 0xffffffffL;
            long w2 = ((h2 >>> 12) | (h3 << 14)) & 0xffffffffL;
            long w3 = ((h3 >>> 18) | (h4 << 8)) & 0xffffffffL;
            byte[] out = new byte[16];
            long f = w0 + pad[0];
            putLe32(out, 0, f);
            f = w1 + pad[1] + (f >>> 32);
            putLe32(out, 4, f);
            f = w2 + pad[2] + (f >>> 32);
            putLe32(out, 8, f);
            f = w3 + pad[3] + (f >>> 32);
            putLe32(out, 12, f);
            h0 = h1 = h2 = h3 = h4 = 0;
            Arrays.fill(pad, 0);
            return out;
        }

        private static long u32(byte[] b, int p) {
            return le32(b, p) & 0xffffffffL;
        }

        private static void putLe32(byte[] out, int offset, long value) {
            for (int i = 0; i < 4; i++) {
                out[offset + i] = (byte) (value >>> (8 * i));
            }
        }
    }
}
