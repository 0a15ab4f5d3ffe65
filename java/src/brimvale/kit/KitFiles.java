package brimvale.kit;

import java.io.FileInputStream;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;

/**
 * The small files the kit shares with the launcher: bounded reads, atomic writes, and the 8-bit
 * texts they hold. One class for all three, as every start reads a file and decodes its texts:
 * each class the GU loads on its way to the App costs the start a good part of a millisecond.
 * Public only for {@link #leadingLong}, which the default GU compares version folders with.
 */
public final class KitFiles {
    private KitFiles() {}

    /** The whole file, refused when it is longer than `maximum` bytes (no launcher writes such a
     *  file, and reading it whole could exhaust the heap). */
    static byte[] read(Path file, long maximum) throws IOException {
        // java.io rather than Files.newInputStream: the channel classes behind the latter cost a
        // start several milliseconds, and these reads happen on every start.
        InputStream opened;
        try {
            opened = new FileInputStream(file.toFile());
        } catch (FileNotFoundException e) {
            if (!Files.exists(file))
                throw new NoSuchFileException(file.toString());
            throw e;
        }
        try (InputStream in = opened) {
            byte[] buffer = new byte[(int) Math.min(maximum + 1, 8192)];
            java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
            long total = 0;
            for (int n; (n = in.read(buffer)) > 0;) {
                total += n;
                if (total > maximum)
                    throw new MalformedFileException(file + " is longer than " + maximum
                                                     + " bytes");
                out.write(buffer, 0, n);
            }
            return out.toByteArray();
        }
    }

    /**
     * Replaces `target` with `bytes` so that a reader sees the old file or the new one, never a
     * part: the bytes go to a temporary file in the same folder (created when missing), which is
     * then renamed over the target. On failure the target is unchanged and no temporary file is
     * left behind.
     */
    static void writeAtomically(Path target, byte[] bytes) throws IOException {
        Path folder = target.toAbsolutePath().getParent();
        Files.createDirectories(folder);
        // Created like any other file (Files.createTempFile would make it private to the user,
        // and the rename would carry that over to a file other users of an installation read).
        Path temp = null;
        FileChannel channel = null;
        for (int attempt = 0; channel == null; attempt++) {
            temp = folder.resolve("." + target.getFileName() + "-" + System.nanoTime() + "-"
                                  + attempt + ".tmp");
            try {
                channel = FileChannel.open(temp, StandardOpenOption.WRITE,
                                           StandardOpenOption.CREATE_NEW);
            } catch (FileAlreadyExistsException taken) {
                if (attempt >= 100)
                    throw taken;
            }
        }
        try {
            try (FileChannel out = channel) {
                java.nio.ByteBuffer buffer = java.nio.ByteBuffer.wrap(bytes);
                while (buffer.hasRemaining())
                    out.write(buffer);
                out.force(true);
            }
            try {
                Files.move(temp, target, StandardCopyOption.ATOMIC_MOVE);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(temp, target, StandardCopyOption.REPLACE_EXISTING);
            }
        } finally {
            Files.deleteIfExists(temp);
        }
    }

    /** UTF-8 when the bytes are valid UTF-8, else the fallback (the platform's charset). */
    static String decode(byte[] bytes, int from, int length, Charset fallback) {
        // Nearly every text is ASCII, which reads the same in UTF-8 and Latin-1; the decoder
        // costs a start more than a millisecond over a launch-properties file.
        int end = from + length;
        int i = from;
        while (i < end && bytes[i] >= 0)
            i++;
        if (i == end)
            return new String(bytes, from, length, StandardCharsets.ISO_8859_1);
        try {
            return StandardCharsets.UTF_8.newDecoder()
                .onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT)
                .decode(ByteBuffer.wrap(bytes, from, length))
                .toString();
        } catch (CharacterCodingException notUtf8) {
            return new String(bytes, from, length, fallback);
        }
    }

    /**
     * The UTF-8 bytes of a field written to one of the launcher's files. The launcher reads a
     * field into `maximum` bytes and leaves the NUL of a text of maximum-1 bytes unread (it would
     * then read that NUL as an empty next field), so a text plus its NUL must fit in maximum-1
     * bytes.
     */
    static byte[] field(String what, String text, int maximum) {
        if (text == null)
            throw new IllegalArgumentException(what + " is missing (null)");
        if (text.indexOf('\0') >= 0)
            throw new IllegalArgumentException(what + " contains a NUL character: " + shorten(text));
        byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
        if (bytes.length > maximum - 2)
            throw new IllegalArgumentException(what + " is " + bytes.length
                + " bytes long; the launcher reads at most " + (maximum - 2) + ": "
                + shorten(text));
        return bytes;
    }

    /** The launcher's number reading clamped to the 32-bit range, for counts and sizes. */
    static int leadingNumber(String text) {
        return (int) Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, leadingLong(text)));
    }

    /** The launcher's number reading: optional blanks and sign, then the leading digits; 0 when
     *  there are none; clamped to the 64-bit range. Versions (11 digits) are read with it. */
    public static long leadingLong(String text) {
        int i = 0;
        int n = text.length();
        while (i < n && (text.charAt(i) == ' ' || (text.charAt(i) >= '\t' && text.charAt(i) <= '\r')))
            i++;
        boolean negative = false;
        if (i < n && (text.charAt(i) == '+' || text.charAt(i) == '-')) {
            negative = text.charAt(i) == '-';
            i++;
        }
        long value = 0;
        for (; i < n && text.charAt(i) >= '0' && text.charAt(i) <= '9'; i++) {
            int digit = text.charAt(i) - '0';
            if (value > (Long.MAX_VALUE - digit) / 10)
                return negative ? Long.MIN_VALUE : Long.MAX_VALUE;  // as strtoll clamps
            value = value * 10 + digit;
        }
        return negative ? -value : value;
    }

    /** `text` for a message: every character outside printable ASCII written as \xNN, or as
     *  U+NNNN above 0xFF, so that a hostile text cannot split or forge a line. */
    static String printable(String text) {
        StringBuilder out = new StringBuilder(text.length());
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c >= 0x20 && c < 0x7F)
                out.append(c);
            else
                out.append(String.format(c > 0xFF ? "U+%04X" : "\\x%02X", (int) c));
        }
        return out.toString();
    }

    static String shorten(String text) {
        return text.length() > 60 ? text.substring(0, 57) + "..." : text;
    }
}
