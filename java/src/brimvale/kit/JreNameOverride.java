package brimvale.kit;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * {@code <master>/BVApps/JreNameOverride}: a runtime name (8-bit text and a NUL) that the
 * launcher uses instead of the wrapper's from its next run on. The launcher ignores an empty name
 * and "-", and refuses to run with any other name that holds anything but letters, digits, '.',
 * '_' and '+', is made of dots alone, is longer than 64 characters, or is "Brimvale" (the GU's
 * folders) or the App Name in any case; the writer accepts only names the launcher takes, and the
 * reader refuses the names it refuses (but for the App Name, which the kit does not know).
 */
public final class JreNameOverride {
    public static final String FILE_NAME = "JreNameOverride";
    /** The longest runtime name the launcher takes, in UTF-16 code units: a runtime's version
     *  folder is named after it and its path must stay within the path limit. */
    static final int MAX_LENGTH = 64;

    private JreNameOverride() {}

    public static Path path(Path master) {
        return master.resolve("BVApps").resolve(FILE_NAME);
    }

    public static byte[] toBytes(String runtimeName) {
        if (runtimeName == null || runtimeName.isEmpty())
            throw new IllegalArgumentException("the runtime name is empty");
        String problem = refusal(runtimeName);
        if (problem != null)
            throw new IllegalArgumentException(problem);
        // Only ASCII gets past the check above: one byte a character.
        byte[] text = runtimeName.getBytes(StandardCharsets.US_ASCII);
        return Arrays.copyOf(text, text.length + 1);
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
     *  there is no file. The text ends at its NUL or at the end of the file. A name the launcher
     *  would refuse to run with is refused with MalformedFileException. */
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
        String name = new String(bytes, 0, end, StandardCharsets.ISO_8859_1);
        if (name.isEmpty() || name.equals("-"))
            return name;
        String problem = refusal(name);
        if (problem != null)
            throw new MalformedFileException(path(master) + ": " + problem);
        return name;
    }

    /** Why the launcher refuses a name that is neither empty nor "-", or null when it takes it;
     *  in the launcher's order: characters, dots alone, length. */
    private static String refusal(String name) {
        String shown = "runtime name '" + KitFiles.printable(KitFiles.shorten(name)) + "'";
        boolean onlyDots = true;
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            boolean plain =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!plain && c != '.' && c != '_' && c != '+')
                return shown + " holds '" + KitFiles.printable(String.valueOf(c))
                    + "': only letters, digits, '.', '_' and '+' are allowed";
            onlyDots &= c == '.';
        }
        if (onlyDots)
            return shown + " is only dots";
        if (name.length() > MAX_LENGTH)
            return shown + " is " + name.length() + " characters long; the launcher takes at most "
                + MAX_LENGTH;
        if (name.equalsIgnoreCase("Brimvale"))
            return shown + " is the GU's folder name Brimvale (in any case)";
        return null;
    }
}
