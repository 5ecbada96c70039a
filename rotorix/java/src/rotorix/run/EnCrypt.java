package rotorix.run;

import rotorix.core.Engine;
import rotorix.core.RotorixException;

/** -keytype:FILE -out64 -key64:K -in64:D [-phrase:P] prints Result="cipher"-- (Base64). */
public final class EnCrypt extends PayloadCommand {
    EnCrypt() {
    }

    public static void main(String[] args) {
        Tool.main("Result=\"", args, new EnCrypt());
    }

    @Override
    byte[] apply(byte[] clearKey, byte[] payload) throws RotorixException {
        return Engine.encrypt(clearKey, payload);
    }
}
