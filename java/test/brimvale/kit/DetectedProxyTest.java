package brimvale.kit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;

import java.io.IOException;
import java.net.InetSocketAddress;
import java.net.Proxy;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Collections;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class DetectedProxyTest {
    @TempDir
    Path dir;

    static String describe(List<Proxy> proxies) {
        assertEquals(1, proxies.size());
        Proxy p = proxies.get(0);
        if (p.type() == Proxy.Type.DIRECT)
            return "DIRECT";
        InetSocketAddress a = (InetSocketAddress) p.address();
        return p.type() + " " + a.getHostString() + ":" + a.getPort();
    }

    static Stream<Arguments> cases() {
        return Stream.of(
            Arguments.of("one plain entry", "proxy.lan:8080", "http://example.com/x",
                         "HTTP proxy.lan:8080"),
            Arguments.of("plain entry serves https too", "proxy.lan:8080", "https://example.com",
                         "HTTP proxy.lan:8080"),
            Arguments.of("http:// prefix", "http://user:pw@p.lan:3128/", "http://example.com",
                         "HTTP p.lan:3128"),
            Arguments.of("scheme entries: https", "http=h1:1;https=h2:2", "https://example.com",
                         "HTTP h2:2"),
            Arguments.of("scheme entries: http", "HTTP=h1:1;https=h2:2", "http://example.com",
                         "HTTP h1:1"),
            Arguments.of("a scheme's entry wins over a plain one", "p:1;https=h2:2",
                         "https://example.com", "HTTP h2:2"),
            Arguments.of("scheme without entry and no plain entry", "http=h1:1", "ftp://e.com",
                         "DIRECT"),
            Arguments.of("blank-separated, plain entry after a scheme entry", "ftp=f:21  p:80",
                         "https://example.com", "HTTP p:80"),
            Arguments.of("entry without port means 80", "p.lan", "http://example.com",
                         "HTTP p.lan:80"),
            Arguments.of("socks entries are not HTTP proxies", "socks=s:1080", "http://e.com",
                         "DIRECT"),
            Arguments.of("socks URL entries are skipped", "socks5://s:1080 p:8", "http://e.com",
                         "HTTP p:8"),
            Arguments.of("wildcard bypass", "p:1\r\n*.corp.test;10.*", "http://a.CORP.test/",
                         "DIRECT"),
            Arguments.of("wildcard bypass of an address", "p:1\r\n*.corp.test;10.*",
                         "http://10.1.2.3/", "DIRECT"),
            Arguments.of("host outside the bypass list", "p:1\r\n*.corp.test;10.*",
                         "http://corp.test.example.com/", "HTTP p:1"),
            Arguments.of("<local>: a host without a dot", "p:1\r\n<local>", "http://intranet/",
                         "DIRECT"),
            Arguments.of("<local> leaves dotted hosts", "p:1\r\n<local>", "http://a.example/",
                         "HTTP p:1"),
            Arguments.of("exact host bypass", "p:1\r\nexample.com", "http://example.com:81/",
                         "DIRECT"),
            Arguments.of("empty bypass list", "p:1\r\n", "http://intranet/", "HTTP p:1"),
            Arguments.of("empty file", "", "http://example.com", "DIRECT"),
            Arguments.of("no proxy list, only a bypass list", "\r\n<local>", "http://e.com",
                         "DIRECT"),
            Arguments.of("separators alone", "; ;\t", "http://e.com", "DIRECT"),
            Arguments.of("trailing and doubled separators", ";p:1;;", "http://e.com",
                         "HTTP p:1"),
            Arguments.of("a Windows list of every kind", "http=h:80;https=h:443;ftp=f:21;socks=s:1",
                         "https://e.com", "HTTP h:443"),
            Arguments.of("lowest and highest port", "http=p:1;https=q:65535", "https://e.com",
                         "HTTP q:65535"),
            Arguments.of("https:// prefix", "https://p:443", "http://e.com", "HTTP p:443"),
            Arguments.of("IPv6 proxy", "[::1]:3128", "http://e.com", "HTTP ::1:3128"),
            Arguments.of("IPv6 proxy URL without port means 80", "http://[fe80::1]/",
                         "http://e.com", "HTTP fe80::1:80"),
            Arguments.of("socks URL without port", "socks5h://s", "http://e.com", "DIRECT"));
    }

    /** What the launcher cannot have written, and the text after the file's path. */
    static Stream<Arguments> refused() {
        return Stream.of(
            Arguments.of("p:abc",
                         ": the proxy entry 'p:abc' has port 'abc', which is not a number"),
            Arguments.of("p:+80",
                         ": the proxy entry 'p:+80' has port '+80', which is not a number"),
            Arguments.of("p:0", ": the proxy entry 'p:0' has port 0, outside 1 to 65535"),
            Arguments.of("https=h:65536",
                         ": the proxy entry 'https=h:65536' has port 65536, outside 1 to 65535"),
            Arguments.of("p:99999999999999999999", ": the proxy entry 'p:99999999999999999999' "
                         + "has port 99999999999999999999, outside 1 to 65535"),
            Arguments.of("p:", ": the proxy entry 'p:' has an empty port after ':'"),
            Arguments.of(":8080", ": the proxy entry ':8080' has no host"),
            Arguments.of("https=", ": the proxy entry 'https=' has no host"),
            Arguments.of("http://user@:3128/",
                         ": the proxy entry 'http://user@:3128/' has no host"),
            Arguments.of("=p:1", ": the proxy entry '=p:1' has no scheme before '='"),
            Arguments.of("://p:1", ": the proxy entry '://p:1' has no scheme before '://'"),
            Arguments.of("[::1:3128", ": the proxy entry '[::1:3128' has no ']' after its IPv6 "
                         + "address"),
            Arguments.of("[::1]3128",
                         ": the proxy entry '[::1]3128' has '3128' after its IPv6 address"),
            // Kinds the selector never uses are checked as well.
            Arguments.of("p:1;socks=s:x",
                         ": the proxy entry 'socks=s:x' has port 'x', which is not a number"),
            Arguments.of("p:1 q:abc\r\n<local>",
                         ": the proxy entry 'q:abc' has port 'abc', which is not a number"),
            Arguments.of("p:8\u000180", ": the proxy entry 'p:8\\x0180' has port '8\\x0180', "
                         + "which is not a number"),
            Arguments.of("p:1\0", " holds a NUL byte at offset 3"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refused")
    void refusesWhatTheLauncherCannotHaveWritten(String file, String message) throws IOException {
        Path path = dir.resolve("DetectedProxy");
        Files.write(path, file.getBytes(StandardCharsets.ISO_8859_1));
        MalformedFileException e =
            assertThrows(MalformedFileException.class, () -> DetectedProxy.read(path));
        assertEquals(path + message, e.getMessage());
    }

    @Test
    void fileOfMoreThan64KiBIsRefused() throws IOException {
        Path path = dir.resolve("DetectedProxy");
        String full = "p:1\r\n" + Bytes.repeat('a', 64 * 1024 - 5);
        Files.write(path, full.getBytes(StandardCharsets.ISO_8859_1));
        assertEquals("HTTP p:1",
                     describe(DetectedProxy.read(path).select(URI.create("http://e.com"))));
        Files.write(path, (full + "a").getBytes(StandardCharsets.ISO_8859_1));
        MalformedFileException e =
            assertThrows(MalformedFileException.class, () -> DetectedProxy.read(path));
        assertEquals(path + " is longer than 65536 bytes", e.getMessage());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void selectsAsTheFileSays(String what, String file, String uri, String expected)
        throws IOException {
        Path path = dir.resolve("DetectedProxy");
        Files.write(path, file.getBytes(StandardCharsets.ISO_8859_1));
        assertEquals(expected, describe(DetectedProxy.read(path).select(URI.create(uri))));
    }

    @Test
    void wildcardsMatchAnyRunAndNeverBacktrack() {
        String[][] cases = {
            // pattern, host, "1" when it matches
            {"*.corp.test", "a.corp.test", "1"},
            {"*.corp.test", "corp.test", ""},
            {"10.*", "10.0.0.1", "1"},
            {"*", "", "1"},
            {"a*b*c", "abc", "1"},
            {"a*b*c", "axxbyyc", "1"},
            {"a*b*c", "acb", ""},
            {"a*ab", "aab", "1"},    // the star takes nothing
            {"*ab*ab*", "abab", "1"},
            {"*ab*ab*", "aba", ""},
            {"ab*ba", "aba", ""},    // first and last may not share the middle 'b'
            {"**x**", "yxy", "1"},
        };
        for (String[] c : cases)
            assertEquals(!c[2].isEmpty(),
                         DetectedProxy.wildcardMatches(c[0].split("\\*", -1), c[1]),
                         c[0] + " ~ " + c[1]);
        // What took a backtracking matcher minutes: many stars and a last piece that never comes.
        String stars = String.join("*", Collections.nCopies(40, "a")) + "*b";
        String host = Bytes.repeat('a', 5000);
        assertFalse(assertTimeoutPreemptively(Duration.ofSeconds(10),
                                              () -> DetectedProxy.wildcardMatches(
                                                  ("*" + stars).split("\\*", -1), host)));
    }

    @Test
    void noFileMeansNoProxy() throws IOException {
        DetectedProxy none = DetectedProxy.forMasterFolder(dir);
        assertFalse(none.hasProxies());
        assertEquals("DIRECT", describe(none.select(URI.create("http://example.com"))));

        Path shared = dir.resolve("BVAppsSharedConfig");
        Files.createDirectories(shared);
        Files.write(shared.resolve("DetectedProxy"), "p:9".getBytes(StandardCharsets.US_ASCII));
        assertEquals("HTTP p:9", describe(DetectedProxy.forMasterFolder(dir)
                                              .select(URI.create("http://example.com"))));
    }
}
