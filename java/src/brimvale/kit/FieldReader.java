package brimvale.kit;

import java.nio.charset.Charset;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * Reads the NUL-terminated fields of a launch or LSO file strictly in order. Unlike the
 * launcher, which reads a missing field as empty, it refuses a file that ends early or holds a
 * field longer than the launcher reads back whole.
 */
final class FieldReader {
    private final byte[] bytes;
    private final String file;
    private final Charset fallback;
    private int at;

    FieldReader(byte[] bytes, String file, Charset fallback) {
        this.bytes = bytes;
        this.file = file;
        this.fallback = fallback;
    }

    String text(String label, int maximum) throws MalformedFileException {
        int limit = Math.min(bytes.length, at + maximum - 1);
        for (int i = at; i < limit; i++) {
            if (bytes[i] == 0) {
                String text = KitFiles.decode(bytes, at, i - at, fallback);
                at = i + 1;
                return text;
            }
        }
        if (limit == bytes.length)
            throw new MalformedFileException(file + " ends inside or before the field '" + label
                                             + "' (truncated)");
        throw new MalformedFileException(file + ": the field '" + label + "' is longer than "
                                         + (maximum - 2) + " bytes");
    }

    int number(String label) throws MalformedFileException {
        return KitFiles.leadingNumber(text(label, 40));
    }

    /** `count` entries (none for a count of 0 or less), at most `maximumCount` of them. Every
     *  entry takes at least its NUL, so a count beyond the bytes left cannot be honest; one
     *  beyond what any writer makes would only fill the heap. Both are refused before anything
     *  is kept. */
    List<String> list(int count, String label, int maximum, int maximumCount)
        throws MalformedFileException {
        if (count <= 0)
            return Collections.emptyList();
        if (count > maximumCount)
            throw new MalformedFileException(file + ": '" + label + "' count " + count
                                             + " exceeds the " + maximumCount
                                             + " the launcher and the kit write");
        if (count > bytes.length - at)
            throw new MalformedFileException(file + ": '" + label + "' count " + count
                                             + " exceeds what the remaining "
                                             + (bytes.length - at) + " bytes can hold");
        List<String> entries = new ArrayList<>(count);
        for (int i = 0; i < count; i++)
            entries.add(text(label + " " + i, maximum));
        return entries;
    }
}
