package brimvale.kit;

import java.io.FileInputStream;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.channels.FileChannel;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;

/** Bounded reads and atomic writes of the small files the kit shares with the launcher. */
final class KitFiles {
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
}
