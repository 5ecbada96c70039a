package rotorix.run;

import rotorix.core.Engine;
import rotorix.core.RotorixException;

/**
 * -keytype:FILE -out64 -key64:K -in64:D [-phrase:P] prints Result="plain"-- (Base64). The command and its
 * operation are this one class: every tool run is a fresh JVM, and each class it loads costs start-up.
 */
public final class DeCrypt implements Tool.Command, PayloadCommand.Operation {
    private final String[] args;

    private DeCrypt(String[] args) {
        this.args = args;
    }

    public static void main(String[] args) {
        Tool.main("Result=\"", new DeCrypt(args));
    }

    @Override
    public String run() throws RotorixException, UsageException {
        return PayloadCommand.run(args, this);
    }

    @Override
    public byte[] apply(byte[] clearKey, byte[] payload) throws RotorixException {
        return Engine.decrypt(clearKey, payload);
    }
}
