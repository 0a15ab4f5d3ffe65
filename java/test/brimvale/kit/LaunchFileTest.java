package brimvale.kit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class LaunchFileTest {
    @TempDir
    Path dir;

    static LaunchFile sample(int version) {
        LaunchFile f = new LaunchFile().version(version).mainClass("com.example.Main")
            .appName("Demo").jvmMem(256).jvmStack(32)
            .classPath(Arrays.asList("lib/app.jar", "lib\\more.jar"))
            .extraArguments(Arrays.asList("--mode", "fast"));
        if (version >= 3)
            f.compatibilityClass("brimvale.kit.CompatibilityCheck");
        if (version >= 5)
            f.appJvmOptions(Arrays.asList("-Dx=1", "-Xss2m"));
        return f;
    }

    /** The same launch files written by hand, field by field. */
    static byte[] byHand(int version) {
        List<String> f = new ArrayList<>(Arrays.asList(
            Integer.toString(version), "com.example.Main", "", "Demo", "", "0", "256", "32",
            "2", "lib/app.jar", "lib\\more.jar", "2", "--mode", "fast"));
        if (version >= 3)
            f.add("brimvale.kit.CompatibilityCheck");
        if (version >= 4)
            f.addAll(Arrays.asList("", ""));
        if (version >= 5)
            f.addAll(Arrays.asList("2", "-Dx=1", "-Xss2m"));
        if (version >= 6)
            f.add("0");
        return Bytes.fields(f.toArray(new String[0]));
    }

    static void assertSame(LaunchFile expected, LaunchFile got) {
        assertEquals(expected.version(), got.version());
        assertEquals(expected.mainClass(), got.mainClass());
        assertEquals(expected.appName(), got.appName());
        assertEquals(expected.jvmMem(), got.jvmMem());
        assertEquals(expected.jvmStack(), got.jvmStack());
        assertEquals(expected.classPath(), got.classPath());
        assertEquals(expected.extraArguments(), got.extraArguments());
        assertEquals(expected.compatibilityClass(), got.compatibilityClass());
        assertEquals(expected.appJvmOptions(), got.appJvmOptions());
    }

    @ParameterizedTest(name = "version {0}")
    @ValueSource(ints = {2, 3, 4, 5, 6})
    void everyVersionIsWrittenFieldByFieldAndReadBack(int version) throws IOException {
        LaunchFile written = sample(version);
        assertArrayEquals(byHand(version), written.toBytes());
        Path file = dir.resolve(LaunchFile.FILE_NAME);
        written.write(file);
        assertSame(written, LaunchFile.read(file));
        // Bytes after the version's last field are not read, as the launcher leaves them.
        byte[] more = Arrays.copyOf(byHand(version), byHand(version).length + 5);
        assertSame(written, LaunchFile.parse(more, "file", StandardCharsets.UTF_8));
    }

    @Test
    void numbersAndCountsAreReadAsTheLauncherReadsThem() throws IOException {
        LaunchFile f = LaunchFile.parse(Bytes.fields(
            "5 beta", "M", "", "A", "", "0", "64MB", "x12", "-3", " +1", "only", "C", "", "", "0"),
            "file", StandardCharsets.UTF_8);
        assertEquals(5, f.version());
        assertEquals(64, f.jvmMem());
        assertEquals(0, f.jvmStack());
        assertEquals(Collections.emptyList(), f.classPath());
        assertEquals(Arrays.asList("only"), f.extraArguments());
        assertEquals("C", f.compatibilityClass());
        assertEquals(Collections.emptyList(), f.appJvmOptions());
        assertEquals(Arrays.asList("-Xmx64m"), f.jvmOptions());
    }

    @Test
    void textsAreUtf8WithTheFallbackForOtherBytes() throws IOException {
        LaunchFile f = new LaunchFile().version(2).mainClass("M").appName("Gr\u00fc\u00dfe \u20ac");
        byte[] bytes = f.toBytes();
        assertEquals("Gr\u00fc\u00dfe \u20ac",
                     LaunchFile.parse(bytes, "f", StandardCharsets.ISO_8859_1).appName());
        byte[] latin = Bytes.fields("2", "M", "", "Gr\u00fc\u00dfe", "", "0", "0", "0", "0", "0");
        assertEquals("Gr\u00fc\u00dfe",
                     LaunchFile.parse(latin, "f", StandardCharsets.ISO_8859_1).appName());
    }

    @Test
    void everyCutOfAFileIsRefused() {
        byte[] whole = byHand(6);
        for (int length = 0; length < whole.length; length++) {
            byte[] cut = Arrays.copyOf(whole, length);
            MalformedFileException e = assertThrows(MalformedFileException.class,
                () -> LaunchFile.parse(cut, "cut", StandardCharsets.UTF_8), "length " + length);
            assertTrue(e.getMessage().contains("truncated") || e.getMessage().contains("count"),
                       e.getMessage());
        }
    }

    static Stream<Arguments> malformed() {
        String longText = Bytes.repeat('c', 1023);
        return Stream.of(
            Arguments.of("class path count of 2147483647",
                         Bytes.fields("6", "M", "", "A", "", "0", "0", "0", "2147483647", "one"),
                         "count 2147483647"),
            Arguments.of("App JVM option count beyond the file",
                         Bytes.fields("5", "M", "", "A", "", "0", "0", "0", "0", "0", "", "", "",
                                      "40", "-Da"), "count 40"),
            Arguments.of("a text of 1023 bytes (the launcher would read its NUL as the next field)",
                         Bytes.fields("2", longText, "", "A", "", "0", "0", "0", "0", "0"),
                         "longer than 1022"),
            Arguments.of("a number field of 39 bytes",
                         Bytes.fields(Bytes.repeat('1', 39), "M"), "longer than 38"),
            // Four million empty entries fit the file's 4 MB, but would fill a GU's heap.
            Arguments.of("4 million empty class path entries",
                         concat(Bytes.fields("6", "M", "", "A", "", "0", "0", "0", "4000000"),
                                new byte[4_000_000]),
                         "count 4000000 exceeds the 10000"));
    }

    static byte[] concat(byte[] a, byte[] b) {
        byte[] both = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, both, a.length, b.length);
        return both;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("malformed")
    void refusesMalformedFiles(String what, byte[] bytes, String message) {
        MalformedFileException e = assertThrows(MalformedFileException.class,
            () -> LaunchFile.parse(bytes, "file", StandardCharsets.UTF_8));
        assertTrue(e.getMessage().contains(message), e.getMessage());
    }

    static List<String> many(int n, String prefix) {
        List<String> list = new ArrayList<>();
        for (int i = 0; i < n; i++)
            list.add(prefix + i);
        return list;
    }

    static Stream<Arguments> refusedByTheWriter() {
        return Stream.<Object[]>of(
            new Object[] {"version 1", (Consumer<LaunchFile>) f -> f.version(1), "version 1"},
            new Object[] {"version 7", (Consumer<LaunchFile>) f -> f.version(7), "version 7"},
            new Object[] {"a NUL in the main class",
                          (Consumer<LaunchFile>) f -> f.mainClass("a\0b"), "NUL"},
            new Object[] {"a class path entry of 1023 bytes",
                          (Consumer<LaunchFile>) f -> f.classPath(Arrays.asList(
                              Bytes.repeat('x', 1023))), "1023 bytes long"},
            new Object[] {"an app name of 512 characters, 1024 bytes in UTF-8",
                          (Consumer<LaunchFile>) f -> f.appName(Bytes.repeat('\u00e9', 512)),
                          "1024 bytes long"},
            new Object[] {"a compatibility class in version 2",
                          (Consumer<LaunchFile>) f -> f.version(2).compatibilityClass("C"),
                          "no compatibility class"},
            new Object[] {"App JVM options in version 4",
                          (Consumer<LaunchFile>) f -> f.version(4).appJvmOptions(
                              Arrays.asList("-Da")), "no App JVM option"},
            new Object[] {"999 App JVM options and two heap options",
                          (Consumer<LaunchFile>) f -> f.jvmMem(1).jvmStack(1).appJvmOptions(
                              many(999, "-Dp")), "exceed"},
            new Object[] {"1000 extra arguments",
                          (Consumer<LaunchFile>) f -> f.extraArguments(many(1000, "a")), "exceed"},
            new Object[] {"10001 class path entries",
                          (Consumer<LaunchFile>) f -> f.classPath(many(10001, "c")), "exceed"},
            new Object[] {"a negative heap size",
                          (Consumer<LaunchFile>) f -> f.jvmMem(-1), "heap"})
            .map(Arguments::of);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedByTheWriter")
    void theWriterRefusesWhatTheLauncherWouldNotReadAsWritten(String what,
                                                               Consumer<LaunchFile> change,
                                                               String message) {
        LaunchFile f = new LaunchFile().mainClass("M");
        change.accept(f);
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, f::toBytes);
        assertTrue(e.getMessage().contains(message), e.getMessage());
    }

    @Test
    void theWritersLimitsAreReachable() throws IOException {
        LaunchFile f = new LaunchFile().mainClass(Bytes.repeat('M', 1022)).jvmMem(1).jvmStack(1)
            .appJvmOptions(many(998, "-Dp")).extraArguments(many(999, "a"));
        LaunchFile back = LaunchFile.parse(f.toBytes(), "f", StandardCharsets.UTF_8);
        assertSame(f, back);
        assertEquals(1000, back.jvmOptions().size());
        Path file = dir.resolve("BrimvaleLaunch");
        Files.write(file, new byte[] {1});
        f.version(0);
        assertThrows(IllegalArgumentException.class, () -> f.write(file));
        assertArrayEquals(new byte[] {1}, Files.readAllBytes(file));  // a refused write changes nothing
    }
}
