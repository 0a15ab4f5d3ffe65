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
import java.util.regex.Pattern;

/**
 * The proxy the launcher's downloads worked with, as it saves it for the Java side in
 * {@code <master>/BVAppsSharedConfig/DetectedProxy}: the proxy list, then (only when there is a
 * bypass list) CR LF and the bypass list; 8-bit text, no line break at the end. No file means the
 * downloads went direct.
 *
 * <p>The proxy list has the Windows form: entries separated by ';' or blanks, each
 * {@code host:port}, {@code scheme=host:port}, or either with an {@code http://} prefix. A request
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
    private final List<Pattern> bypassPatterns = new ArrayList<>();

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

    /** Reads a DetectedProxy file; a missing file gives a selector without proxies. */
    public static DetectedProxy read(Path file) throws IOException {
        byte[] bytes;
        try {
            bytes = KitFiles.read(file, MAX_FILE_BYTES);
        } catch (NoSuchFileException absent) {
            return new DetectedProxy(null, null);
        }
        // 8-bit text: host names and patterns are ASCII, and Latin-1 keeps any other byte as is.
        String text = new String(bytes, StandardCharsets.ISO_8859_1);
        int lineBreak = text.indexOf("\r\n");
        if (lineBreak < 0)
            return new DetectedProxy(text, null);
        return new DetectedProxy(text.substring(0, lineBreak), text.substring(lineBreak + 2));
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
        for (Pattern p : bypassPatterns)
            if (p.matcher(host).matches())
                return true;
        return false;
    }

    /** host:port of an entry with or without an http:// prefix (credentials and path dropped);
     *  null for another proxy kind or an entry without a usable port. */
    static InetSocketAddress address(String entry) {
        String rest = entry;
        int schemeEnd = rest.indexOf("://");
        if (schemeEnd >= 0) {
            String scheme = rest.substring(0, schemeEnd).toLowerCase(Locale.ROOT);
            if (!scheme.equals("http") && !scheme.equals("https"))
                return null;
            rest = rest.substring(schemeEnd + 3);
        }
        int slash = rest.indexOf('/');
        if (slash >= 0)
            rest = rest.substring(0, slash);
        int at = rest.lastIndexOf('@');
        if (at >= 0)
            rest = rest.substring(at + 1);
        int colon = rest.lastIndexOf(':');
        String host = colon < 0 ? rest : rest.substring(0, colon);
        int port = 80;  // a Windows list entry without a port means port 80
        if (colon >= 0) {
            try {
                port = Integer.parseInt(rest.substring(colon + 1));
            } catch (NumberFormatException e) {
                return null;
            }
        }
        if (host.startsWith("[") && host.endsWith("]"))
            host = host.substring(1, host.length() - 1);
        if (host.isEmpty() || port <= 0 || port > 65535)
            return null;
        return InetSocketAddress.createUnresolved(host, port);
    }

    private static Pattern wildcard(String pattern) {
        StringBuilder regex = new StringBuilder();
        String[] parts = pattern.split("\\*", -1);
        for (int i = 0; i < parts.length; i++) {
            if (i > 0)
                regex.append(".*");
            regex.append(Pattern.quote(parts[i]));
        }
        return Pattern.compile(regex.toString(), Pattern.CASE_INSENSITIVE);
    }

    private static List<String> split(String text, String separators) {
        List<String> parts = new ArrayList<>();
        for (String part : text.split(separators))
            if (!part.isEmpty())
                parts.add(part);
        return parts;
    }
}
