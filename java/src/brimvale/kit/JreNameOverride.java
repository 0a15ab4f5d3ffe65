package brimvale.kit;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;

/**
 * {@code <master>/BVApps/JreNameOverride}: a runtime name (8-bit text and a NUL) that the
 * launcher uses instead of the wrapper's from its next run on. The launcher ignores an empty name
 * and "-", and refuses to run with a name that holds anything but letters, digits, '.', '_' and
 * '+', is longer than 64 characters, is "Brimvale" (the GU's folders) or the App Name, in any
 * case; the writer accepts only names of the first three rules (it does not know the App Name).
 */
public final class JreNameOverride {
    public static final String FILE_NAME = "JreNameOverride";
    static final int MAXIMUM = 500;
    /** The launcher's limit for App Names and runtime names (UTF-16 code units). */
    public static final int MAX_NAME_LENGTH = 64;

    private JreNameOverride() {}

    public static Path path(Path master) {
        return master.resolve("BVApps").resolve(FILE_NAME);
    }

    public static byte[] toBytes(String runtimeName) {
        if (runtimeName == null || runtimeName.isEmpty())
            throw new IllegalArgumentException("the runtime name is empty");
        boolean onlyDots = true;
        for (int i = 0; i < runtimeName.length(); i++) {
            char c = runtimeName.charAt(i);
            boolean plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!plain && c != '.' && c != '_' && c != '+')
                throw new IllegalArgumentException("runtime name '" + Texts.shorten(runtimeName)
                    + "' holds '" + c + "': only letters, digits, '.', '_' and '+' are allowed");
            onlyDots &= c == '.';
        }
        if (onlyDots)
            throw new IllegalArgumentException("runtime name '" + runtimeName + "' is only dots");
        if (runtimeName.length() > MAX_NAME_LENGTH)
            throw new IllegalArgumentException("runtime name '" + Texts.shorten(runtimeName)
                + "' is " + runtimeName.length() + " characters long; the launcher takes at most "
                + MAX_NAME_LENGTH + " (it names folders)");
        if (runtimeName.equalsIgnoreCase("Brimvale"))
            throw new IllegalArgumentException("runtime name '" + runtimeName
                + "' is the GU's folder name Brimvale (in any case)");
        byte[] text = Texts.field("runtime name", runtimeName, MAXIMUM);
        byte[] bytes = new byte[text.length + 1];
        System.arraycopy(text, 0, bytes, 0, text.length);
        return bytes;
    }

    /** Replaces the master folder's override atomically. */
    public static void write(Path master, String runtimeName) throws IOException {
        KitFiles.writeAtomically(path(master), toBytes(runtimeName));
    }

    /** Removes the override: the launcher goes back to the wrapper's runtime name. */
    public static void remove(Path master) throws IOException {
        Files.deleteIfExists(path(master));
    }

    /** The name the file holds (possibly "" or "-", which the launcher ignores), or null when
     *  there is no file. The text ends at its NUL or at the end of the file. */
    public static String read(Path master) throws IOException {
        byte[] bytes;
        try {
            bytes = KitFiles.read(path(master), 1 << 20);
        } catch (NoSuchFileException absent) {
            return null;
        }
        int end = 0;
        while (end < bytes.length && bytes[end] != 0)
            end++;
        if (end > MAXIMUM - 2)
            throw new MalformedFileException(path(master) + ": the runtime name is longer than "
                                             + (MAXIMUM - 2) + " bytes");
        return new String(bytes, 0, end, StandardCharsets.ISO_8859_1);
    }
}
