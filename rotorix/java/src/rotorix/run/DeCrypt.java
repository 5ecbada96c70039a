package rotorix.run;

import rotorix.core.Engine;
import rotorix.core.RotorixException;

/** -keytype:FILE -out64 -key64:K -in64:D [-phrase:P] prints Result="plain"-- (Base64). */
public final class DeCrypt extends PayloadCommand {
    DeCrypt() {
    }

    public static void main(String[] args) {
        Tool.main("Result=\"", args, new DeCrypt());
    }

    @Override
    byte[] apply(byte[] clearKey, byte[] payload) throws RotorixException {
        return Engine.decrypt(clearKey, payload);
    }
}
