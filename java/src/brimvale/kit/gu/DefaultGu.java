package brimvale.kit.gu;

import brimvale.kit.KitFiles;
import brimvale.kit.LaunchFile;
import brimvale.kit.LaunchProperties;
import brimvale.kit.MalformedFileException;
import brimvale.kit.UtilsLibrary;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The default GU: started by the launcher with the launch-properties file as its first argument,
 * it starts the newest installed version of the App ({@code <master>/Brimvale-<App name>-<version>
 * -complete}) as that folder's launch file describes: in this JVM, in a class loader of its own,
 * or, when the launch file asks for JVM options (a heap size or App JVM options), in a new JVM of
 * the running runtime, whose exit status becomes the GU's.
 *
 * <p>The App gets its launch file's extra arguments, then the user's arguments less the wrapper's
 * own switches ({@code /S}, {@code /REPAIR}, {@code /REINSTALL}), as {@code java -jar} would give
 * them; the launch-properties path is in the system property
 * {@value brimvale.kit.LaunchProperties#SYSTEM_PROPERTY}. An App whose launch file's extra
 * arguments start with {@value #PROPERTIES_ARGUMENT} gets the path there instead (the old form,
 * for {@code LaunchProperties.fromArguments}). What keeps the App from starting is printed on standard error, logged to
 * {@code <master>/BVApps/DefaultGu.log} (with the exception and its causes, when there is one)
 * and, when there is a display, also shown in a dialog; the GU then exits with status 1. An
 * exception that ends the App's {@code main} is logged there with its causes too.
 */
public final class DefaultGu {
    public static final String LOG_NAME = "DefaultGu.log";
    /** An extra argument of the App's launch file that the GU replaces by the launch-properties
     *  path (build writes it for the project-file key {@code app.launch_properties_argument}). */
    public static final String PROPERTIES_ARGUMENT = "@launch-properties";
    /** The wrapper's own switches as build writes them; the silent one comes from the launch
     *  properties when they name it. */
    static final String[] WRAPPER_SWITCHES = {"/S", "/REPAIR", "/REINSTALL"};
    static final int FAILED = 1;

    /** Why the App cannot be started, in words for the user. */
    static final class StartFailure extends Exception {
        private static final long serialVersionUID = 1L;

        StartFailure(String message) {
            super(message);
        }

        StartFailure(String message, Throwable cause) {
            super(message, cause);
        }
    }

    // What the GU found to start: an instance of the GU's own class rather than of a class
    // of its own, as each class the GU loads costs the start a good part of a millisecond.
    private final Path master;
    private final Path guFolder;
    Path folder;
    LaunchFile launch;
    final List<Path> classPath = new ArrayList<>();
    String[] arguments;
    String propertiesPath;
    String jreName;
    // The loader over the App's class path that found its main method: the App runs in it (its
    // classes are loaded once), or it is closed before a new JVM starts the App.
    URLClassLoader loader;
    Method main;

    private DefaultGu(Path master, Path guFolder) {
        this.master = master;
        this.guFolder = guFolder;
    }

    public static void main(String[] args) throws Throwable {
        Path master = null;
        LaunchProperties props;
        DefaultGu start;
        try {
            props = LaunchProperties.fromArguments(args);
            if (!props.isLaunched())
                throw new StartFailure("This program is started by the application's launcher: "
                    + "its first argument must be a launch-properties file ("
                    + LaunchProperties.FILE_PREFIX + "...).");
            master = props.masterFolder();
            start = prepare(props, args);
        } catch (StartFailure e) {
            fail(master, e.getMessage(), e.getCause());
            return;
        } catch (IOException e) {
            fail(master, "The launch properties " + args[0] + " cannot be read: " + describe(e));
            return;
        }
        String library = UtilsLibrary.version(start.guFolder.toFile());
        log(master, "starting " + start.launch.mainClass() + " from " + start.folder
                    + (start.launch.needsJvmOptions() ? " in a new JVM" : " in this JVM")
                    + "; utility library "
                    + (library == null ? "without a version" : "version " + library));
        if (start.launch.needsJvmOptions())
            System.exit(start.runInNewJvm());
        start.runHere();
    }

    /** Finds the App, reads its launch file and checks that its main class is there. */
    static DefaultGu prepare(LaunchProperties props, String[] args) throws StartFailure {
        Path guFolder = props.appDir();
        Path master = props.masterFolder();
        if (guFolder == null || master == null)
            throw new StartFailure("The launch properties " + props.path()
                                   + " name no GU folder (bvstat_app_dir).");
        String appName = props.appName();
        if (appName == null || appName.isEmpty())
            throw new StartFailure("The launch properties " + props.path()
                                   + " name no App (bvstat_app_name).");
        if (appName.equals("Brimvale") || appName.equals(props.jreName()))
            throw new StartFailure("The App name '" + appName + "' is also the name of the GU's "
                                   + "or the runtime's folders; its folders cannot be told apart.");
        DefaultGu start = new DefaultGu(master, guFolder);
        start.jreName = props.jreName();
        start.folder = newestVersionFolder(master, appName);
        if (start.folder == null)
            throw new StartFailure("No installed version of " + appName + " was found: " + master
                                   + " holds no folder Brimvale-" + appName
                                   + "-<version>-complete.");
        Path launchPath = start.folder.resolve(LaunchFile.FILE_NAME);
        try {
            start.launch = LaunchFile.read(launchPath);
        } catch (IOException e) {
            throw new StartFailure("The launch file of " + appName + " cannot be read: "
                                   + describe(e));
        }
        if (start.launch.mainClass().isEmpty())
            throw new StartFailure("The launch file " + launchPath + " names no main class.");
        List<String> missing = new ArrayList<>();
        for (String entry : start.launch.classPath()) {
            Path path = start.folder.resolve(entry.replace('\\', '/'));
            start.classPath.add(path);
            if (!Files.exists(path))
                missing.add(entry);
        }
        start.loader = loader(start.classPath);
        try {
            start.main = mainMethod(start.loader, start.launch.mainClass(), start.folder, missing);
        } catch (StartFailure e) {
            closeQuietly(start.loader);
            throw e;
        }
        // The launcher puts the GU's own extra arguments after the path; with nothing after it
        // there is nothing to take out, and the GU's launch file need not be read.
        List<String> guExtra = args.length > 1 ? guExtraArguments(guFolder)
                                               : new ArrayList<String>();
        start.arguments = appArguments(args, start.launch, guExtra,
                                       wrapperSwitches(props.get("bvstat_silent_parameter")));
        start.propertiesPath = args[0];
        return start;
    }

    /** The arguments for the App: its launch file's extra arguments (with
     *  {@value #PROPERTIES_ARGUMENT} replaced by the launch-properties path, args[0]), then the
     *  user's. The launcher put the GU's own extra arguments after the path: they are the GU's,
     *  not the user's, and are left out, as are the wrapper's switches (any case). */
    static String[] appArguments(String[] args, LaunchFile app, List<String> guExtra,
                                 List<String> switches) {
        List<String> result = new ArrayList<>();
        for (String extra : app.extraArguments())
            result.add(PROPERTIES_ARGUMENT.equals(extra) ? args[0] : extra);
        int user = 1;
        List<String> after = Arrays.asList(args).subList(1, args.length);
        if (!guExtra.isEmpty() && after.size() >= guExtra.size()
            && after.subList(0, guExtra.size()).equals(guExtra))
            user += guExtra.size();
        for (String argument : Arrays.asList(args).subList(user, args.length)) {
            boolean isSwitch = false;
            for (String word : switches)
                isSwitch |= word.equalsIgnoreCase(argument);
            if (!isSwitch)
                result.add(argument);
        }
        return result.toArray(new String[0]);
    }

    /** The wrapper's switches: the silent one the launch properties name (else /S), /REPAIR and
     *  /REINSTALL. */
    static List<String> wrapperSwitches(String silentParameter) {
        List<String> words = new ArrayList<>(Arrays.asList(WRAPPER_SWITCHES));
        if (silentParameter != null && !silentParameter.isEmpty())
            words.set(0, silentParameter);
        return words;
    }

    private static List<String> guExtraArguments(Path guFolder) {
        try {
            return LaunchFile.read(guFolder.resolve(LaunchFile.FILE_NAME)).extraArguments();
        } catch (IOException e) {
            return new ArrayList<>();
        }
    }

    /**
     * The folder {@code Brimvale-<name>-<version>-complete} of `master` with the highest version,
     * compared as the launcher compares them: the version text's leading number; the first one
     * listed wins a tie. Null when there is none.
     */
    static Path newestVersionFolder(Path master, String name) {
        String prefix = "Brimvale-" + name + "-";
        String suffix = "-complete";
        String[] entries = master.toFile().list();
        if (entries == null)
            return null;
        Path best = null;
        long bestVersion = -1;
        for (String entry : entries) {
            if (!entry.startsWith(prefix) || !entry.endsWith(suffix)
                || entry.length() < prefix.length() + suffix.length())
                continue;
            String version = entry.substring(prefix.length(), entry.length() - suffix.length());
            // A link under a version folder's name would start what lies outside the
            // installation.
            Path folder = master.resolve(entry);
            if (version.indexOf('-') >= 0 || !Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS))
                continue;
            long number = KitFiles.leadingLong(version);
            if (number > bestVersion) {
                bestVersion = number;
                best = folder;
            }
        }
        return best;
    }

    private static Method mainMethod(ClassLoader loader, String mainClass, Path folder,
                                     List<String> missing) throws StartFailure {
        Class<?> app;
        try {
            app = Class.forName(mainClass, false, loader);
        } catch (ClassNotFoundException | LinkageError e) {
            throw new StartFailure("The App's main class " + mainClass + " was not found in its "
                + "class path in " + folder
                + (missing.isEmpty() ? "." : " (missing: " + String.join(", ", missing) + ")."),
                e);
        }
        try {
            Method main = app.getMethod("main", String[].class);
            if (Modifier.isStatic(main.getModifiers())) {
                main.setAccessible(true);  // as the java program does, a class need not be public
                return main;
            }
        } catch (NoSuchMethodException e) {
            // reported below
        }
        throw new StartFailure("The App's class " + mainClass
                               + " has no public static main(String[]).");
    }

    /** A loader over the App's class path whose parent is the platform's loader (Java 8: the
     *  extension loader), so that the GU's own classes stay out of the App's view. It grants
     *  what a URLClassLoader grants, worked out only when asked ({@link AppClassLoader}). */
    static URLClassLoader loader(List<Path> classPath) throws StartFailure {
        URL[] urls = new URL[classPath.size()];
        try {
            for (int i = 0; i < urls.length; i++)
                urls[i] = classPath.get(i).toUri().toURL();
        } catch (MalformedURLException e) {
            throw new StartFailure("The App's class path cannot be used: " + e.getMessage());
        }
        return new AppClassLoader(urls, platformLoader());
    }

    /** The platform class loader (Java 9 and later) or the extension loader (Java 8): both are
     *  the parent of the application loader. Asked that way rather than through reflection on
     *  getPlatformClassLoader, whose first reflective call costs the start tens of classes. */
    private static ClassLoader platformLoader() {
        return ClassLoader.getSystemClassLoader().getParent();
    }


    private static void closeQuietly(URLClassLoader loader) {
        try {
            loader.close();
        } catch (IOException ignored) {
            // nothing was opened that matters
        }
    }

    private void runHere() throws Throwable {
        // The loader stays open while the App runs.
        Thread.currentThread().setContextClassLoader(loader);
        System.setProperty(LaunchProperties.SYSTEM_PROPERTY, propertiesPath);
        try {
            main.invoke(null, (Object) arguments);
        } catch (InvocationTargetException e) {
            // The App's own failure: it ends the GU's main as it would end the App's.
            throw appFailed(e.getCause());
        } catch (ExceptionInInitializerError e) {
            // The main class's static initializer failed on its first use, in invoke itself.
            throw appFailed(e);
        }
    }

    /** Logs the exception that ended the App's main, with its causes, and says so on standard
     *  error; gives the exception back for the GU's main to end with. */
    private Throwable appFailed(Throwable failure) {
        log(master, "the App's main ended with " + failure + System.lineSeparator()
                    + stackTrace(failure).trim());
        System.err.println("[DefaultGu] The App's main ended with " + failure
                           + "; it is logged with its causes in " + logFile(master));
        return failure;
    }

    /** The exception's stack trace with its "Caused by:" chain, as printStackTrace writes it. */
    static String stackTrace(Throwable failure) {
        StringWriter text = new StringWriter();
        try (PrintWriter out = new PrintWriter(text)) {
            failure.printStackTrace(out);
        }
        return text.toString();
    }

    private int runInNewJvm() {
        closeQuietly(loader);
        List<String> command = new ArrayList<>();
        command.add(javaLauncher(master, jreName).toString());
        command.addAll(launch.jvmOptions());
        command.add("-D" + LaunchProperties.SYSTEM_PROPERTY + "=" + propertiesPath);
        List<String> entries = new ArrayList<>();
        for (Path p : classPath)
            entries.add(p.toString());
        command.add("-cp");
        command.add(String.join(File.pathSeparator, entries));
        command.add(launch.mainClass());
        command.addAll(Arrays.asList(arguments));
        try {
            Process child = new ProcessBuilder(command).inheritIO().start();
            int status = child.waitFor();
            if (status != 0)
                log(master, "the App's JVM ended with status " + status);
            return status;
        } catch (IOException e) {
            fail(master, "The App's JVM " + command.get(0) + " cannot be started: "
                         + e.getMessage());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            fail(master, "Interrupted while the App ran.");
        }
        return FAILED;
    }

    /** The running runtime's launcher (the launcher started this JVM from the private
     *  runtime), else that of the newest runtime folder of the launch's runtime name. */
    static Path javaLauncher(Path master, String jreName) {
        String program = File.separatorChar == '\\' ? "java.exe" : "java";
        Path running = Paths.get(System.getProperty("java.home"), "bin", program);
        if (Files.isRegularFile(running) || jreName == null || jreName.isEmpty())
            return running;
        Path runtime = newestVersionFolder(master, jreName);
        return runtime == null ? running : runtime.resolve("bin").resolve(program);
    }

    /** An I/O failure in words: its message alone says little for a missing file. */
    static String describe(IOException e) {
        if (e instanceof NoSuchFileException)
            return "there is no file " + e.getMessage();
        return e instanceof MalformedFileException ? e.getMessage() : e.toString();
    }

    /** Shows and logs why the App cannot start, then ends the GU with status 1. */
    static void fail(Path master, String message) {
        fail(master, message, null);
    }

    /** As {@link #fail(Path, String)}; the exception behind the message, when there is one, is
     *  logged with its causes. */
    static void fail(Path master, String message, Throwable cause) {
        System.err.println("[DefaultGu] " + message);
        if (cause == null) {
            log(master, "ERROR: " + message);
        } else {
            log(master, "ERROR: " + message + System.lineSeparator() + stackTrace(cause).trim());
            if (master != null)
                System.err.println("[DefaultGu] The exception behind it is logged with its causes in "
                                   + logFile(master));
        }
        try {
            ErrorDialog.show("Cannot start the application", message);
        } catch (Throwable noDesktop) {
            // A runtime without the desktop module, or no usable display: standard error it is.
        }
        System.exit(FAILED);
    }

    /** Appends a line to {@code <master>/BVApps/DefaultGu.log}; a log that cannot be written is
     *  reported on standard error only. */
    static void log(Path master, String line) {
        if (master == null)
            return;
        Path file = logFile(master);
        try {
            // java.io throughout, as the kit's reads: no channel or file-attribute classes to
            // load on the way to the App. A folder that cannot be made shows in the open's error.
            file.getParent().toFile().mkdirs();
            try (OutputStream out = new FileOutputStream(file.toFile(), true)) {
                out.write((timestamp(System.currentTimeMillis()) + " " + line
                           + System.lineSeparator())
                              .getBytes(StandardCharsets.UTF_8));
            }
        } catch (IOException e) {
            System.err.println("[DefaultGu] cannot write " + file + ": " + e.getMessage());
        }
    }

    static Path logFile(Path master) {
        return master.resolve("BVApps").resolve(LOG_NAME);
    }

    /** "2026-12-16T21:38:35.662Z": the UTC time of `millis` as ISO 8601 writes it. Formatted here
     *  because the date-time library's first use costs a start more than the rest of the GU. */
    static String timestamp(long millis) {
        long days = Math.floorDiv(millis, 86400000L);
        long ofDay = Math.floorMod(millis, 86400000L);
        // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
        long z = days + 719468;
        long era = Math.floorDiv(z, 146097);
        long dayOfEra = z - era * 146097;
        long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        long mp = (5 * dayOfYear + 2) / 153;
        long day = dayOfYear - (153 * mp + 2) / 5 + 1;
        long month = mp < 10 ? mp + 3 : mp - 9;
        long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        StringBuilder text = new StringBuilder(24);
        digits(text, year, 4).append('-');
        digits(text, month, 2).append('-');
        digits(text, day, 2).append('T');
        digits(text, ofDay / 3600000, 2).append(':');
        digits(text, ofDay / 60000 % 60, 2).append(':');
        digits(text, ofDay / 1000 % 60, 2).append('.');
        return digits(text, ofDay % 1000, 3).append('Z').toString();
    }

    private static StringBuilder digits(StringBuilder text, long value, int width) {
        String number = Long.toString(value);
        for (int i = number.length(); i < width; i++)
            text.append('0');
        return text.append(number);
    }
}
