package rotorix.run;

import java.util.Set;
import rotorix.core.Base64Text;
import rotorix.core.Engine;
import rotorix.core.RotorixException;

/**
 * Common command line of EnCrypt and DeCrypt: -keytype:FILE -out64 -key64:K -in64:D [-phrase:P]. A command
 * is one class with its cipher work: every tool run is a fresh JVM, and each class it loads costs start-up.
 */
abstract class PayloadCommand implements Tool.Command {
    /** The cipher work on the clear key and the decoded payload. */
    abstract byte[] apply(byte[] clearKey, byte[] payload) throws RotorixException;

    @Override
    public final String run(String[] args) throws RotorixException, UsageException {
        Options options = new Options(args, Set.of("keytype", "key64", "in64", "phrase"), Set.of("out64"));
        options.requireFlag("out64");
        if (!options.require("keytype").equalsIgnoreCase("FILE")) {
            throw new UsageException("only -keytype:FILE is supported");
        }
        byte[] key = Base64Text.decode(options.require("key64"), "-key64");
        byte[] payload = Base64Text.decode(options.require("in64"), "-in64");
        String phrase = options.phrase();
        // With a pass phrase the key is a protected raw key, opened first.
        byte[] clearKey = phrase.isEmpty() ? key : Engine.openProtectedKey(key, phrase);
        return Base64Text.encode(apply(clearKey, payload));
    }
}
