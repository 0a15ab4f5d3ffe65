package brimvale.kit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class CompatibilityCheckTest {
    @TempDir
    Path dir;

    @ParameterizedTest(name = "minimum {0} on Java {1} -> {2}")
    @CsvSource({"11, 17, 72", "17, 17, 72", "18, 17, 1", "1.8, 8, 72", "8, 8, 72", "1.8, 7, 1",
                "9, 8, 1", "1.7, 8, 72", "21.0.1, 21, 72", "11, 9, 1"})
    void decision(String minimum, int runtime, int status) {
        assertEquals(status, CompatibilityCheck.status(minimum, runtime));
    }

    @ParameterizedTest(name = "{0} is feature {1}")
    @CsvSource({"1.8, 8", "1.8.0_392, 8", "9, 9", "11.0.21, 11", "17, 17", "21-ea, 21",
                "22+36, 22"})
    void versionTexts(String text, int feature) {
        assertEquals(feature, CompatibilityCheck.feature(text));
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "abc", "1.", "0", "eleven", "11a", "123456"})
    void badMinimumIsRefused(String minimum) {
        assertThrows(IllegalArgumentException.class, () -> CompatibilityCheck.status(minimum, 17));
    }

    /** Runs the class in a JVM of the test's runtime; returns status and standard error. */
    private Object[] run(String... args) throws IOException, InterruptedException {
        Path kit = Paths.get(CompatibilityCheck.class.getProtectionDomain().getCodeSource()
                                 .getLocation().getPath());
        List<String> command = new ArrayList<>(Arrays.asList(
            Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-cp",
            kit.toString(), "brimvale.kit.CompatibilityCheck"));
        command.addAll(Arrays.asList(args));
        File err = dir.resolve("stderr.txt").toFile();
        Process p = new ProcessBuilder(command).redirectError(err).start();
        int status = p.waitFor();
        return new Object[] {status, new String(Files.readAllBytes(err.toPath()),
                                                StandardCharsets.UTF_8)};
    }

    @Test
    void asTheLauncherAndByHandRunIt() throws Exception {
        int feature = CompatibilityCheck.runningFeature();
        assertTrue(feature >= 8, "running feature " + feature);
        Path props = dir.resolve("BVLaunchProperties-1-3");
        Files.write(props, Bytes.joined("a", "1"));
        String ok = Integer.toString(feature);
        String tooNew = Integer.toString(feature + 1);
        assertEquals(72, run(props.toString(), ok, "/S")[0]);
        assertEquals(1, run(props.toString(), tooNew)[0]);
        assertEquals(72, run(ok)[0]);
        assertEquals(1, run(tooNew)[0]);
        Object[] missing = run(props.toString());
        assertEquals(2, missing[0]);
        assertTrue(((String) missing[1]).contains("no minimum Java version given"),
                   (String) missing[1]);
        Object[] bad = run("x.y");
        assertEquals(2, bad[0]);
        assertTrue(((String) bad[1]).contains("'x.y' is no Java version"), (String) bad[1]);
    }
}
