package rotorix.core;

import java.util.Base64;

/** Standard Base64 on one line; decoding refuses anything but canonical padded text, like the C++ engine. */
public final class Base64Text {
    private Base64Text() {
    }

    public static String encode(byte[] bytes) {
        return Base64.getEncoder().encodeToString(bytes);
    }

    public static byte[] decode(String text, String what) throws RotorixException {
        if (text.length() % 4 != 0) {
            throw new RotorixException("malformed Base64 in " + what + ": length is not a multiple of 4");
        }
        int padding = 0;
        while (padding < 2 && padding < text.length() && text.charAt(text.length() - 1 - padding) == '=') {
            padding++;
        }
        for (int i = 0; i + padding < text.length(); i++) {
            if (!isAlphabet(text.charAt(i))) {
                throw new RotorixException("malformed Base64 in " + what + ": invalid character");
            }
        }
        return Base64.getDecoder().decode(text);
    }

    private static boolean isAlphabet(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    }
}
