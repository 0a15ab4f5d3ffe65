package brimvale.kit;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * A version folder's launch file ({@code BrimvaleLaunch}): NUL-terminated texts without names,
 * in a fixed order; the format version (the first field) says which of the later fields exist.
 * Numbers are decimal texts; a count of 0 or less means no entries.
 *
 * <pre>
 *  V (40)  Class (1024)  Class OnUpdate (1024, empty)  App Name (1024)  OS ICNS (1024, empty)
 *  URL Required (40, "0")  jvmMem (40, -Xmx MB when &gt; 0)  jvmStack (40, -Xms MB when &gt; 0)
 *  class path count P (40), P entries (1024)   extra argument count E (40), E entries (1024)
 *  V&gt;=3: compatibility class (1024)   V&gt;=4: PostInstall, PreUninstall classes (1024, empty)
 *  V&gt;=5: App JVM option count J (40), J options (1024)   V&gt;=6: Must Fork (40, "0")
 * </pre>
 *
 * The numbers in brackets are the launcher's field sizes; a text plus its NUL must fit in one
 * byte less. Texts are written as UTF-8.
 */
public final class LaunchFile {
    public static final String FILE_NAME = "BrimvaleLaunch";
    public static final int DEFAULT_VERSION = 6;
    public static final int OLDEST_WRITTEN_VERSION = 2;
    /** The launcher's limits: it hands the Java side at most this many JVM options and program
     *  arguments (the launch-properties path is the first argument) and drops the rest. */
    public static final int MAX_JVM_OPTIONS = 1000;
    public static final int MAX_PROGRAM_ARGUMENTS = 1000;
    /** The most class-path entries a launch file may list (brimvale-pack writes no more). */
    public static final int MAX_CLASS_PATH_ENTRIES = 10000;
    static final int TEXT = 1024;
    static final int NUMBER = 40;
    /** Much more than the longest file the writer can produce; bounds what a reader loads. */
    static final long MAX_FILE_BYTES = 16L << 20;

    private int version = DEFAULT_VERSION;
    private String mainClass = "";
    private String appName = "";
    private int jvmMem;
    private int jvmStack;
    private List<String> classPath = Collections.emptyList();
    private List<String> extraArguments = Collections.emptyList();
    private String compatibilityClass = "";
    private List<String> appJvmOptions = Collections.emptyList();

    public LaunchFile() {}

    public int version() { return version; }
    public String mainClass() { return mainClass; }
    public String appName() { return appName; }
    public int jvmMem() { return jvmMem; }
    public int jvmStack() { return jvmStack; }
    public List<String> classPath() { return classPath; }
    public List<String> extraArguments() { return extraArguments; }
    public String compatibilityClass() { return compatibilityClass; }
    public List<String> appJvmOptions() { return appJvmOptions; }

    public LaunchFile version(int v) { version = v; return this; }
    public LaunchFile mainClass(String c) { mainClass = c; return this; }
    public LaunchFile appName(String n) { appName = n; return this; }
    /** Maximum heap in MB (-Xmx), 0 for none. */
    public LaunchFile jvmMem(int mb) { jvmMem = mb; return this; }
    /** Initial heap in MB (-Xms), 0 for none. */
    public LaunchFile jvmStack(int mb) { jvmStack = mb; return this; }
    /** Class path entries relative to the version folder. */
    public LaunchFile classPath(List<String> entries) { classPath = copy(entries); return this; }
    public LaunchFile extraArguments(List<String> a) { extraArguments = copy(a); return this; }
    public LaunchFile compatibilityClass(String c) { compatibilityClass = c; return this; }
    public LaunchFile appJvmOptions(List<String> o) { appJvmOptions = copy(o); return this; }

    /** True when the launch asks for JVM options of its own: a heap size or App JVM options. */
    public boolean needsJvmOptions() {
        return jvmMem > 0 || jvmStack > 0 || !appJvmOptions.isEmpty();
    }

    /** The JVM options as the launcher builds them: -Xmx, -Xms, then the App JVM options. */
    public List<String> jvmOptions() {
        List<String> options = new ArrayList<>();
        if (jvmMem > 0)
            options.add("-Xmx" + jvmMem + "m");
        if (jvmStack > 0)
            options.add("-Xms" + jvmStack + "m");
        options.addAll(appJvmOptions);
        return options;
    }

    /** The file's bytes. Throws IllegalArgumentException for anything the launcher could not
     *  read back as written: a version outside 2..6, a field with a NUL or too long, a negative
     *  heap size, more entries than the launcher passes on, or a field the version lacks. */
    public byte[] toBytes() {
        if (version < OLDEST_WRITTEN_VERSION || version > DEFAULT_VERSION)
            throw new IllegalArgumentException("launch file version " + version
                + " cannot be written (versions " + OLDEST_WRITTEN_VERSION + " to "
                + DEFAULT_VERSION + ")");
        if (jvmMem < 0 || jvmStack < 0)
            throw new IllegalArgumentException("heap sizes must be 0 (none) or more MB, not "
                                               + jvmMem + " / " + jvmStack);
        if (version < 3 && !compatibilityClass.isEmpty())
            throw new IllegalArgumentException("launch file version " + version
                                               + " has no compatibility class field");
        if (version < 5 && !appJvmOptions.isEmpty())
            throw new IllegalArgumentException("launch file version " + version
                                               + " has no App JVM option fields");
        int heapOptions = (jvmMem > 0 ? 1 : 0) + (jvmStack > 0 ? 1 : 0);
        if (appJvmOptions.size() + heapOptions > MAX_JVM_OPTIONS)
            throw new IllegalArgumentException(appJvmOptions.size() + " App JVM options (with "
                + heapOptions + " heap options) exceed the launcher's " + MAX_JVM_OPTIONS);
        if (classPath.size() > MAX_CLASS_PATH_ENTRIES)
            throw new IllegalArgumentException(classPath.size() + " class path entries exceed "
                + "the " + MAX_CLASS_PATH_ENTRIES + " a GU reads");
        if (extraArguments.size() > MAX_PROGRAM_ARGUMENTS - 1)
            throw new IllegalArgumentException(extraArguments.size() + " extra arguments exceed "
                + "the launcher's " + (MAX_PROGRAM_ARGUMENTS - 1)
                + " (the launch-properties path comes first)");
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        put(out, "LaunchFile VER", Integer.toString(version), NUMBER);
        put(out, "Class", mainClass, TEXT);
        put(out, "Class OnUpdate", "", TEXT);
        put(out, "App Name", appName, TEXT);
        put(out, "OS ICNS", "", TEXT);
        put(out, "URL Required", "0", NUMBER);
        put(out, "jvmMem", Integer.toString(jvmMem), NUMBER);
        put(out, "jvmStack", Integer.toString(jvmStack), NUMBER);
        putList(out, "class path entry", classPath);
        putList(out, "extra argument", extraArguments);
        if (version >= 3)
            put(out, "compatibility class", compatibilityClass, TEXT);
        if (version >= 4) {
            put(out, "Class PostInstall", "", TEXT);
            put(out, "Class PreUninstall", "", TEXT);
        }
        if (version >= 5)
            putList(out, "App JVM option", appJvmOptions);
        if (version >= 6)
            put(out, "Must Fork", "0", NUMBER);
        return out.toByteArray();
    }

    /** Writes the file atomically (a temporary file, then a rename). */
    public void write(Path file) throws IOException {
        KitFiles.writeAtomically(file, toBytes());
    }

    public static LaunchFile read(Path file) throws IOException {
        return parse(KitFiles.read(file, MAX_FILE_BYTES), file.toString(),
                     Charset.defaultCharset());
    }

    /** Reads the fields the file's version calls for; bytes after them are ignored, as the
     *  launcher ignores them. Refuses a file that ends early. */
    static LaunchFile parse(byte[] bytes, String what, Charset fallback)
        throws MalformedFileException {
        FieldReader r = new FieldReader(bytes, what, fallback);
        LaunchFile f = new LaunchFile();
        f.version = r.number("LaunchFile VER");
        f.mainClass = r.text("Class", TEXT);
        r.text("Class OnUpdate", TEXT);
        f.appName = r.text("App Name", TEXT);
        r.text("OS ICNS", TEXT);
        r.number("URL Required");
        f.jvmMem = r.number("jvmMem");
        f.jvmStack = r.number("jvmStack");
        f.classPath = r.list(r.number("Classpath Count"), "Classpath Entry", TEXT,
                             MAX_CLASS_PATH_ENTRIES);
        f.extraArguments = r.list(r.number("Extra Args Count"), "Extra Args Entry", TEXT,
                                  MAX_PROGRAM_ARGUMENTS);
        if (f.version >= 3)
            f.compatibilityClass = r.text("Main Class JRECompatibility", TEXT);
        if (f.version >= 4) {
            r.text("Main Class PostInstall", TEXT);
            r.text("Main Class PreUninstall", TEXT);
        }
        if (f.version >= 5)
            f.appJvmOptions = r.list(r.number("App JVM Option Count"), "App JVM Option Entry",
                                     TEXT, MAX_JVM_OPTIONS);
        if (f.version >= 6)
            r.number("Must Fork");
        return f;
    }

    private static void put(ByteArrayOutputStream out, String what, String text, int maximum) {
        byte[] bytes = KitFiles.field(what, text, maximum);
        out.write(bytes, 0, bytes.length);
        out.write(0);
    }

    private static void putList(ByteArrayOutputStream out, String what, List<String> entries) {
        put(out, what + " count", Integer.toString(entries.size()), NUMBER);
        for (int i = 0; i < entries.size(); i++)
            put(out, what + " " + i, entries.get(i), TEXT);
    }

    private static List<String> copy(List<String> entries) {
        return Collections.unmodifiableList(new ArrayList<>(entries));
    }
}
