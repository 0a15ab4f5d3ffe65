package brimvale.kit;

import java.io.File;

/**
 * The utility library every GU folder carries ({@code bvutils_win64.dll} on Windows,
 * {@code bvutils_linux64.so} on Linux): its version, for the GU's log.
 */
public final class UtilsLibrary {
    private UtilsLibrary() {}

    /** major * 10000 + minor * 100 + patch, from the library. */
    private static native int versionNumber();

    /** The library's file name on this platform. */
    public static String fileName() {
        String os = System.getProperty("os.name", "").toLowerCase(java.util.Locale.ROOT);
        return os.startsWith("windows") ? "bvutils_win64.dll" : "bvutils_linux64.so";
    }

    /** "major.minor.patch" of the library in `folder`, or null when it is absent, cannot be
     *  loaded or does not export its version. */
    public static String version(File folder) {
        File library = new File(folder, fileName()).getAbsoluteFile();
        if (!library.isFile())
            return null;
        int number;
        try {
            System.load(library.getPath());
            number = versionNumber();
        } catch (UnsatisfiedLinkError | SecurityException e) {
            return null;
        }
        if (number < 0)
            return null;
        return (number / 10000) + "." + (number / 100 % 100) + "." + (number % 100);
    }
}
