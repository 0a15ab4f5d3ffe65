package brimvale.kit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class LaunchPropertiesTest {
    @TempDir
    Path dir;

    /** name=value pairs in file order, "" for an empty text. */
    static List<String> pairs(LaunchProperties p) {
        List<String> out = new ArrayList<>();
        for (Map.Entry<String, String> e : p.entries())
            out.add(e.getKey() + "=" + e.getValue());
        return out;
    }

    static Stream<Arguments> files() {
        return Stream.of(
            Arguments.of("the last value ends with the file",
                         Bytes.joined("a", "1", "b", "2"), Arrays.asList("a=1", "b=2")),
            Arguments.of("0x04 is an empty name or value",
                         Bytes.joined("\u0004", "v", "n", "\u0004"), Arrays.asList("=v", "n=")),
            Arguments.of("0x04 inside a longer text is kept",
                         Bytes.joined("n", "a\u0004"), Arrays.asList("n=a\u0004")),
            Arguments.of("UTF-8 text", Bytes.joined("n", Bytes.utf8("Gr\u00fc\u00dfe \u20ac")),
                         Arrays.asList("n=Gr\u00fc\u00dfe \u20ac")),
            Arguments.of("Latin-1 text is read in the fallback charset",
                         Bytes.joined("n", "Gr\u00fc\u00dfe"), Arrays.asList("n=Gr\u00fc\u00dfe")),
            Arguments.of("empty file", new byte[0], Collections.emptyList()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("files")
    void readsTheLaunchersFiles(String what, byte[] bytes, List<String> expected)
        throws IOException {
        LaunchProperties p = LaunchProperties.parse(bytes, dir, StandardCharsets.ISO_8859_1);
        assertEquals(expected, pairs(p));
    }

    static Stream<Arguments> malformed() {
        return Stream.of(
            Arguments.of("a name without a value (cut)", Bytes.joined("a", "1", "b"), "no value"),
            Arguments.of("a NUL after the last value", Bytes.fields("a", "1"), "empty text"),
            Arguments.of("an empty text", Bytes.joined("a", "", "b", "2"), "empty text"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("malformed")
    void refusesMalformedFiles(String what, byte[] bytes, String message) {
        MalformedFileException e = assertThrows(MalformedFileException.class,
            () -> LaunchProperties.parse(bytes, dir, StandardCharsets.ISO_8859_1));
        assertTrue(e.getMessage().contains(message), e.getMessage());
    }

    @Test
    void laterDuplicatesWinAndTheGettersReadTheLaunchersEntries() throws IOException {
        Path app = dir.resolve("Brimvale-Brimvale-00000000042-complete");
        byte[] bytes = Bytes.joined(
            "bvstat_update_url", "D", "bvstat_app_name", "Demo", "bvdyna_update_url",
            "http://wrapper/", "bvstat_update_url", "D", "bvdyna_update_url", "http://launcher/",
            "bvstat_app_dir", app.toString(), "bvstat_jre_name", "rt",
            "bvstat_launched_from_dynprops", "/home/u/DemoSetup", "bvstat_jvm_options_count", "2",
            "bvstat_jvm_options_0", "-Xmx1g", "bvstat_jvm_options_1", "-Dx=y");
        Path file = dir.resolve("unrestricted").resolve("BVLaunchProperties-123-4");
        Files.createDirectories(file.getParent());
        Files.write(file, bytes);

        LaunchProperties p = LaunchProperties.fromArguments(new String[] {file.toString(), "u"});
        assertTrue(p.isLaunched());
        assertEquals(11, p.entries().size());
        assertEquals("http://launcher/", p.dynamicUpdateUrl());
        assertEquals("http://launcher/", p.effectiveUpdateUrl());
        assertEquals("D", p.updateUrl());
        assertEquals(app, p.appDir());
        assertEquals(dir.toAbsolutePath(), p.masterFolder());
        assertEquals("Demo", p.appName());
        assertEquals("rt", p.jreName());
        assertEquals("/home/u/DemoSetup", p.wrapperPath());
        assertEquals(Arrays.asList("-Xmx1g", "-Dx=y"), p.jvmOptions());
        assertEquals(Arrays.asList("u"),
                     Arrays.asList(LaunchProperties.programArguments(new String[] {
                         file.toString(), "u"})));
    }

    @Test
    void jvmOptionsStopAtTheFirstMissingEntryWhateverTheCount() throws IOException {
        LaunchProperties p = LaunchProperties.parse(
            Bytes.joined("bvstat_jvm_options_count", "2147483647", "bvstat_jvm_options_0", "-a"),
            dir, StandardCharsets.UTF_8);
        assertEquals(Arrays.asList("-a"), p.jvmOptions());
        assertEquals(Collections.emptyList(),
                     LaunchProperties.parse(new byte[0], dir, StandardCharsets.UTF_8).jvmOptions());
    }

    @Test
    void outsideTheLauncherThereAreNoProperties() throws IOException {
        Path other = dir.resolve("settings.txt");
        Files.write(other, Bytes.joined("a", "1"));
        for (String[] args : Arrays.asList(new String[0], new String[] {other.toString()})) {
            LaunchProperties p = LaunchProperties.fromArguments(args);
            assertFalse(p.isLaunched());
            assertTrue(p.asMap().isEmpty());
            assertNull(p.appDir());
            assertEquals(Arrays.asList(args),
                         Arrays.asList(LaunchProperties.programArguments(args)));
        }
        // Read by name, any file is parsed, but it was not handed over by the launcher.
        assertFalse(LaunchProperties.read(other).isLaunched());
        assertEquals("1", LaunchProperties.read(other).get("a"));
    }

    @Test
    void refusesFilesLongerThanTheLauncherWrites() throws IOException {
        Path file = dir.resolve("BVLaunchProperties-1-1");
        byte[] big = new byte[(int) LaunchProperties.MAX_FILE_BYTES + 1];
        Arrays.fill(big, (byte) 'x');
        Files.write(file, big);
        assertThrows(MalformedFileException.class, () -> LaunchProperties.read(file));
        assertThrows(IOException.class,
                     () -> LaunchProperties.read(Paths.get(dir.toString(), "BVLaunchProperties-0")));
    }
}
