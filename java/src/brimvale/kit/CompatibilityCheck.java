package brimvale.kit;

/**
 * A runtime-compatibility class: the launcher runs it with a candidate system runtime and adopts
 * that runtime when it exits with status 72. It accepts a runtime whose Java feature version is
 * at least the minimum given as its argument ("11", "17", "1.8" for 8).
 *
 * <p>Started by the launcher it gets the launch-properties path first, then the launch file's
 * extra arguments (put the minimum there), then the user's arguments, which it ignores:
 * {@code CompatibilityCheck <launch-properties> <minimum> ...}. By hand: {@code
 * CompatibilityCheck <minimum>}.
 */
public final class CompatibilityCheck {
    public static final int ACCEPTED = 72;
    public static final int REJECTED = 1;
    public static final int BAD_ARGUMENT = 2;

    private CompatibilityCheck() {}

    public static void main(String[] args) {
        String[] own = LaunchProperties.programArguments(args);
        if (own.length == 0) {
            System.err.println("CompatibilityCheck: no minimum Java version given (e.g. 11); "
                               + "usage: CompatibilityCheck [<launch-properties>] <minimum>");
            System.exit(BAD_ARGUMENT);
        }
        int status;
        try {
            status = status(own[0], runningFeature());
        } catch (IllegalArgumentException e) {
            System.err.println("CompatibilityCheck: " + e.getMessage());
            status = BAD_ARGUMENT;
        }
        System.exit(status);
    }

    /** ACCEPTED when `runtimeFeature` is at least the minimum, else REJECTED. */
    static int status(String minimum, int runtimeFeature) {
        int wanted = feature(minimum);
        if (wanted < 1)
            throw new IllegalArgumentException("'" + minimum + "' is no Java version");
        return runtimeFeature >= wanted ? ACCEPTED : REJECTED;
    }

    /** The feature version of this JVM from java.version ("1.8.0_392" on 8, "17.0.2" or "21-ea"
     *  from 9 on); 0 when it cannot be read. */
    static int runningFeature() {
        return featureOrZero(System.getProperty("java.version"));
    }

    /** "1.8", "1.8.0_392" give 8; "11", "17.0.2", "21-ea" give 11, 17, 21. */
    static int feature(String version) {
        if (version == null)
            throw new IllegalArgumentException("no Java version given");
        String[] parts = version.trim().split("[.\\-_+]", -1);
        int first = number(parts[0], version);
        if (first == 1 && parts.length > 1)
            return number(parts[1], version);
        return first;
    }

    private static int featureOrZero(String version) {
        try {
            return feature(version);
        } catch (IllegalArgumentException e) {
            return 0;
        }
    }

    private static int number(String part, String version) {
        if (part.isEmpty() || part.length() > 4)
            throw new IllegalArgumentException("'" + version + "' is no Java version");
        for (int i = 0; i < part.length(); i++)
            if (part.charAt(i) < '0' || part.charAt(i) > '9')
                throw new IllegalArgumentException("'" + version + "' is no Java version");
        return Integer.parseInt(part);
    }
}
