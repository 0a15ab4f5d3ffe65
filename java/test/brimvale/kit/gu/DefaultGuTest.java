package brimvale.kit.gu;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brimvale.kit.LaunchFile;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class DefaultGuTest {
    @TempDir
    Path master;

    static Stream<Arguments> folders() {
        return Stream.of(
            Arguments.of(Arrays.asList("Brimvale-Demo-00000000003-complete",
                                       "Brimvale-Demo-00000000012-complete",
                                       "Brimvale-Demo-7-complete"),
                         "Brimvale-Demo-00000000012-complete"),
            Arguments.of(Arrays.asList("Brimvale-Brimvale-00000000042-complete",
                                       "Brimvale-rt-00000000017-complete",
                                       "Brimvale-Demo2-00000000099-complete",
                                       "Brimvale-Demo-00000000001-complete"),
                         "Brimvale-Demo-00000000001-complete"),
            Arguments.of(Arrays.asList("BrimvaleTemp-1765000000-3-app",
                                       "Brimvale-Demo-00000000004-partial",
                                       "file:Brimvale-Demo-00000000009-complete"),
                         null),
            Arguments.of(Arrays.asList("Brimvale-Demo-abc-complete"),
                         "Brimvale-Demo-abc-complete"),
            // Versions past 2^31 stay apart; a link under a newer name is never taken.
            Arguments.of(Arrays.asList("Brimvale-Demo-02147483647-complete",
                                       "Brimvale-Demo-02148000000-complete",
                                       "link:Brimvale-Demo-09999999999-complete"),
                         "Brimvale-Demo-02148000000-complete"),
            Arguments.of(Collections.emptyList(), null));
    }

    /** Folder names ("file:" makes a plain file, "link:" a link to a folder elsewhere) and the
     *  folder picked for the App "Demo". */
    @ParameterizedTest
    @MethodSource("folders")
    void picksTheNewestAppFolder(List<String> entries, String expected) throws IOException {
        for (String entry : entries) {
            if (entry.startsWith("file:"))
                Files.write(master.resolve(entry.substring(5)), new byte[0]);
            else if (entry.startsWith("link:"))
                Files.createSymbolicLink(master.resolve(entry.substring(5)),
                                         Files.createTempDirectory("elsewhere"));
            else
                Files.createDirectories(master.resolve(entry));
        }
        Path picked = DefaultGu.newestVersionFolder(master, "Demo");
        if (expected == null)
            assertNull(picked);
        else
            assertEquals(master.resolve(expected), picked);
    }

    static Stream<Arguments> arguments() {
        List<String> xy = Arrays.asList("x", "y");
        List<String> old = Arrays.asList("@launch-properties", "x");
        return Stream.of(
            Arguments.of(Arrays.asList("P", "11", "user"), Arrays.asList("11"), xy, null,
                         Arrays.asList("x", "y", "user")),
            Arguments.of(Arrays.asList("P", "user"), Arrays.asList("11"), xy, null,
                         Arrays.asList("x", "y", "user")),
            Arguments.of(Arrays.asList("P"), Collections.emptyList(), xy, null,
                         Arrays.asList("x", "y")),
            Arguments.of(Arrays.asList("P", "a", "b"), Collections.emptyList(), xy, null,
                         Arrays.asList("x", "y", "a", "b")),
            // The wrapper's switches, in any case and anywhere, are not the App's.
            Arguments.of(Arrays.asList("P", "/s", "a", "/REPAIR", "/Reinstall", "b"),
                         Collections.emptyList(), xy, null, Arrays.asList("x", "y", "a", "b")),
            // A wrapper whose silent switch is another word: /S is then the user's.
            Arguments.of(Arrays.asList("P", "/quiet", "/S"), Collections.emptyList(), xy,
                         "/QUIET", Arrays.asList("x", "y", "/S")),
            // The old form: the App asked for the path as its first argument.
            Arguments.of(Arrays.asList("P", "11", "a"), Arrays.asList("11"), old, null,
                         Arrays.asList("P", "x", "a")));
    }

    /** GU arguments, the GU launch file's extra arguments, the App launch file's, the silent
     *  switch the launch properties name, and what the App gets. */
    @ParameterizedTest
    @MethodSource("arguments")
    void theAppGetsItsArgumentsAndTheUsersLessTheWrappersSwitches(
            List<String> args, List<String> guExtra, List<String> appExtra, String silent,
            List<String> expected) {
        LaunchFile app = new LaunchFile().extraArguments(appExtra);
        assertEquals(expected, Arrays.asList(DefaultGu.appArguments(
            args.toArray(new String[0]), app, guExtra, DefaultGu.wrapperSwitches(silent))));
    }

    /** The log's own timestamp reads as the date-time library writes the same instant. */
    @Test
    void timestampsAreIsoUtcWithMilliseconds() {
        java.time.format.DateTimeFormatter iso = java.time.format.DateTimeFormatter
            .ofPattern("uuuu-MM-dd'T'HH:mm:ss.SSS'Z'").withZone(java.time.ZoneOffset.UTC);
        java.util.Random random = new java.util.Random(7);
        List<Long> instants = new java.util.ArrayList<>(Arrays.asList(
            0L, -1L, 951782400000L /* 2000-02-29 */, 1798000000123L, 253402300799999L,
            4107542400000L /* 2100-03-01 */));
        for (int i = 0; i < 2000; i++)
            instants.add((long) (random.nextDouble() * 253402300799999L));
        for (long millis : instants)
            assertEquals(iso.format(java.time.Instant.ofEpochMilli(millis)),
                         DefaultGu.timestamp(millis), Long.toString(millis));
    }

    /** Loaded from a folder of its own by the App's loader in the test below. */
    public static final class Sample {}

    /** The App's classes are granted what a plain URLClassLoader grants for the same code source
     *  (read access to their folder), worked out only when asked and read-only as the plain
     *  ones are. */
    @Test
    void theAppsLoaderGrantsWhatAUrlClassLoaderGrantsWhenAsked() throws Exception {
        String name = Sample.class.getName();
        Path file = master.resolve("app").resolve(name.replace('.', '/') + ".class");
        Files.createDirectories(file.getParent());
        try (java.io.InputStream in =
                 Sample.class.getResourceAsStream("DefaultGuTest$Sample.class")) {
            Files.copy(in, file);
        }
        List<Path> classPath = Collections.singletonList(master.resolve("app"));
        try (java.net.URLClassLoader ours = DefaultGu.loader(classPath);
             java.net.URLClassLoader plain = new java.net.URLClassLoader(
                 new java.net.URL[] {master.resolve("app").toUri().toURL()},
                 ClassLoader.getSystemClassLoader().getParent())) {
            Class<?> loaded = Class.forName(name, false, ours);
            assertSame(ours, loaded.getClassLoader());
            java.security.PermissionCollection granted =
                loaded.getProtectionDomain().getPermissions();
            assertFalse(((AppClassLoader.DeferredPermissions) granted).resolved(),
                        "worked out before anything asked");

            java.security.PermissionCollection expected =
                Class.forName(name, false, plain).getProtectionDomain().getPermissions();
            List<java.security.Permission> listed = Collections.list(expected.elements());
            assertFalse(listed.isEmpty());
            for (java.security.Permission p : listed)
                assertTrue(granted.implies(p), p.toString());
            assertEquals(listed.toString(), Collections.list(granted.elements()).toString());
            assertTrue(granted.implies(new java.io.FilePermission(
                file.toString(), "read")));
            assertFalse(granted.implies(new java.io.FilePermission(
                master.resolve("elsewhere").toString(), "read")));
            assertTrue(granted.isReadOnly());
            assertThrows(SecurityException.class,
                () -> granted.add(new java.io.FilePermission("/x", "read")));
        }
    }
}
