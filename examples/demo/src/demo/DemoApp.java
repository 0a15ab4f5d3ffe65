package demo;

import brimvale.kit.LaunchProperties;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.Instant;

/**
 * The demo's App: says hello and notes in BVApps/DemoApp.log of its installation how it was
 * started (by the default GU, with the launch properties the launcher wrote).
 */
public final class DemoApp {
    private DemoApp() {}

    public static void main(String[] args) throws Exception {
        LaunchProperties props = LaunchProperties.fromArguments(args);
        String[] own = LaunchProperties.programArguments(args);
        String greeting = own.length >= 2 && own[0].equals("--greeting") ? own[1] : "Hello";
        System.out.println(greeting);
        if (!props.isLaunched())
            return;  // started by hand: there is no installation to write into
        Path log = props.masterFolder().resolve("BVApps").resolve("DemoApp.log");
        String line = Instant.now() + " " + greeting + "; App " + props.appName()
                + " started by the GU in " + props.appDir() + " on the runtime "
                + System.getProperty("java.home") + System.lineSeparator();
        Files.write(log, line.getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE,
                    StandardOpenOption.APPEND);
    }
}
