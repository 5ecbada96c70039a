package rotorix.run;

import java.util.HashMap;
import java.util.Map;
import java.util.Set;

/**
 * Options of the form -name:value or -flag, one per argument. A value runs to the end of its argument,
 * so pass phrases may hold blanks, colons and any shell character.
 */
final class Options {
    private final Map<String, String> values = new HashMap<>();

    Options(String[] args, Set<String> valued, Set<String> flags) throws UsageException {
        for (String arg : args) {
            if (!arg.startsWith("-")) {
                throw new UsageException("unexpected argument (options start with '-')");
            }
            int colon = arg.indexOf(':');
            String name = colon < 0 ? arg.substring(1) : arg.substring(1, colon);
            boolean known = colon < 0 ? flags.contains(name) : valued.contains(name);
            if (!known) {
                throw new UsageException("unknown option -" + name + (colon < 0 ? "" : ":"));
            }
            if (values.putIfAbsent(name, colon < 0 ? "" : arg.substring(colon + 1)) != null) {
                throw new UsageException("option -" + name + " given twice");
            }
        }
    }

    boolean has(String name) {
        return values.containsKey(name);
    }

    String get(String name, String fallback) {
        return values.getOrDefault(name, fallback);
    }

    String require(String name) throws UsageException {
        String value = values.get(name);
        if (value == null) {
            throw new UsageException("option -" + name + ": is required");
        }
        return value;
    }

    void requireFlag(String name) throws UsageException {
        if (!values.containsKey(name)) {
            throw new UsageException("option -" + name + " is required (the only output form)");
        }
    }

    /** The pass phrase, refused when the runtime could not decode it from the command line. */
    String phrase() throws UsageException {
        String phrase = values.getOrDefault("phrase", "");
        if (phrase.indexOf('\uFFFD') >= 0) {
            throw new UsageException("the pass phrase holds characters the current locale cannot read;"
                    + " run with a UTF-8 locale");
        }
        return phrase;
    }

    int number(String name) throws UsageException {
        String text = require(name);
        // Checked by hand: a regular expression costs a short tool run noticeable start-up.
        int digits = text.startsWith("-") ? 1 : 0;
        boolean whole = text.length() > digits && text.length() - digits <= 9;
        for (int i = digits; whole && i < text.length(); i++) {
            whole = text.charAt(i) >= '0' && text.charAt(i) <= '9';
        }
        if (!whole) {
            throw new UsageException("option -" + name + ": needs a whole number");
        }
        return Integer.parseInt(text);
    }
}
