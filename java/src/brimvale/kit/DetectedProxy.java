package brimvale.kit;

import java.io.IOException;
import java.net.InetSocketAddress;
import java.net.Proxy;
import java.net.ProxySelector;
import java.net.SocketAddress;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * The proxy the launcher's downloads worked with, as it saves it for the Java side in
 * {@code <master>/BVAppsSharedConfig/DetectedProxy}: the proxy list, then (only when there is a
 * bypass list) CR LF and the bypass list; 8-bit text, no line break at the end. No file means the
 * downloads went direct.
 *
 * <p>The proxy list has the Windows form: entries separated by ';' or blanks, each
 * {@code host[:port]} (an IPv6 host in brackets; port 80 when none is given),
 * {@code scheme=host[:port]}, or either with a URL prefix such as {@code http://}. A request
 * uses the entry for its URI's scheme, else the first entry without a scheme, else none. The
 * bypass list holds ';'-separated host patterns with '*' wildcards, and {@code <local>} for host
 * names without a dot. Only HTTP proxies are served; entries of other proxy kinds
 * ({@code socks=...}, {@code socks5://...}) are not used.
 */
public final class DetectedProxy extends ProxySelector {
    public static final String FILE_NAME = "DetectedProxy";
    static final long MAX_FILE_BYTES = 64 * 1024;

    private final Map<String, String> byScheme = new LinkedHashMap<>();
    private final String plain;
    private final boolean bypassLocal;
    /** Each bypass pattern cut at its '*'s, in lower case. */
    private final List<String[]> bypassPatterns = new ArrayList<>();

    /** A selector for the given proxy list and bypass list (null: none). */
    public DetectedProxy(String proxyList, String bypassList) {
        String firstPlain = null;
        for (String entry : split(proxyList == null ? "" : proxyList, "[;\\s]+")) {
            int equals = entry.indexOf('=');
            if (equals < 0) {
                if (firstPlain == null && address(entry) != null)
                    firstPlain = entry;
            } else {
                String scheme = entry.substring(0, equals).toLowerCase(Locale.ROOT);
                if (!byScheme.containsKey(scheme))
                    byScheme.put(scheme, entry.substring(equals + 1));
            }
        }
        plain = firstPlain;
        boolean local = false;
        for (String pattern : split(bypassList == null ? "" : bypassList, "[;,\\s]+")) {
            if (pattern.equalsIgnoreCase("<local>"))
                local = true;
            else
                bypassPatterns.add(wildcard(pattern));
        }
        bypassLocal = local;
    }

    /** The selector of a master folder's DetectedProxy file; a missing file gives one that
     *  always answers NO_PROXY. */
    public static DetectedProxy forMasterFolder(Path master) throws IOException {
        return read(master.resolve("BVAppsSharedConfig").resolve(FILE_NAME));
    }

    /** Reads a DetectedProxy file; a missing file gives a selector without proxies. A file the
     *  launcher cannot have written (a NUL byte, an entry without a host, a port that is not a
     *  number from 1 to 65535) is refused with MalformedFileException. */
    public static DetectedProxy read(Path file) throws IOException {
        byte[] bytes;
        try {
            bytes = KitFiles.read(file, MAX_FILE_BYTES);
        } catch (NoSuchFileException absent) {
            return new DetectedProxy(null, null);
        }
        // 8-bit text: host names and patterns are ASCII, and Latin-1 keeps any other byte as is.
        String text = new String(bytes, StandardCharsets.ISO_8859_1);
        // The launcher writes the lists it was given as C strings: a NUL cannot be one of theirs.
        int nul = text.indexOf('\0');
        if (nul >= 0)
            throw new MalformedFileException(file + " holds a NUL byte at offset " + nul);
        int lineBreak = text.indexOf("\r\n");
        String proxyList = lineBreak < 0 ? text : text.substring(0, lineBreak);
        // Every entry is checked, also those of kinds the selector does not use: a broken one
        // means the file is not what the launcher saved.
        for (String entry : split(proxyList, "[;\\s]+")) {
            try {
                int equals = entry.indexOf('=');
                if (equals == 0)
                    throw new IllegalArgumentException("has no scheme before '='");
                Parsed.of(equals < 0 ? entry : entry.substring(equals + 1));
            } catch (IllegalArgumentException bad) {
                throw new MalformedFileException(file + ": the proxy entry '"
                                                 + KitFiles.printable(KitFiles.shorten(entry)) + "' "
                                                 + bad.getMessage());
            }
        }
        return new DetectedProxy(proxyList, lineBreak < 0 ? null : text.substring(lineBreak + 2));
    }

    /** True when the file named any usable proxy. */
    public boolean hasProxies() {
        return plain != null || !byScheme.isEmpty();
    }

    @Override
    public List<Proxy> select(URI uri) {
        if (uri == null)
            throw new IllegalArgumentException("URI is null");
        String scheme = uri.getScheme() == null ? "" : uri.getScheme().toLowerCase(Locale.ROOT);
        String entry = byScheme.containsKey(scheme) ? byScheme.get(scheme) : plain;
        InetSocketAddress address = entry == null ? null : address(entry);
        if (address == null || bypassed(uri.getHost()))
            return Collections.singletonList(Proxy.NO_PROXY);
        return Collections.singletonList(new Proxy(Proxy.Type.HTTP, address));
    }

    @Override
    public void connectFailed(URI uri, SocketAddress address, IOException failure) {
        // One proxy per request, nothing to fall back on: the caller sees the failure.
    }

    boolean bypassed(String host) {
        if (host == null)
            return false;
        if (host.startsWith("[") && host.endsWith("]"))
            host = host.substring(1, host.length() - 1);
        if (bypassLocal && host.indexOf('.') < 0 && host.indexOf(':') < 0)
            return true;
        String lower = host.toLowerCase(Locale.ROOT);
        for (String[] pieces : bypassPatterns)
            if (wildcardMatches(pieces, lower))
                return true;
        return false;
    }

    /** host:port of an entry with or without an http:// prefix (credentials and path dropped);
     *  null for another proxy kind or an entry without a usable address. */
    static InetSocketAddress address(String entry) {
        try {
            Parsed parsed = Parsed.of(entry);
            return parsed.kind.equals("http") || parsed.kind.equals("https") ? parsed.address
                                                                              : null;
        } catch (IllegalArgumentException unusable) {
            return null;
        }
    }

    /** One proxy entry without its "scheme=": its proxy kind and address. */
    private static final class Parsed {
        final String kind;  // the URL scheme in lower case, "http" without one
        final InetSocketAddress address;

        private Parsed(String kind, InetSocketAddress address) {
            this.kind = kind;
            this.address = address;
        }

        /**
         * Parses "[scheme://][credentials@]host[:port][/path]", the host possibly an IPv6 address
         * in brackets, the port 80 when none is given (as in a Windows list).
         *
         * @throws IllegalArgumentException saying what the entry lacks, as "has no host"
         */
        static Parsed of(String entry) {
            String kind = "http";
            String rest = entry;
            int schemeEnd = rest.indexOf("://");
            if (schemeEnd == 0)
                throw new IllegalArgumentException("has no scheme before '://'");
            if (schemeEnd > 0) {
                kind = rest.substring(0, schemeEnd).toLowerCase(Locale.ROOT);
                rest = rest.substring(schemeEnd + 3);
            }
            int slash = rest.indexOf('/');
            if (slash >= 0)
                rest = rest.substring(0, slash);
            int at = rest.lastIndexOf('@');
            if (at >= 0)
                rest = rest.substring(at + 1);
            String host;
            String port = null;
            if (rest.startsWith("[")) {
                int close = rest.indexOf(']');
                if (close < 0)
                    throw new IllegalArgumentException("has no ']' after its IPv6 address");
                host = rest.substring(1, close);
                String after = rest.substring(close + 1);
                if (!after.isEmpty() && !after.startsWith(":"))
                    throw new IllegalArgumentException("has '" + KitFiles.printable(after)
                                                       + "' after its IPv6 address");
                if (!after.isEmpty())
                    port = after.substring(1);
            } else {
                int colon = rest.lastIndexOf(':');
                host = colon < 0 ? rest : rest.substring(0, colon);
                if (colon >= 0)
                    port = rest.substring(colon + 1);
            }
            if (host.isEmpty())
                throw new IllegalArgumentException("has no host");
            return new Parsed(kind, InetSocketAddress.createUnresolved(host, portNumber(port)));
        }
    }

    /** The number of a port text (null: none given, so 80), which must be 1 to 65535. */
    private static int portNumber(String text) {
        if (text == null)
            return 80;
        if (text.isEmpty())
            throw new IllegalArgumentException("has an empty port after ':'");
        long value = 0;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c < '0' || c > '9')
                throw new IllegalArgumentException("has port '"
                    + KitFiles.printable(KitFiles.shorten(text)) + "', which is not a number");
            value = Math.min(value * 10 + (c - '0'), 1L << 32);  // bounded: stays out of range
        }
        if (value < 1 || value > 65535)
            throw new IllegalArgumentException("has port " + KitFiles.shorten(text)
                                               + ", outside 1 to 65535");
        return (int) value;
    }

    private static String[] wildcard(String pattern) {
        return pattern.toLowerCase(Locale.ROOT).split("\\*", -1);
    }

    /**
     * Whether {@code host} matches the pattern cut into {@code pieces} at its '*'s, each star any
     * run of characters: the first piece begins the host, the last ends it, and each piece
     * between is taken at its first place after the one before. Taking the first place never
     * loses a match, so the time grows with the host's length times the pattern's and no
     * pattern can make it backtrack.
     */
    static boolean wildcardMatches(String[] pieces, String host) {
        if (pieces.length == 1)
            return pieces[0].equals(host);
        String first = pieces[0], last = pieces[pieces.length - 1];
        if (first.length() + last.length() > host.length() || !host.startsWith(first)
                || !host.endsWith(last))
            return false;
        int at = first.length();
        int end = host.length() - last.length();
        for (int i = 1; i < pieces.length - 1; i++) {
            int found = host.indexOf(pieces[i], at);
            if (found < 0 || found + pieces[i].length() > end)
                return false;
            at = found + pieces[i].length();
        }
        return true;
    }

    private static List<String> split(String text, String separators) {
        List<String> parts = new ArrayList<>();
        for (String part : text.split(separators))
            if (!part.isEmpty())
                parts.add(part);
        return parts;
    }
}
