package rotorix.core;

/** A protected key that does not open under the given pass phrase. */
public final class WrongPassPhraseException extends RotorixException {
    private static final long serialVersionUID = 1L;

    public WrongPassPhraseException() {
        super("wrong pass phrase");
    }
}
