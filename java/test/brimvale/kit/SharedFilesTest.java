package brimvale.kit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** The LSO and runtime-name override files the Java side writes for the launcher's next run. */
class SharedFilesTest {
    @TempDir
    Path master;

    static List<String> names(Path folder) throws IOException {
        try (Stream<Path> s = Files.list(folder)) {
            return s.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    @Test
    void lsoFileIsReplacedWholeAndReadBack() throws IOException {
        Path file = LastSuccessfulOptions.path(master, "Brimvale-rt-00000000017-complete");
        assertEquals(master.resolve("BVApps/JRE-LastSuccessfulOptions-Brimvale-rt-00000000017-complete"),
                     file);
        LastSuccessfulOptions.write(file, Arrays.asList("-Xmx1g", "-Dname=Gr\u00fc\u00dfe"));
        assertArrayEquals(Bytes.fields("2", "-Xmx1g", Bytes.utf8("-Dname=Gr\u00fc\u00dfe")),
                          Files.readAllBytes(file));
        LastSuccessfulOptions.write(file, Collections.singletonList("-Xss4m"));
        assertEquals(Collections.singletonList("-Xss4m"), LastSuccessfulOptions.read(file));
        LastSuccessfulOptions.write(file, Collections.<String>emptyList());
        assertEquals(Collections.emptyList(), LastSuccessfulOptions.read(file));
        // Nothing but the file itself: no temporary file is left beside it.
        assertEquals(Collections.singletonList(file.getFileName().toString()),
                     names(file.getParent()));
    }

    @Test
    void writtenFilesGetTheModeOfAnyNewFile() throws IOException {
        Path plain = Files.createFile(master.resolve("plain"));
        assumeTrue(Files.getFileStore(plain).supportsFileAttributeView("posix"));
        JreNameOverride.write(master, "rt");
        LastSuccessfulOptions.write(LastSuccessfulOptions.path(master, "rt"),
                                    Collections.singletonList("-Xmx1g"));
        for (Path written : Arrays.asList(JreNameOverride.path(master),
                                          LastSuccessfulOptions.path(master, "rt")))
            assertEquals(Files.getPosixFilePermissions(plain),
                         Files.getPosixFilePermissions(written), written.toString());
    }

    @Test
    void refusedLsoWriteLeavesTheOldFile() throws IOException {
        Path file = LastSuccessfulOptions.path(master, "rt");
        LastSuccessfulOptions.write(file, Collections.singletonList("-Xmx1g"));
        List<String> tooMany = new ArrayList<>(Collections.nCopies(1001, "-Da"));
        for (List<String> bad : Arrays.asList(tooMany, Arrays.asList("-Dnul=\0"),
                                              Arrays.asList(Bytes.repeat('x', 1023))))
            assertThrows(IllegalArgumentException.class,
                         () -> LastSuccessfulOptions.write(file, bad));
        assertEquals(Collections.singletonList("-Xmx1g"), LastSuccessfulOptions.read(file));
        assertEquals(1, names(file.getParent()).size());
    }

    static Stream<Arguments> lsoFiles() {
        return Stream.of(
            Arguments.of(Bytes.fields("-1", "-Xmx1g"), Collections.emptyList(), null),
            Arguments.of(Bytes.fields("0"), Collections.emptyList(), null),
            Arguments.of(Bytes.fields("3", "-Xmx1g"), null, "truncated"),
            Arguments.of(Bytes.fields("2", "-Xmx1g", "-Xs"), Arrays.asList("-Xmx1g", "-Xs"), null),
            Arguments.of(Bytes.joined("1", "-Xmx1g"), null, "truncated"),
            Arguments.of(Bytes.fields("2147483647", "-Xmx1g"), null, "count 2147483647"),
            // As many as the writer refuses to write, each present: refused all the same.
            Arguments.of(Bytes.fields(manyOptions(1001)), null, "count 1001 exceeds the 1000"),
            Arguments.of(new byte[0], null, "truncated"));
    }

    /** An LSO file's fields: the count, then that many options. */
    static String[] manyOptions(int count) {
        String[] fields = new String[count + 1];
        fields[0] = Integer.toString(count);
        Arrays.fill(fields, 1, fields.length, "-Da");
        return fields;
    }

    @ParameterizedTest
    @MethodSource("lsoFiles")
    void lsoReaderTakesWhatTheLauncherWritesAndRefusesTheRest(byte[] bytes, List<String> options,
                                                              String error) {
        if (error == null) {
            assertEquals(options, assertDoesNotThrowParse(bytes));
        } else {
            MalformedFileException e = assertThrows(MalformedFileException.class,
                () -> LastSuccessfulOptions.parse(bytes, "lso", StandardCharsets.UTF_8));
            assertTrue(e.getMessage().contains(error), e.getMessage());
        }
    }

    private static List<String> assertDoesNotThrowParse(byte[] bytes) {
        try {
            return LastSuccessfulOptions.parse(bytes, "lso", StandardCharsets.UTF_8);
        } catch (MalformedFileException e) {
            throw new AssertionError(e);
        }
    }

    @Test
    void overrideIsWrittenWithItsNulAndReadBack() throws IOException {
        assertNull(JreNameOverride.read(master));
        JreNameOverride.write(master, "rt_17.0+1");
        assertArrayEquals(Bytes.fields("rt_17.0+1"),
                          Files.readAllBytes(JreNameOverride.path(master)));
        JreNameOverride.write(master, "rt2");
        assertEquals("rt2", JreNameOverride.read(master));
        assertEquals(Collections.singletonList("JreNameOverride"), names(master.resolve("BVApps")));
        JreNameOverride.remove(master);
        assertNull(JreNameOverride.read(master));
        // Written by someone else without a NUL: the text ends with the file.
        Files.createDirectories(master.resolve("BVApps"));
        Files.write(JreNameOverride.path(master), "-".getBytes(StandardCharsets.US_ASCII));
        assertEquals("-", JreNameOverride.read(master));
        Files.write(JreNameOverride.path(master), Bytes.repeat('a', 499).getBytes(
            StandardCharsets.US_ASCII));
        assertThrows(MalformedFileException.class, () -> JreNameOverride.read(master));
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "my-jre", "a b", "a b/x", "..", "jre/x", "\u00e9", "Brimvale",
                            "bRIMVALE"})
    void overrideRefusesNamesTheLauncherRefuses(String name) throws IOException {
        assertThrows(IllegalArgumentException.class, () -> JreNameOverride.write(master, name));
        assertNull(JreNameOverride.read(master));
    }

    @Test
    void overrideNameLengthLimit() throws IOException {
        JreNameOverride.write(master, Bytes.repeat('a', 64));
        assertEquals(64, JreNameOverride.read(master).length());
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
            () -> JreNameOverride.write(master, Bytes.repeat('a', 65)));
        assertEquals("runtime name '" + Bytes.repeat('a', 57) + "...' is 65 characters long; the "
                     + "launcher takes at most 64", e.getMessage());
        assertEquals(64, JreNameOverride.read(master).length());
    }

    /** Override files (ISO-8859-1 texts) as the launcher reads them: up to the NUL. */
    static Stream<Arguments> overrideFiles() {
        String only = "': only letters, digits, '.', '_' and '+' are allowed";
        return Stream.of(
            // What the launcher takes or ignores.
            Arguments.of("", "", null),
            Arguments.of("-\0", "-", null),
            Arguments.of("rt_17.0+1\0", "rt_17.0+1", null),
            Arguments.of("rt\0a b/x", "rt", null),
            Arguments.of(".a", ".a", null),
            Arguments.of(Bytes.repeat('a', 64) + "\0", Bytes.repeat('a', 64), null),
            // What it refuses to run with.
            Arguments.of("a b/x\0", null, "runtime name 'a b/x' holds ' " + only),
            Arguments.of("my-jre", null, "runtime name 'my-jre' holds '-" + only),
            Arguments.of("--", null, "runtime name '--' holds '-" + only),
            Arguments.of("rt\r\n", null, "runtime name 'rt\\x0D\\x0A' holds '\\x0D" + only),
            Arguments.of("\u00e9", null, "runtime name '\\xE9' holds '\\xE9" + only),
            Arguments.of("...\0", null, "runtime name '...' is only dots"),
            Arguments.of(Bytes.repeat('a', 65), null, "runtime name '" + Bytes.repeat('a', 57)
                         + "...' is 65 characters long; the launcher takes at most 64"));
    }

    @ParameterizedTest
    @MethodSource("overrideFiles")
    void overrideReaderRefusesExactlyWhatTheLauncherRefuses(String file, String name,
                                                            String error) throws IOException {
        Path path = JreNameOverride.path(master);
        Files.createDirectories(path.getParent());
        Files.write(path, file.getBytes(StandardCharsets.ISO_8859_1));
        if (error == null) {
            assertEquals(name, JreNameOverride.read(master));
        } else {
            MalformedFileException e =
                assertThrows(MalformedFileException.class, () -> JreNameOverride.read(master));
            assertEquals(path + ": " + error, e.getMessage());
        }
    }
}
