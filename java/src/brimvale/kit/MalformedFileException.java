package brimvale.kit;

import java.io.IOException;

/** A file of one of the launcher's formats that cannot be what the launcher wrote or reads. */
public class MalformedFileException extends IOException {
    private static final long serialVersionUID = 1L;

    public MalformedFileException(String message) {
        super(message);
    }
}
