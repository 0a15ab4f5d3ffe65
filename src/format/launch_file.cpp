#include "launch_file.h"

#include "text.h"

namespace {

// Where the fields come from: an open file or bytes in memory, read one byte at a time.
struct FileSource {
    FILE* file;
    int next() { return fgetc(file); }
};

struct BytesSource {
    const std::string& bytes;
    size_t at = 0;
    int next() { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : EOF; }
};

// Fields strictly in order, with the launcher's field rule: a field stops at its NUL or at the
// end of the input; at `size` - 1 bytes it is cut and its rest stays unread.
template <typename Source>
struct Fields {
    Source& source;
    LaunchFileContents& contents;
    bool ended = false;

    std::string text(const char* label, int size) {
        std::string text;
        for (;;) {
            int c = source.next();
            if (c == EOF) {
                ended = true;
                contents.endedEarly = true;
                return text;
            }
            if (c == '\0')
                return text;
            text.push_back(static_cast<char>(c));
            if (static_cast<int>(text.size()) == size - 1) {
                contents.cuts.push_back(LaunchFieldCut{label, size, text});
                return text;
            }
        }
    }
    int32_t number(const char* label) {
        return LeadingNumber(text(label, kLaunchNumberMax).c_str());
    }
    void list(int32_t count, const char* label, std::vector<std::string>& entries) {
        for (int32_t i = 0; i < count && !ended; ++i)
            entries.push_back(text(label, kLaunchTextMax));
    }
};

template <typename Source>
void Parse(Source& source, LaunchFileContents* contents) {
    LaunchFileContents& c = *contents;
    c = LaunchFileContents();
    Fields<Source> f{source, c};
    c.version = f.number("LaunchFile VER");
    c.mainClass = f.text("Class", kLaunchTextMax);
    f.text("Class OnUpdate", kLaunchTextMax);
    c.appName = f.text("App Name", kLaunchTextMax);
    f.text("OS ICNS", kLaunchTextMax);
    f.number("URL Required");
    c.jvmMem = f.number("jvmMem (old)");
    c.jvmStack = f.number("jvmStack (old)");
    c.classPathCount = f.number("Classpath Count");
    f.list(c.classPathCount, "Classpath Entry", c.classPath);
    c.extraArgumentCount = f.number("Extra Args Count");
    f.list(c.extraArgumentCount, "Extra Args Entry", c.extraArguments);
    if (c.version >= 3)
        c.compatibilityClass = f.text("Main Class JRECompatibility", kLaunchTextMax);
    if (c.version >= 4) {
        f.text("Main Class PostInstall", kLaunchTextMax);
        f.text("Main Class PreUninstall", kLaunchTextMax);
    }
    if (c.version >= 5) {
        c.appJvmOptionCount = f.number("App JVM Option Count");
        f.list(c.appJvmOptionCount, "App JVM Option Entry", c.appJvmOptions);
    }
    if (c.version >= 6)
        f.number("Must Fork");
}

// Appends one text field; false with `error` when the reader would not give it back.
bool Put(std::string& out, const char* label, const std::string& text, int size,
         std::string* error) {
    if (text.find('\0') != std::string::npos) {
        *error = std::string(label) + " holds a NUL byte, which would end it early";
        return false;
    }
    // The reader cuts a field when it reaches size - 1 bytes and takes its NUL for the next field.
    if (text.size() >= static_cast<size_t>(size - 1)) {
        *error = std::string(label) + " is " + std::to_string(text.size()) +
                 " bytes long; at most " + std::to_string(size - 2) + " are read back whole";
        return false;
    }
    out.append(text).push_back('\0');
    return true;
}

void PutNumber(std::string& out, long long number) {
    out.append(std::to_string(number)).push_back('\0');
}

// The count (a size_t's decimal text always fits its 40 bytes), then the entries.
bool PutList(std::string& out, const char* label, const std::vector<std::string>& entries,
             std::string* error) {
    PutNumber(out, static_cast<long long>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        if (!Put(out, (std::string(label) + " " + std::to_string(i + 1)).c_str(), entries[i],
                 kLaunchTextMax, error))
            return false;
    return true;
}

}  // namespace

void ParseLaunchFile(FILE* file, LaunchFileContents* contents) {
    FileSource source{file};
    Parse(source, contents);
}

size_t ParseLaunchFileBytes(const std::string& bytes, LaunchFileContents* contents) {
    BytesSource source{bytes};
    Parse(source, contents);
    return source.at;
}

bool WriteLaunchFile(const LaunchFileContents& c, std::string* bytes, std::string* error) {
    const int32_t v = c.version;
    if (v < kLaunchFileOldestVersion || v > kLaunchFileNewestVersion) {
        *error = "format version " + std::to_string(v) + " is not one of " +
                 std::to_string(kLaunchFileOldestVersion) + " to " +
                 std::to_string(kLaunchFileNewestVersion);
        return false;
    }
    if (c.jvmMem < 0 || c.jvmStack < 0) {
        *error =
            std::string(c.jvmMem < 0 ? "the maximum heap" : "the initial heap") + " is negative";
        return false;
    }
    if (v < 3 && !c.compatibilityClass.empty()) {
        *error = "format version " + std::to_string(v) + " has no compatibility class (3 or later)";
        return false;
    }
    if (v < 5 && !c.appJvmOptions.empty()) {
        *error = "format version " + std::to_string(v) + " has no JVM options (5 or later)";
        return false;
    }
    // The launcher's argument list starts with the launch-properties file.
    if (c.extraArguments.size() > kMaxLaunchAppArguments - 1) {
        *error = std::to_string(c.extraArguments.size()) + " extra arguments; the launcher takes " +
                 std::to_string(kMaxLaunchAppArguments - 1);
        return false;
    }
    if (c.classPath.size() > kMaxLaunchClassPathEntries) {
        *error = std::to_string(c.classPath.size()) + " class path entries; the kit's GU reads " +
                 std::to_string(kMaxLaunchClassPathEntries);
        return false;
    }
    const size_t heapOptions = (c.jvmMem > 0 ? 1 : 0) + (c.jvmStack > 0 ? 1 : 0);
    if (c.appJvmOptions.size() + heapOptions > kMaxLaunchJvmOptions) {
        *error = std::to_string(c.appJvmOptions.size()) + " JVM options; the launcher takes " +
                 std::to_string(kMaxLaunchJvmOptions - heapOptions) +
                 (heapOptions ? " beside the heap options" : "");
        return false;
    }

    std::string out;
    PutNumber(out, v);
    if (!Put(out, "the main class", c.mainClass, kLaunchTextMax, error))
        return false;
    out.push_back('\0');  // Class OnUpdate
    if (!Put(out, "the app name", c.appName, kLaunchTextMax, error))
        return false;
    out.push_back('\0');  // OS ICNS
    PutNumber(out, 0);    // URL Required
    PutNumber(out, c.jvmMem);
    PutNumber(out, c.jvmStack);
    if (!PutList(out, "class path entry", c.classPath, error) ||
        !PutList(out, "extra argument", c.extraArguments, error))
        return false;
    if (v >= 3 && !Put(out, "the compatibility class", c.compatibilityClass, kLaunchTextMax, error))
        return false;
    if (v >= 4)
        out.append(2, '\0');  // PostInstall and PreUninstall classes
    if (v >= 5 && !PutList(out, "JVM option", c.appJvmOptions, error))
        return false;
    if (v >= 6)
        PutNumber(out, 0);  // Must Fork
    *bytes = std::move(out);
    return true;
}
