package rotorix.run;

import rotorix.core.Engine;

/** -keytype:FILE -out64 -key64:K -in64:D [-phrase:P] prints Result="cipher"-- (Base64). */
public final class EnCrypt {
    private EnCrypt() {
    }

    public static void main(String[] args) {
        Tool.main("Result=\"", () -> PayloadCommand.run(args, Engine::encrypt));
    }
}
