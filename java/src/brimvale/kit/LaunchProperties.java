package brimvale.kit;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.AbstractMap;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The launch-properties file the launcher hands the GU (and the GU may hand the App) as the first
 * program argument: alternating name and value texts, each followed by a NUL except the last
 * value, which ends with the file; an empty text is stored as the single byte 0x04. The wrapper's
 * properties come first and the launcher's own entries ({@code bvstat_app_dir} ...) after them,
 * so a name may occur twice: the later value wins in {@link #asMap()}, and {@link #entries()}
 * keeps every pair in file order.
 */
public final class LaunchProperties {
    /** How the launcher names the file ({@code BVLaunchProperties-<ms>-<n>}). */
    public static final String FILE_PREFIX = "BVLaunchProperties-";
    /** The system property in which the default GU gives the App the launch-properties path
     *  (the App's arguments are the user's own). */
    public static final String SYSTEM_PROPERTY = "brimvale.launch.properties";
    /** Longest file the launcher writes: its property list plus its own appended entries. */
    static final long MAX_FILE_BYTES = 400_000;
    private static final byte EMPTY = 0x04;

    private final Path file;
    private final List<Map.Entry<String, String>> entries;
    private final Map<String, String> map;

    private LaunchProperties(Path file, List<Map.Entry<String, String>> entries) {
        this.file = file;
        this.entries = Collections.unmodifiableList(entries);
        Map<String, String> m = new LinkedHashMap<>();
        for (Map.Entry<String, String> e : entries)
            m.put(e.getKey(), e.getValue());
        this.map = Collections.unmodifiableMap(m);
    }

    /** True when `argument` names a launch-properties file (by its file name). */
    public static boolean isLaunchPropertiesPath(String argument) {
        if (argument == null || argument.isEmpty())
            return false;
        Path name = Paths.get(argument).getFileName();
        return name != null && name.toString().startsWith(FILE_PREFIX);
    }

    /**
     * The properties of a program's arguments: read from the first argument when it is a
     * launch-properties file (a GU, or an App that asked for the path as its first argument);
     * else from the file the system property {@value #SYSTEM_PROPERTY} names (an App started by
     * the default GU); otherwise (a program started by hand) an empty, not-launched instance.
     * Throws when the named file cannot be read or is malformed.
     */
    public static LaunchProperties fromArguments(String[] args) throws IOException {
        if (args != null && args.length > 0 && isLaunchPropertiesPath(args[0]))
            return read(Paths.get(args[0]));
        return fromSystemProperty();
    }

    /** The properties of the file that {@value #SYSTEM_PROPERTY} names; an empty, not-launched
     *  instance when it is not set. */
    public static LaunchProperties fromSystemProperty() throws IOException {
        String path = System.getProperty(SYSTEM_PROPERTY);
        if (path == null || path.isEmpty())
            return new LaunchProperties(null, new ArrayList<Map.Entry<String, String>>());
        return read(Paths.get(path));
    }

    /** The arguments meant for the program itself: those after the launch-properties path when
     *  there is one, else all of them. */
    public static String[] programArguments(String[] args) {
        if (args == null || args.length == 0)
            return new String[0];
        return isLaunchPropertiesPath(args[0]) ? Arrays.copyOfRange(args, 1, args.length)
                                               : args.clone();
    }

    /** Reads a launch-properties file (any name), decoding texts as UTF-8 or, when a text is not
     *  valid UTF-8, in the platform's default charset. */
    public static LaunchProperties read(Path file) throws IOException {
        return parse(KitFiles.read(file, MAX_FILE_BYTES), file, Charset.defaultCharset());
    }

    static LaunchProperties parse(byte[] bytes, Path file, Charset fallback)
        throws MalformedFileException {
        List<String> texts = new ArrayList<>();
        int start = 0;
        if (bytes.length > 0) {
            for (int i = 0; i <= bytes.length; i++) {
                if (i < bytes.length && bytes[i] != 0)
                    continue;
                if (i == start)
                    throw new MalformedFileException(file + ": empty text at byte " + start
                        + " (the launcher writes every text, an empty one as 0x04, and no NUL "
                        + "after the last)");
                boolean empty = i - start == 1 && bytes[start] == EMPTY;
                texts.add(empty ? "" : KitFiles.decode(bytes, start, i - start, fallback));
                start = i + 1;
            }
        }
        if (texts.size() % 2 != 0)
            throw new MalformedFileException(file + ": the name '" + texts.get(texts.size() - 1)
                                             + "' has no value (truncated file)");
        List<Map.Entry<String, String>> entries = new ArrayList<>();
        for (int i = 0; i < texts.size(); i += 2)
            entries.add(new AbstractMap.SimpleImmutableEntry<>(texts.get(i), texts.get(i + 1)));
        return new LaunchProperties(file, entries);
    }

    /** True when read from a file the launcher named (the program runs under the launcher). */
    public boolean isLaunched() {
        return file != null && isLaunchPropertiesPath(file.toString());
    }

    /** The file read, or null for a not-launched instance. */
    public Path path() {
        return file;
    }

    /** Every pair in file order, duplicates included. */
    public List<Map.Entry<String, String>> entries() {
        return entries;
    }

    /** Name to value; a name given twice has its later value. */
    public Map<String, String> asMap() {
        return map;
    }

    /** The value of `name`, or null when absent. */
    public String get(String name) {
        return map.get(name);
    }

    /** The launched version folder ({@code <master>/<folder>}, {@code bvstat_app_dir}), or null. */
    public Path appDir() {
        String dir = get("bvstat_app_dir");
        return dir == null || dir.isEmpty() ? null : Paths.get(dir);
    }

    /** The installation's master folder: the parent of {@link #appDir()}, or null. */
    public Path masterFolder() {
        Path dir = appDir();
        return dir == null ? null : dir.toAbsolutePath().getParent();
    }

    /** The App name of the wrapper ({@code bvstat_app_name}), or null. */
    public String appName() {
        return get("bvstat_app_name");
    }

    /** The wrapper's update URL as the tail gives it ({@code bvstat_update_url}); "D" means the
     *  dynamic one applies. Null when absent. */
    public String updateUrl() {
        return get("bvstat_update_url");
    }

    /** The dynamic update URL ({@code bvdyna_update_url}), or null: the launcher writes it only
     *  when the static one is "D" and the params block gave one. */
    public String dynamicUpdateUrl() {
        return get("bvdyna_update_url");
    }

    /** The update URL in effect: the dynamic one when the static one is "D". */
    public String effectiveUpdateUrl() {
        String url = updateUrl();
        return "D".equals(url) ? dynamicUpdateUrl() : url;
    }

    /** The runtime name the launch used ({@code bvstat_jre_name}), or null. */
    public String jreName() {
        return get("bvstat_jre_name");
    }

    /** The wrapper program that started the launch ({@code bvstat_launched_from_dynprops}). */
    public String wrapperPath() {
        return get("bvstat_launched_from_dynprops");
    }

    /** The JVM options of the runtime's last-successful-options file, as the launcher passed
     *  them on ({@code bvstat_jvm_options_count} and {@code bvstat_jvm_options_<i>}); empty when
     *  there were none. Entries the count names but the file lacks are left out. */
    public List<String> jvmOptions() {
        String countText = get("bvstat_jvm_options_count");
        int count = countText == null ? 0 : KitFiles.leadingNumber(countText);
        List<String> options = new ArrayList<>();
        for (int i = 0; i < count && i < entries.size(); i++) {
            String option = get("bvstat_jvm_options_" + i);
            if (option == null)
                break;
            options.add(option);
        }
        return options;
    }
}
