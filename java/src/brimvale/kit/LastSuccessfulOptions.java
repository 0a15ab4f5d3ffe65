package brimvale.kit;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/**
 * The last-successful-options (LSO) file of a private runtime,
 * {@code <master>/BVApps/JRE-LastSuccessfulOptions-<runtime folder name>}: the decimal option
 * count and a NUL, then each JVM option and a NUL. The launcher starts the Java side with these
 * options (before the App JVM options of a launch file, which it then leaves out) and passes
 * them on in the launch properties.
 */
public final class LastSuccessfulOptions {
    public static final String FILE_PREFIX = "JRE-LastSuccessfulOptions-";
    static final long MAX_FILE_BYTES = 40 + (long) LaunchFile.MAX_JVM_OPTIONS * 1024;

    private LastSuccessfulOptions() {}

    /** The LSO file of the runtime folder `runtimeFolderName` (e.g.
     *  {@code Brimvale-rt-00000000017-complete}) in a master folder. */
    public static Path path(Path master, String runtimeFolderName) {
        return master.resolve("BVApps").resolve(FILE_PREFIX + runtimeFolderName);
    }

    /** The LSO file of the runtime this JVM runs on (java.home is the private runtime's folder
     *  when the launcher started it). */
    public static Path pathForRunningRuntime(Path master) {
        Path home = Paths.get(System.getProperty("java.home")).toAbsolutePath();
        return path(master, home.getFileName().toString());
    }

    /** The file's bytes; IllegalArgumentException for an option with a NUL, one longer than
     *  the launcher reads, or more options than it passes on. */
    public static byte[] toBytes(List<String> options) {
        if (options.size() > LaunchFile.MAX_JVM_OPTIONS)
            throw new IllegalArgumentException(options.size() + " JVM options exceed the "
                                               + "launcher's " + LaunchFile.MAX_JVM_OPTIONS);
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] count = KitFiles.field("LSO count", Integer.toString(options.size()), 40);
        out.write(count, 0, count.length);
        out.write(0);
        for (int i = 0; i < options.size(); i++) {
            byte[] option = KitFiles.field("JVM option " + i, options.get(i), LaunchFile.TEXT);
            out.write(option, 0, option.length);
            out.write(0);
        }
        return out.toByteArray();
    }

    /** Replaces the file atomically with these options. */
    public static void write(Path file, List<String> options) throws IOException {
        KitFiles.writeAtomically(file, toBytes(options));
    }

    /** The options of an LSO file; refuses a file that ends before its count is reached. */
    public static List<String> read(Path file) throws IOException {
        return parse(KitFiles.read(file, MAX_FILE_BYTES), file.toString(),
                     Charset.defaultCharset());
    }

    static List<String> parse(byte[] bytes, String what, Charset fallback)
        throws MalformedFileException {
        FieldReader r = new FieldReader(bytes, what, fallback);
        return r.list(r.number("LSO Count"), "LSO Entry", LaunchFile.TEXT,
                      LaunchFile.MAX_JVM_OPTIONS);
    }
}
