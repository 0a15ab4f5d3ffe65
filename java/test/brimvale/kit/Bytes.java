package brimvale.kit;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;

/** Test helper: files written by hand, one text after another. */
final class Bytes {
    private Bytes() {}

    /** Each text (ISO-8859-1, so "\u00fc" is the single byte 0xFC) followed by a NUL. */
    static byte[] fields(String... texts) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (String text : texts) {
            byte[] b = text.getBytes(StandardCharsets.ISO_8859_1);
            out.write(b, 0, b.length);
            out.write(0);
        }
        return out.toByteArray();
    }

    /** The texts (ISO-8859-1) joined by NULs, with none after the last. */
    static byte[] joined(String... texts) {
        byte[] all = fields(texts);
        byte[] cut = new byte[all.length - 1];
        System.arraycopy(all, 0, cut, 0, cut.length);
        return cut;
    }

    static String repeat(char c, int n) {
        StringBuilder b = new StringBuilder(n);
        for (int i = 0; i < n; i++)
            b.append(c);
        return b.toString();
    }

    /** UTF-8 bytes written out one by one as ISO-8859-1 characters (for fields()). */
    static String utf8(String text) {
        return new String(text.getBytes(StandardCharsets.UTF_8), StandardCharsets.ISO_8859_1);
    }
}
