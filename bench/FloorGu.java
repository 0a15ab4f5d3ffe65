import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.security.CodeSource;
import java.security.PermissionCollection;
import java.security.Permissions;
import java.util.ArrayList;
import java.util.List;

/**
 * The least a GU must do to start the App, for bench/startup.py's floor: read the launch
 * properties, pick the newest App folder, read its launch file's main class and class path, load
 * the main class in a loader of its own and call main. No checks, no messages, no log, and a
 * loader that grants nothing (so no permissions are worked out): what is left is the work no GU
 * can skip. Not a GU to ship.
 */
public final class FloorGu {
    /** Loads the App's classes without working out any permission. */
    static final class Loader extends URLClassLoader {
        Loader(URL[] urls, ClassLoader parent) {
            super(urls, parent);
        }

        @Override
        protected PermissionCollection getPermissions(CodeSource source) {
            return new Permissions();
        }
    }

    private FloorGu() {}

    static List<String> texts(File file) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        try (FileInputStream in = new FileInputStream(file)) {
            byte[] buffer = new byte[8192];
            for (int n; (n = in.read(buffer)) > 0;)
                bytes.write(buffer, 0, n);
        }
        byte[] all = bytes.toByteArray();
        List<String> texts = new ArrayList<>();
        for (int i = 0, start = 0; i <= all.length; i++) {
            if (i == all.length || all[i] == 0) {
                texts.add(new String(all, start, i - start, StandardCharsets.ISO_8859_1));
                start = i + 1;
            }
        }
        return texts;
    }

    public static void main(String[] args) throws Throwable {
        List<String> properties = texts(new File(args[0]));
        String guFolder = null;
        String appName = null;
        for (int i = 0; i + 1 < properties.size(); i += 2) {
            if (properties.get(i).equals("bvstat_app_dir"))
                guFolder = properties.get(i + 1);
            else if (properties.get(i).equals("bvstat_app_name"))
                appName = properties.get(i + 1);
        }
        File master = new File(guFolder).getParentFile();
        String prefix = "Brimvale-" + appName + "-";
        File app = null;
        long newest = -1;
        for (String entry : master.list()) {
            if (!entry.startsWith(prefix) || !entry.endsWith("-complete"))
                continue;
            long version = Long.parseLong(
                entry.substring(prefix.length(), entry.length() - "-complete".length()));
            if (version > newest) {
                newest = version;
                app = new File(master, entry);
            }
        }
        // Launch file fields: 0 version, 1 class, ..., 8 class-path count, then the entries.
        List<String> launch = texts(new File(app, "BrimvaleLaunch"));
        int entries = Integer.parseInt(launch.get(8).trim());
        URL[] urls = new URL[entries];
        for (int i = 0; i < entries; i++)
            urls[i] = new File(app, launch.get(9 + i)).toURI().toURL();
        ClassLoader loader = new Loader(urls, ClassLoader.getSystemClassLoader().getParent());
        Method main = Class.forName(launch.get(1), false, loader).getMethod("main", String[].class);
        Thread.currentThread().setContextClassLoader(loader);
        main.invoke(null, (Object) new String[] {args[0]});
    }
}
