package rotorix.core;

import java.util.Arrays;

/** Random bytes drawn in blocks for the rotor shuffle; uniform indexes by rejection. */
final class RandomPool {
    private byte[] bytes = new byte[0];
    private int pos;

    int uniformBelow(int bound) throws RotorixException {
        int limit = 256 - (256 % bound);
        for (;;) {
            int b = next();
            if (b < limit) {
                return b % bound;
            }
        }
    }

    void wipe() {
        Arrays.fill(bytes, (byte) 0);
    }

    private int next() throws RotorixException {
        if (pos == bytes.length) {
            wipe();
            bytes = Primitives.randomBytes(512);
            pos = 0;
        }
        return bytes[pos++] & 0xFF;
    }
}
