package brimvale.kit;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class UtilsLibraryTest {
    @TempDir
    Path dir;

    /**
     * One table in a fixed order: once a library with the export is loaded, the JVM finds the
     * export for every later call, so the cases without one come first.
     */
    @Test
    void versionOfTheFoldersLibrary() throws IOException {
        Path garbage = dir.resolve("garbage");
        Files.createDirectories(garbage);
        Files.write(garbage.resolve(UtilsLibrary.fileName()), new byte[] {'n', 'o', 't'});
        Object[][] cases = {
            {"no library", dir.resolve("empty").toFile(), null},
            {"not a library", garbage.toFile(), null},
            {"a library without the export",
             new File(System.getProperty("kit.test.plainLibrary")), null},
            {"the shipped library", new File(System.getProperty("kit.test.utils")),
             System.getProperty("kit.test.utilsVersion")},
        };
        for (Object[] c : cases)
            assertEquals(c[2], UtilsLibrary.version((File) c[1]), (String) c[0]);
        assertEquals("bvutils_linux64.so", UtilsLibrary.fileName());
    }
}
