package rotorix.core;

import java.nio.charset.StandardCharsets;
import java.util.Base64;

/** Standard Base64 on one line; decoding refuses anything but canonical padded text, like the C++ engine. */
public final class Base64Text {
    private Base64Text() {
    }

    public static String encode(byte[] bytes) {
        return Base64.getEncoder().encodeToString(bytes);
    }

    public static byte[] decode(String text, String what) throws RotorixException {
        // Checked as bytes in one loop without calls: a call per character of a 1 KB key has the JIT
        // compiling in the middle of a short tool run. A character outside Latin-1 becomes '?', refused.
        byte[] chars = text.getBytes(StandardCharsets.ISO_8859_1);
        if (chars.length % 4 != 0) {
            throw new RotorixException("malformed Base64 in " + what + ": length is not a multiple of 4");
        }
        int padding = 0;
        while (padding < 2 && padding < chars.length && chars[chars.length - 1 - padding] == '=') {
            padding++;
        }
        for (int i = 0; i + padding < chars.length; i++) {
            byte c = chars[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                    || c == '/')) {
                throw new RotorixException("malformed Base64 in " + what + ": invalid character");
            }
        }
        return Base64.getDecoder().decode(chars);
    }
}
