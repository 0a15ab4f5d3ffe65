/*
 * Reads a TOML project file into a Project and checks it against the disk, so that a mistake shows
 * up as one message with its line and key. ReadProjectFile parses the text and hands the tables to
 * ReadApp, ReadGu, ReadRuntime and ReadSigning in that order; the runtimes are checked against the
 * App's name, Java version and update URL, so the App has to be read first. The helpers share a
 * Reader, which keeps the first error, and return false to stop the chain. The jars, the splash
 * and the runtime folders are opened too, not just looked up.
 */
#include "project_file.h"

#include <toml++/toml.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "class_file.h"
#include "name_rules.h"
#include "png_header.h"

namespace fs = std::filesystem;

namespace {

// The largest number that still fits the 11 digits ParseProjectVersion pads to; a larger one would
// make the text longer than the others.
constexpr uint64_t kMaxVersion = 99999999999ULL;  // 11 digits

// Where the reading stands: the file for messages, the folder for paths, and the first error.
struct Reader {
    // The path as the caller gave it, which starts each message made by Fail.
    std::string file;
    // Absolute, so that relative paths in the project do not depend on the current directory.
    fs::path folder;
    // Empty until something fails.
    std::string error;
};

int LineOf(const toml::source_region& source) {
    return source.begin.line > 0 ? static_cast<int>(source.begin.line) : 1;
}

// Returns false in every case, so a check can end with `return Fail(...)`. A typical message is
// "p.toml:4: app.version: missing (it is required)"; with an empty key the middle part is left
// out.
bool Fail(Reader* reader, int line, const std::string& key, const std::string& message) {
    // The first error wins: a caller that fails again on its way out does not replace the more
    // exact message.
    if (reader->error.empty())
        reader->error = reader->file + ":" + std::to_string(line) + ": " +
                        (key.empty() ? std::string() : key + ": ") + message;
    return false;
}

// The dotted name shown in messages: "app" and "name" give "app.name", and an empty prefix, used
// for the root table, gives the key alone.
std::string Join(const std::string& prefix, const std::string& key) {
    return prefix.empty() ? key : prefix + "." + key;
}

// The names carry their article because WrongType puts them straight after "got". The default
// branch serves TOML's date, time and date-time values.
const char* TypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a number with a fraction";
        case toml::node_type::boolean:
            return "a boolean";
        default:
            return "a date or time";
    }
}

// The number of single-character insertions, deletions and replacements that turn `a` into `b`,
// computed with one row instead of a whole matrix. After i rounds row[j] is the distance between
// the first i characters of `a` and the first j of `b`. For "jar" and "jars" the row starts as 0 1
// 2 3 4 and ends as 3 2 1 0 1, so the answer is 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` is the previous row's value at j - 1. It has to be saved before row[j] is
        // overwritten, which is why `above` takes a copy first.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            // The three candidates are a deletion, an insertion and a replacement; the last one
            // costs nothing when the two characters are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A key the table does not know is most likely a typo: name the nearest known key when it is
// close (at most two edits, and fewer than the key's own length).
bool CheckKeys(Reader* reader, const toml::table& table, const std::string& prefix,
               const std::vector<const char*>& known) {
    for (auto&& [key, node] : table) {
        const std::string name(key.str());
        if (std::find_if(known.begin(), known.end(), [&](const char* k) { return name == k; }) !=
            known.end())
            continue;
        std::string message = "unknown key";
        const char* nearest = nullptr;
        // Starting at 3 with a strict comparison admits distances up to 2, and among equally near
        // keys the first one listed is kept. For "jar" in the app table, "jars" is 1 edit away and
        // is suggested.
        size_t best = 3;
        for (const char* k : known) {
            size_t d = EditDistance(name, k);
            // The second condition keeps very short keys from matching anything: a two-letter key
            // is within 2 edits of other two-letter words by replacing both letters.
            if (d < best && d < name.size()) {
                best = d;
                nearest = k;
            }
        }
        if (nearest)
            message += " (did you mean " + Join(prefix, nearest) + "?)";
        (void)node;
        // The loop ends at the first unknown key, so one run reports one typo.
        return Fail(reader, LineOf(key.source()), Join(prefix, name), message);
    }
    return true;
}

// The node of `key`, or nullptr. A missing required key is reported at the table's own line.
const toml::node* Find(Reader* reader, const toml::table& table, const std::string& prefix,
                       const char* key, bool required) {
    const toml::node* node = table.get(key);
    if (!node && required)
        Fail(reader, LineOf(table.source()), Join(prefix, key), "missing (it is required)");
    return node;
}

// Gives messages such as "expected a string, got an integer", at the line of the value itself.
bool WrongType(Reader* reader, const toml::node& node, const std::string& key, const char* wanted) {
    return Fail(reader, LineOf(node.source()), key,
                std::string("expected ") + wanted + ", got " + TypeName(node));
}

// False on an error; true with `out` untouched when an optional key is missing.
// Every text of a project ends up in a NUL-ended field of a wrapper or launch file, which a NUL
// inside it would cut short.
bool NoNul(Reader* reader, const toml::node& node, const std::string& key,
           const std::string& text) {
    if (text.find('\0') == std::string::npos)
        return true;
    return Fail(reader, LineOf(node.source()), key,
                "holds a NUL character (\\u0000), which the launcher's fields cannot carry");
}

// Reads a text and rejects one with a NUL in it. On a missing key or a wrong type `out` keeps what
// the caller put there, so defaults are set before the call; after a NUL error it already holds
// the text.
bool GetString(Reader* reader, const toml::table& table, const std::string& prefix, const char* key,
               bool required, std::string* out) {
    const toml::node* node = Find(reader, table, prefix, key, required);
    // Find has already reported a missing required key, so `!required` is both the result and the
    // signal: false for an error, true for an optional key that was left out.
    if (!node)
        return !required;
    if (!node->is_string())
        return WrongType(reader, *node, Join(prefix, key), "a string");
    *out = node->as_string()->get();
    return NoNul(reader, *node, Join(prefix, key), *out);
}

// Like GetString for a list. One item of another type fails the whole list, with the message at
// that item's own line.
bool GetStrings(Reader* reader, const toml::table& table, const std::string& prefix,
                const char* key, bool required, std::vector<std::string>* out) {
    const toml::node* node = Find(reader, table, prefix, key, required);
    if (!node)
        return !required;
    const toml::array* array = node->as_array();
    if (!array)
        return WrongType(reader, *node, Join(prefix, key), "an array of strings");
    // Cleared only once the key is known to be an array, so a default list survives a missing key
    // and is replaced, not extended, by a given one.
    out->clear();
    for (const toml::node& item : *array) {
        if (!item.is_string())
            return WrongType(reader, item, Join(prefix, key), "an array of strings");
        out->push_back(item.as_string()->get());
        if (!NoNul(reader, item, Join(prefix, key), out->back()))
            return false;
    }
    return true;
}

// There is no `required` parameter: a missing key leaves the caller's default in `out` and counts
// as success.
bool GetBool(Reader* reader, const toml::table& table, const std::string& prefix, const char* key,
             bool* out) {
    const toml::node* node = Find(reader, table, prefix, key, false);
    if (!node)
        return true;
    if (!node->is_boolean())
        return WrongType(reader, *node, Join(prefix, key), "true or false");
    *out = node->as_boolean()->get();
    return true;
}

// Reads a whole number between `low` and `high`, both included. The bounds have to fit an int,
// because the value is narrowed to one at the end.
bool GetInteger(Reader* reader, const toml::table& table, const std::string& prefix,
                const char* key, bool required, int64_t low, int64_t high, int* out) {
    const toml::node* node = Find(reader, table, prefix, key, required);
    if (!node)
        return !required;
    if (!node->is_integer())
        return WrongType(reader, *node, Join(prefix, key), "an integer");
    int64_t value = node->as_integer()->get();
    // Compared while still 64 bits wide; narrowing first could turn a huge number into a small one
    // that passes.
    if (value < low || value > high)
        return Fail(reader, LineOf(node->source()), Join(prefix, key),
                    std::to_string(value) + " is not between " + std::to_string(low) + " and " +
                        std::to_string(high));
    *out = static_cast<int>(value);
    return true;
}

// A sub-table, or nullptr when it is missing or not a table (then an error is set).
const toml::table* GetTable(Reader* reader, const toml::table& table, const std::string& prefix,
                            const char* key, bool required) {
    // An optional table that is missing gives nullptr without an error, so callers look the key up
    // first and then treat nullptr as a failure.
    const toml::node* node = Find(reader, table, prefix, key, required);
    if (!node)
        return nullptr;
    if (!node->is_table()) {
        WrongType(reader, *node, Join(prefix, key), "a table");
        return nullptr;
    }
    return node->as_table();
}

// What ResolvePath demands of the path on the disk.
enum class PathKind { kFile, kFolder };

// Resolves `text` against the project's folder and checks that it is there as `kind`.
bool ResolvePath(Reader* reader, const toml::node& node, const std::string& key,
                 const std::string& text, PathKind kind, std::string* out) {
    if (text.empty())
        return Fail(reader, LineOf(node.source()), key, "an empty path");
    // An absolute `text` replaces the folder instead of being added to it, as `/` does for paths.
    // The normal form removes "." and "..", so "lib/../x" becomes "x" under the folder, without a
    // look at the disk.
    fs::path path = (reader->folder / fs::path(text)).lexically_normal();
    std::error_code ec;
    // The form with an error code does not throw. It follows symbolic links, so a link to a file
    // counts as a file.
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status))
        return Fail(reader, LineOf(node.source()), key,
                    "\"" + text + "\" does not exist (looked for " + path.string() + ")");
    if (kind == PathKind::kFile && !fs::is_regular_file(status))
        return Fail(reader, LineOf(node.source()), key, "\"" + text + "\" is not a file");
    if (kind == PathKind::kFolder && !fs::is_directory(status))
        return Fail(reader, LineOf(node.source()), key, "\"" + text + "\" is not a folder");
    *out = path.string();
    return true;
}

// A text read by GetString and then resolved. `out` is written only when the key is there and its
// path passes, so an optional path that is missing leaves it as it was.
bool GetPath(Reader* reader, const toml::table& table, const std::string& prefix, const char* key,
             bool required, PathKind kind, std::string* out) {
    std::string text;
    if (!GetString(reader, table, prefix, key, required, &text))
        return false;
    // Looked up again for its line number. An empty string in the file gets this far and is
    // rejected by ResolvePath, which is how it differs from a missing key.
    const toml::node* node = table.get(key);
    return !node || ResolvePath(reader, *node, Join(prefix, key), text, kind, out);
}

// A list of files, each resolved against the project's folder and kept in the order written. The
// key is optional here; ReadApp and ReadGu check for it before they call.
bool GetPaths(Reader* reader, const toml::table& table, const std::string& prefix, const char* key,
              std::vector<std::string>* out) {
    std::vector<std::string> texts;
    if (!GetStrings(reader, table, prefix, key, false, &texts))
        return false;
    const toml::node* node = table.get(key);
    if (!node)
        return true;
    // A missing key is fine but a list without items is an error, so `out` is not empty after a
    // success with the key given.
    if (texts.empty())
        return Fail(reader, LineOf(node->source()), Join(prefix, key), "an empty list");
    const toml::array& array = *node->as_array();
    out->clear();
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string path;
        // GetStrings added one text per item, so index i names the same item in `texts` and in the
        // array, and the message gets that item's line.
        if (!ResolvePath(reader, *array.get(i), Join(prefix, key), texts[i], PathKind::kFile,
                         &path))
            return false;
        out->push_back(path);
    }
    return true;
}

// Accepts both `version = 7` and `version = "1.2.3"`. The integer is turned into text first, so
// both forms go through the same rules in ParseProjectVersion. An unquoted 1.2 is a TOML float and
// is refused as a wrong type.
bool GetVersion(Reader* reader, const toml::table& table, const std::string& prefix,
                const char* key, ProjectVersion* out) {
    const toml::node* node = Find(reader, table, prefix, key, true);
    if (!node)
        return false;
    std::string text;
    if (node->is_integer()) {
        int64_t value = node->as_integer()->get();
        text = std::to_string(value);
        if (value < 0)
            text = "-";  // never a version
    } else if (node->is_string()) {
        text = node->as_string()->get();
    } else {
        return WrongType(reader, *node, Join(prefix, key), "a version (a string or an integer)");
    }
    if (!ParseProjectVersion(text, out))
        return Fail(reader, LineOf(node->source()), Join(prefix, key),
                    "\"" + (node->is_integer() ? std::to_string(node->as_integer()->get()) : text) +
                        "\" is not a version (a whole number of at most 11 digits or a.b.c)");
    return true;
}

// "a.b.Main" as a Java class name: identifiers joined by dots.
bool IsClassName(const std::string& name) {
    // Catches the empty parts: a dot at either end or two in a row would give an empty identifier.
    if (name.empty() || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string::npos)
        return false;
    // Bytes from 0x80 up belong to UTF-8 letters, which Java allows in names. The loop variable is
    // unsigned because isalnum must not be given a negative value. `$` lets the name of a nested
    // class such as a.Outer$Inner through.
    for (unsigned char c : name)
        if (!(isalnum(c) || c == '.' || c == '_' || c == '$' || c >= 0x80))
            return false;
    return true;
}

bool GetClassName(Reader* reader, const toml::table& table, const std::string& prefix,
                  const char* key, bool required, std::string* out) {
    if (!GetString(reader, table, prefix, key, required, out))
        return false;
    const toml::node* node = table.get(key);
    // Tested only when the key is there: `out` may be empty for an optional class that was not
    // given, and that is no error.
    if (node && !IsClassName(*out))
        return Fail(reader, LineOf(node->source()), Join(prefix, key),
                    "\"" + *out + "\" is not a Java class name (e.g. com.example.Main)");
    return true;
}

// Lets a unique_ptr close the archive on every way out. zip_discard drops the handle without
// writing anything, which suits archives opened for reading only; unique_ptr does not call it for
// an open that failed.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Whether one of `jars` holds the class: "a.b.Main" is the entry "a/b/Main.class". A jar that
// cannot be read as a zip file is an error of its own, reported at `jarsLine`.
bool CheckClassInJars(Reader* reader, const std::vector<std::string>& jars, int jarsLine,
                      const std::string& jarsKey, const std::string& className, int classLine,
                      const std::string& classKey, const std::string& whose) {
    std::string entry = className;
    std::replace(entry.begin(), entry.end(), '.', '/');
    entry += ".class";
    // Stops at the first jar that has the class, so the jars after it are not opened here.
    for (const std::string& jar : jars) {
        int code = 0;
        std::unique_ptr<zip_t, ZipCloser> archive(zip_open(jar.c_str(), ZIP_RDONLY, &code));
        if (!archive)
            return Fail(reader, jarsLine, jarsKey,
                        fs::path(jar).filename().string() + " is not a jar (not a zip file)");
        // Returns the entry's index, or -1 when there is none. Without flags the full path has to
        // match, upper and lower case included.
        if (zip_name_locate(archive.get(), entry.c_str(), 0) >= 0)
            return true;
    }
    return Fail(reader, classLine, classKey,
                className + " is not in " + whose + " (no " + entry + " in " +
                    std::to_string(jars.size()) + (jars.size() == 1 ? " jar)" : " jars)"));
}

// The bytes of `entry` from the first of `jars` that holds it; false when none does.
bool ReadJarEntry(const std::vector<std::string>& jars, const std::string& entry,
                  std::string* bytes) {
    // A jar that cannot give the entry in full is passed over and the next one is tried, so false
    // means that no jar delivered it.
    for (const std::string& jar : jars) {
        int code = 0;
        std::unique_ptr<zip_t, ZipCloser> archive(zip_open(jar.c_str(), ZIP_RDONLY, &code));
        if (!archive)
            continue;
        const zip_int64_t index = zip_name_locate(archive.get(), entry.c_str(), 0);
        zip_stat_t stat;
        // The size may be read only when its bit in `valid` is set. The limit of 64 << 20 =
        // 67108864 bytes is tested before the buffer is allocated, since the size is whatever the
        // jar claims.
        if (index < 0 || zip_stat_index(archive.get(), index, 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE) || stat.size > (64u << 20))
            continue;
        zip_file_t* file = zip_fopen_index(archive.get(), index, 0);
        if (!file)
            continue;
        bytes->assign(stat.size, '\0');
        const zip_int64_t read =
            zip_fread(file, bytes->empty() ? nullptr : &(*bytes)[0], stat.size);
        zip_fclose(file);
        // A short or failed read does not count, and the loop goes on; -1 differs from any size as
        // well.
        if (read == static_cast<zip_int64_t>(stat.size))
            return true;
    }
    return false;
}

// Whether `java` can start `className` from the jars: a `public static void main(String[])` in
// it or in a super class of it that the jars hold, or from Java 25 on one of the other `main`
// methods the launcher starts there.
bool CheckMainMethod(Reader* reader, const std::vector<std::string>& jars,
                     const std::string& className, int classLine, int requiredJava) {
    // Class files name classes with slashes, and `superClass` comes back in that form, so the loop
    // works with slashes throughout.
    std::string name = className;
    std::replace(name.begin(), name.end(), '.', '/');
    // Climbs from the class to its super classes. The limit of 32 steps ends the walk when damaged
    // or odd jars hold classes that extend each other in a circle; running out of steps counts as
    // no main method found.
    for (int depth = 0; depth < 32 && !name.empty() && name != "java/lang/Object"; ++depth) {
        std::string bytes, why;
        ClassMainMethods methods;
        // This also accepts a class that is missing at the very first step, so CheckClassInJars
        // has to run before this method.
        if (!ReadJarEntry(jars, name + ".class", &bytes))
            return true;  // a super class from elsewhere (a library, the JDK) may declare it
        if (!ReadClassMainMethods(bytes, &methods, &why))
            return Fail(reader, classLine, "app.main_class", name + ".class: " + why);
        // A `main` of the newer kind counts only from required_java 25 on. With required_java = 21
        // the walk goes on to the super class, which may still have the classic one.
        if (methods.publicStaticMain || (methods.newerMain && requiredJava >= 25))
            return true;
        name = methods.superClass;
    }
    return Fail(reader, classLine, "app.main_class",
                className + " has no public static void main(String[] args)" +
                    std::string(requiredJava >= 25 ? " nor another main method Java starts"
                                                   : ", which the App's Java needs to start it"));
}

// Why `name` is too long to name folders, or "" when it fits.
std::string LengthProblem(const std::string& name) {
    // The length is measured in UTF-16 code units, not in the bytes of the UTF-8 text, so "é"
    // counts as 1 although it takes 2 bytes.
    if (FitsNameLength(name.c_str()))
        return std::string();
    return "\"" + name + "\" is " + std::to_string(Utf16Length(name.c_str())) +
           " characters long (UTF-16 code units); the launcher takes at most " +
           std::to_string(kMaxNameLength);
}

// A text for an error line: control characters shown as \xNN.
std::string PrintableName(const std::string& text) {
    // A tab becomes \x09. Bytes from 0x80 up are copied as they are, so UTF-8 letters stay
    // readable; the unsigned loop variable keeps them from looking smaller than 0x20.
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// Why the launcher could not use an http(s) `url` as it stands, or "": it sends no user name or
// password from a URL (a server that needs them belongs behind a proxy), it appends the file
// names to the path (a query or fragment would swallow them), and the URL must name a host.
std::string UpdateUrlProblem(const std::string& url) {
    // The text is escaped before it is put into a message, because the first check below is about
    // control characters.
    const std::string shown = "\"" + PrintableName(url) + "\"";
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return shown + " holds a space or control character (write it as %20, or %XX)";
    const size_t hostStart = url.find("://") + 3;
    // Without a slash after the host the authority runs to the end of the URL.
    const size_t hostEnd = url.find('/', hostStart);
    const std::string authority = url.substr(
        hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    // Looked for in the authority alone, so an @ further on in the path is accepted.
    if (authority.find('@') != std::string::npos)
        return shown +
               " carries a user name or password, which the launcher never sends; "
               "serve the updates without them, or put them in a proxy";
    // A leading colon is a port with no host before it.
    if (authority.empty() || authority[0] == ':')
        return shown + " names no host";
    if (url.find_first_of("?#") != std::string::npos)
        return shown +
               " has a query or fragment (? or #): the launcher appends the file "
               "names to the URL's path";
    return std::string();
}

// Why `path` cannot be the splash, or "": a PNG (its signature and IHDR chunk) of at most 8192
// pixels a side, the most the launcher shows.
std::string SplashProblem(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t head[kPngHeaderBytes] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    uint32_t width = 0, height = 0;
    // gcount tells how many bytes were really read. A file that is too short or cannot be opened
    // therefore fails here instead of being judged by the zeros that fill the rest of `head`.
    if (!ReadPngSize(head, static_cast<size_t>(in.gcount()), &width, &height))
        return path + " is not a PNG picture";
    // A width or height of 0 is refused with the same message as one that is too large, since the
    // message shows the numbers.
    if (width == 0 || height == 0 || width > 8192 || height > 8192)
        return path + " is " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels; the launcher shows a splash of at most 8192 pixels a side";
    return std::string();
}

// How deep the project file may nest tables, arrays and dotted keys. A real one goes three
// levels deep; the TOML reader recurses once per level and would run out of stack on tens of
// thousands.
constexpr int kMaxTomlDepth = 64;

// The deepest nesting in `text`, counted without parsing: brackets and braces outside strings
// and comments, plus the dots of a dotted key or table header. Strings are skipped as TOML
// writes them (basic with escapes, literal, and both multi-line forms).
int TomlNesting(const std::string& text) {
    // `depth` counts the brackets open now and `dots` the dots of the current key; `deepest` keeps
    // the highest sum.
    int depth = 0, deepest = 0, dots = 0;
    bool keyPart = true;  // before the '=' of a line: dots there nest
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#') {
            // Jumps to the end of the comment. Stepping back by one lets the loop see the line
            // break itself, which resets `keyPart` and `dots`.
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
            --i;
        } else if (c == '"' || c == '\'') {
            // Three equal quotes open a multi-line string, which ends at the next three. An empty
            // string has just two, so it is taken as a single quote that closes at once.
            const std::string quote =
                text.compare(i, 3, std::string(3, c)) == 0 ? std::string(3, c) : std::string(1, c);
            size_t j = i + quote.size();
            for (; j < text.size(); ++j) {
                // A backslash hides the next character in a basic string, so \" does not end it.
                // Literal strings in single quotes have no escapes, and there a backslash is an
                // ordinary character.
                if (c == '"' && text[j] == '\\') {
                    ++j;
                } else if (text.compare(j, quote.size(), quote) == 0) {
                    break;
                }
            }
            // Lands on the last closing quote, and the loop's own ++i moves past it. For a string
            // that is not closed, `i` ends up beyond the text and the count stops; the parser
            // reports the mistake later.
            i = j + quote.size() - 1;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth + dots);
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '.' && keyPart) {
            // A key with n dots makes n + 1 levels: "a.b.c" outside brackets reaches 0 + 2 + 1 = 3
            // at its second dot. The header [a.b.c] reaches 1 + 2 + 1 = 4, one more than it makes,
            // which hardly matters against a limit of 64.
            deepest = std::max(deepest, depth + ++dots + 1);
        } else if (c == '=') {
            // After the equals sign a dot belongs to a value such as 1.5 and must not count.
            keyPart = false;
            dots = 0;
        } else if (c == '\n') {
            // `depth` is kept across lines, because an array may run over many of them.
            keyPart = true;
            dots = 0;
        } else if (c == ',' && depth > 0) {
            keyPart = true;  // the next key of an inline table
            dots = 0;
        }
    }
    return deepest;
}

// Fills the App's part of the project in the order of the checks below and stops at the first
// error. ReadRuntime uses the name, `requiredJava` and `updateUrl` set here, and CheckMainMethod
// needs `requiredJava`, so a new check has to come after the values it uses.
bool ReadApp(Reader* reader, const toml::table& root, Project* project) {
    const toml::table* app = GetTable(reader, root, "", "app", true);
    if (!app)
        return false;
    const std::string p = "app";
    if (!CheckKeys(reader, *app, p,
                   {"name", "version", "install_type", "update_url", "required_java", "splash",
                    "cacerts", "folder", "jars", "main_class", "jvm_options", "arguments",
                    "launch_properties_argument"}))
        return false;

    if (!GetString(reader, *app, p, "name", true, &project->appName))
        return false;
    const toml::node* nameNode = app->get("name");
    const std::string& name = project->appName;
    // Gives the code point of the first such character or 0. It is reported by number, for example
    // U+202E, because quoting the name would show only its misleading look.
    if (const uint32_t format = FormatCharacterIn(name.c_str())) {
        char code[16];
        snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(format));
        return Fail(reader, LineOf(nameNode->source()), "app.name",
                    std::string("holds ") + code +
                        ", an invisible formatting character (a right-to-left override, a "
                        "zero-width space or the like) that would make the name read as another");
    }
    // The dash is refused here in addition to what IsSafeAppName checks. `nameNode` is not null at
    // this point, since the required name was read above.
    if (name.empty() || name.find('-') != std::string::npos || !IsSafeAppName(name.c_str()))
        return Fail(reader, LineOf(nameNode->source()), "app.name",
                    "\"" + name +
                        "\" cannot name the installation folder (it must not be empty or hold - "
                        "\\ / : * ? \" < > | or control characters, be a device name, begin "
                        "or end with a space or dot, or hold a character outside Unicode's "
                        "basic plane such as an emoji)");
    if (!LengthProblem(name).empty())
        return Fail(reader, LineOf(nameNode->source()), "app.name", LengthProblem(name));
    // The runtime's name is not known yet, so an empty one is passed and only the App's own name
    // is judged. ReadRuntime asks again with both names.
    if (FindNameClash(name.c_str(), "") != NameClash::kNone)
        return Fail(reader, LineOf(nameNode->source()), "app.name",
                    "\"" + name + "\" is the GU's folder name");

    if (!GetVersion(reader, *app, p, "version", &project->version))
        return false;

    if (!GetString(reader, *app, p, "install_type", false, &project->installType))
        return false;
    const std::string& type = project->installType;
    // Also runs on the default when the key is missing. The default in Project has to be one of
    // these three, because the message takes its line from the key's node, which is null then.
    if (type != "perm_user" && type != "perm_all" && type != "temp_user")
        return Fail(reader, LineOf(app->get("install_type")->source()), "app.install_type",
                    "\"" + type + "\" is not perm_user, perm_all or temp_user");

    if (!GetString(reader, *app, p, "update_url", false, &project->updateUrl))
        return false;
    const std::string& url = project->updateUrl;
    // rfind with position 0 tests how the text begins and is case-sensitive. A key that is present
    // but empty fails here, while a missing one leaves `updateUrl` as it was.
    if (app->get("update_url") && url != "D" && url.rfind("http://", 0) != 0 &&
        url.rfind("https://", 0) != 0)
        return Fail(
            reader, LineOf(app->get("update_url")->source()), "app.update_url",
            "\"" + PrintableName(url) + "\" is neither an http(s) URL nor D (from the params)");
    // UpdateUrlProblem expects the scheme to have been checked, so it runs after the test above
    // and not for "D".
    if (app->get("update_url") && url != "D") {
        const std::string problem = UpdateUrlProblem(url);
        if (!problem.empty())
            return Fail(reader, LineOf(app->get("update_url")->source()), "app.update_url",
                        problem);
    }

    if (!GetInteger(reader, *app, p, "required_java", true, 1, 999, &project->requiredJava))
        return false;
    if (!GetPath(reader, *app, p, "splash", false, PathKind::kFile, &project->splash) ||
        !GetPath(reader, *app, p, "cacerts", false, PathKind::kFile, &project->cacerts))
        return false;
    if (!project->splash.empty()) {
        const std::string problem = SplashProblem(project->splash);
        if (!problem.empty())
            return Fail(reader, LineOf(app->get("splash")->source()), "app.splash", problem);
    }

    // The App's jars come from one of two keys; both given or neither given is an error, so from
    // here on exactly one of the two nodes is not null.
    const toml::node* folder = app->get("folder");
    const toml::node* jars = app->get("jars");
    if (folder && jars)
        return Fail(reader, LineOf(jars->source()), "app.jars",
                    "give app.folder or app.jars, not both");
    if (!folder && !jars)
        return Fail(reader, LineOf(app->source()), "app.folder",
                    "missing (give app.folder or app.jars)");
    if (folder) {
        if (!GetPath(reader, *app, p, "folder", true, PathKind::kFolder, &project->appFolder))
            return false;
        std::vector<std::string> found;
        std::error_code ec;
        // Looks at the folder itself, not at folders inside it, and takes names that end in ".jar"
        // in lower case. A folder that cannot be listed yields no entries and so ends in the error
        // below.
        for (const fs::directory_entry& e : fs::directory_iterator(project->appFolder, ec))
            if (e.is_regular_file(ec) && e.path().extension() == ".jar")
                found.push_back(e.path().string());
        // The system lists a folder in no fixed order. Sorting gives the same list for the same
        // paths, which matters because ReadJarEntry takes a class from the first jar that has it.
        std::sort(found.begin(), found.end());
        if (found.empty())
            return Fail(reader, LineOf(folder->source()), "app.folder",
                        "the folder holds no .jar file");
        project->appJars = found;
    } else if (!GetPaths(reader, *app, p, "jars", &project->appJars)) {
        return false;
    }

    if (!GetClassName(reader, *app, p, "main_class", true, &project->mainClass))
        return false;
    // The key the jars came from, so that a jar that cannot be opened is reported at the right
    // line.
    const toml::node* where = folder ? folder : jars;
    // The order of the two checks matters: CheckMainMethod accepts a class it cannot find, so this
    // one must have proved that the main class is there.
    if (!CheckClassInJars(reader, project->appJars, LineOf(where->source()),
                          folder ? "app.folder" : "app.jars", project->mainClass,
                          LineOf(app->get("main_class")->source()), "app.main_class",
                          "the App's jars") ||
        !CheckMainMethod(reader, project->appJars, project->mainClass,
                         LineOf(app->get("main_class")->source()), project->requiredJava))
        return false;
    bool propertiesFirst = false;
    if (!GetStrings(reader, *app, p, "jvm_options", false, &project->jvmOptions) ||
        !GetStrings(reader, *app, p, "arguments", false, &project->arguments) ||
        !GetBool(reader, *app, p, "launch_properties_argument", &propertiesFirst))
        return false;
    // The App asks for the launch-properties path as its first argument: the launch file's
    // first extra argument says so, and the default GU puts the path in its place.
    if (propertiesFirst)
        project->arguments.insert(project->arguments.begin(), kLaunchPropertiesArgument);
    return true;
}

// Sets up the GU in one of two forms: the kit's own, which is the default, or the project's,
// chosen by giving gu.jars. The defaults are written first, so a project without a gu table is
// complete after the early return.
bool ReadGu(Reader* reader, const toml::table& root, Project* project) {
    ProjectGu& gu = project->gu;
    gu.kit = true;
    gu.mainClass = kKitGuMainClass;
    gu.compatibilityClass = kKitCompatibilityClass;
    if (!root.get("gu"))
        return true;
    const toml::table* table = GetTable(reader, root, "", "gu", false);
    if (!table)
        return false;
    const std::string p = "gu";
    if (!CheckKeys(reader, *table, p, {"jars", "main_class", "compatibility_class", "max_heap_mb"}))
        return false;
    // Read before the two forms part, because the heap limit may be set for either of them. The
    // upper bound 1 << 20 is 1048576.
    if (!GetInteger(reader, *table, p, "max_heap_mb", false, 16, 1 << 20, &gu.maxHeapMb))
        return false;
    const toml::node* jars = table->get("jars");
    if (!jars) {
        // The kit's GU: its classes are the kit's, so naming others makes no sense.
        for (const char* key : {"main_class", "compatibility_class"})
            if (const toml::node* node = table->get(key))
                return Fail(reader, LineOf(node->source()), Join(p, key),
                            "names a class of the project's own GU, which needs gu.jars");
        return true;
    }
    gu.kit = false;
    // The key is optional, so without this the kit's class would remain set beside the project's
    // own jars. `mainClass` needs no clearing: its key is required and overwrites it.
    gu.compatibilityClass.clear();
    if (!GetPaths(reader, *table, p, "jars", &gu.jars) ||
        !GetClassName(reader, *table, p, "main_class", true, &gu.mainClass) ||
        !GetClassName(reader, *table, p, "compatibility_class", false, &gu.compatibilityClass))
        return false;
    if (!CheckClassInJars(reader, gu.jars, LineOf(jars->source()), "gu.jars", gu.mainClass,
                          LineOf(table->get("main_class")->source()), "gu.main_class",
                          "the GU's jars"))
        return false;
    // Left out, the class stays empty and there is nothing to look for in the jars.
    if (const toml::node* compat = table->get("compatibility_class"))
        return CheckClassInJars(reader, gu.jars, LineOf(jars->source()), "gu.jars",
                                gu.compatibilityClass, LineOf(compat->source()),
                                "gu.compatibility_class", "the GU's jars");
    return true;
}

// Whether `path` is a Windows executable or DLL: "MZ", and "PE\0\0" where its header points.
bool IsPeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char header[64];
    // The old DOS header is 64 bytes long; a shorter file cannot be read in full and is refused.
    if (!in.read(header, sizeof header) || header[0] != 'M' || header[1] != 'Z')
        return false;
    uint32_t offset = 0;
    // Bytes 60 to 63 hold the offset of the PE header, lowest byte first, so the loop starts with
    // the last one: 80 00 00 00 gives 0x80 = 128.
    for (int i = 3; i >= 0; --i)
        offset = offset << 8 | static_cast<uint8_t>(header[60 + i]);
    char signature[4];
    // The offset comes from the file, so anything from 1 MiB up is refused before seeking. Both
    // strings are built with an explicit length of 4, because the signature ends in two NULs that
    // would otherwise cut it off.
    return offset < (1u << 20) && in.seekg(offset) && in.read(signature, 4) &&
           std::string(signature, 4) == std::string("PE\0\0", 4);
}

// What a Windows runtime folder lacks of what the launcher starts and checks, as one clause; ""
// when nothing.
std::string MissingWindowsRuntimeFiles(const std::string& folder) {
    const fs::path root(folder);
    std::vector<std::string> missing;
    for (const char* program : {"bin/java.exe", "bin/javaw.exe"})
        if (!IsPeFile(root / program))
            missing.push_back(std::string(program) + " (a Windows program)");
    // One virtual machine is enough, in either place; the message names the usual one.
    if (!IsPeFile(root / "bin/server/jvm.dll") && !IsPeFile(root / "bin/client/jvm.dll"))
        missing.push_back("bin/server/jvm.dll (a Windows DLL)");
    std::error_code ec;
    // Java 9 and later keep their classes in lib/modules, Java 8 in lib/rt.jar.
    if (!fs::is_regular_file(root / "lib/modules", ec) &&
        !fs::is_regular_file(root / "lib/rt.jar", ec))
        missing.push_back("lib/modules or lib/rt.jar");
    std::string text;
    // The parts form one clause, for example "no bin/java.exe (a Windows program), no lib/modules
    // or lib/rt.jar".
    for (const std::string& m : missing)
        text += (text.empty() ? "no " : ", no ") + m;
    return text;
}

// Reads runtime.windows or runtime.linux, chosen by `platform`, into `runtime`. Without that table
// it succeeds and leaves `present` false, and ReadProjectFile then supplies a name. It has to run
// after ReadApp, since `project` must already hold the App's values.
bool ReadRuntime(Reader* reader, const toml::table& runtimes, const char* platform,
                 const std::string& hostPlatform, const Project& project, ProjectRuntime* runtime) {
    const std::string& appName = project.appName;
    if (!runtimes.get(platform))
        return true;
    const toml::table* table = GetTable(reader, runtimes, "runtime", platform, false);
    if (!table)
        return false;
    runtime->present = true;
    const std::string p = std::string("runtime.") + platform;
    if (!CheckKeys(reader, *table, p, {"name", "version", "folder", "jlink", "ship"}))
        return false;

    if (!GetString(reader, *table, p, "name", true, &runtime->name))
        return false;
    const toml::node* nameNode = table->get("name");
    const std::string& name = runtime->name;
    if (name.empty() || !IsSafeJreName(name.c_str()))
        return Fail(reader, LineOf(nameNode->source()), Join(p, "name"),
                    "\"" + name +
                        "\" is not a runtime name (letters, digits, . _ and + only, not dots "
                        "alone)");
    if (!LengthProblem(name).empty())
        return Fail(reader, LineOf(nameNode->source()), Join(p, "name"), LengthProblem(name));
    // Compared with both the App's name and the GU's folder name, and the message says which of
    // them it collides with.
    const NameClash clash = FindNameClash(appName.c_str(), name.c_str());
    if (clash != NameClash::kNone)
        return Fail(reader, LineOf(nameNode->source()), Join(p, "name"),
                    "\"" + name + "\" is also the " +
                        (clash == NameClash::kSameName ? "App Name" : "GU's folder name"));

    if (!GetVersion(reader, *table, p, "version", &runtime->version))
        return false;

    const toml::node* folder = table->get("folder");
    const toml::node* jlink = table->get("jlink");
    if (folder && jlink)
        return Fail(reader, LineOf(jlink->source()), Join(p, "jlink"),
                    "give " + p + ".folder or " + p + ".jlink, not both");
    if (!folder && !jlink)
        return Fail(reader, LineOf(table->source()), Join(p, "folder"),
                    "missing (give " + p + ".folder or " + p + ".jlink)");
    if (folder) {
        if (!GetPath(reader, *table, p, "folder", true, PathKind::kFolder, &runtime->folder))
            return false;
    } else {
        // jlink runs while the project is built, so this form is open to one platform at a time:
        // on a Linux host runtime.windows has to give a folder.
        if (hostPlatform != platform)
            return Fail(reader, LineOf(jlink->source()), Join(p, "jlink"),
                        "jlink makes a runtime for the build host (" + hostPlatform +
                            ") only; give " + p + ".folder");
        const toml::table* j = GetTable(reader, *table, p, "jlink", true);
        const std::string jp = Join(p, "jlink");
        if (!j || !CheckKeys(reader, *j, jp, {"jdk", "modules"}) ||
            !GetPath(reader, *j, jp, "jdk", true, PathKind::kFolder, &runtime->jlinkJdk) ||
            !GetStrings(reader, *j, jp, "modules", true, &runtime->modules))
            return false;
        // Needed in addition to the required key: GetStrings accepts a list without items.
        if (runtime->modules.empty())
            return Fail(reader, LineOf(j->get("modules")->source()), Join(jp, "modules"),
                        "an empty list (java.base at least)");
        // Looked for now, so that a folder that is not a full JDK is reported at its own line and
        // not when the tool is started.
        fs::path tool = fs::path(runtime->jlinkJdk) / "bin" / "jlink";
        std::error_code ec;
        if (!fs::exists(tool, ec))
            return Fail(reader, LineOf(j->get("jdk")->source()), Join(jp, "jdk"),
                        "no bin/jlink in " + runtime->jlinkJdk);
    }

    // What the user's machine would find out only at the first start.
    const std::string source = folder ? runtime->folder : runtime->jlinkJdk;
    // The chain of lookups needs no null checks: in the jlink form the table and its jdk key were
    // read successfully above.
    const int sourceLine = folder ? LineOf(folder->source())
                                  : LineOf(table->get("jlink")->as_table()->get("jdk")->source());
    const std::string sourceKey = folder ? Join(p, "folder") : Join(p, "jlink.jdk");
    RuntimeRelease release;
    // Checked only when the version is known. A folder without a release file, or one whose
    // version gives 0, passes; Java 17 with required_java = 21 fails.
    if (ReadRuntimeRelease(source, &release) && release.feature > 0 &&
        release.feature < project.requiredJava)
        return Fail(reader, sourceLine, sourceKey,
                    "the runtime is Java " + std::to_string(release.feature) + " (" +
                        release.javaVersion + " in its release file), below app.required_java = " +
                        std::to_string(project.requiredJava));
    // A jlink runtime has no folder to look into at this point, so the files are checked for a
    // given folder only.
    if (folder && std::string(platform) == "windows") {
        const std::string missing = MissingWindowsRuntimeFiles(runtime->folder);
        if (!missing.empty())
            return Fail(reader, sourceLine, sourceKey, "not a Windows Java runtime: " + missing);
    }

    // Set before the call, so a missing key means "both", and that default goes through the same
    // checks as a written value.
    std::string ship = "both";
    if (!GetString(reader, *table, p, "ship", false, &ship))
        return false;
    if (ship != "setup" && ship != "update" && ship != "both")
        return Fail(reader, LineOf(table->get("ship")->source()), Join(p, "ship"),
                    "\"" + ship + "\" is not setup, update or both");
    // "setup" sets inSetup alone, "update" sets inUpdate alone and "both" sets the two; the test
    // above has ruled out other words.
    runtime->inSetup = ship != "update";
    runtime->inUpdate = ship != "setup";
    // The default counts here too: a project without app.update_url has to write ship = "setup".
    // `at` is null when the key was left out, and the message then points at the table.
    if (runtime->inUpdate && project.updateUrl.empty()) {
        const toml::node* at = table->get("ship");
        return Fail(reader, LineOf(at ? at->source() : table->source()), Join(p, "ship"),
                    "\"" + ship +
                        "\" publishes the runtime to the update folder, but app.update_url "
                        "is not set (set it, or ship = \"setup\")");
    }
    return true;
}

// The signing table and its archive key are required, while the authenticode table is optional.
// Inside it a certificate goes with either a key file or a PKCS#11 URI.
bool ReadSigning(Reader* reader, const toml::table& root, Project* project) {
    const toml::table* signing = GetTable(reader, root, "", "signing", true);
    if (!signing)
        return false;
    const std::string p = "signing";
    if (!CheckKeys(reader, *signing, p, {"archive_key", "authenticode"}) ||
        !GetPath(reader, *signing, p, "archive_key", true, PathKind::kFile, &project->archiveKey))
        return false;
    if (!signing->get("authenticode"))
        return true;
    const toml::table* a = GetTable(reader, *signing, p, "authenticode", false);
    if (!a)
        return false;
    const std::string ap = "signing.authenticode";
    ProjectAuthenticode& out = project->authenticode;
    out.present = true;
    if (!CheckKeys(reader, *a, ap, {"certificate", "key", "pkcs11_uri", "pkcs11_module"}) ||
        !GetPath(reader, *a, ap, "certificate", true, PathKind::kFile, &out.certificate))
        return false;
    // As with the jars, one of the two has to be there and not both, so past these checks a null
    // `key` means that `uri` is set.
    const toml::node* key = a->get("key");
    const toml::node* uri = a->get("pkcs11_uri");
    if (key && uri)
        return Fail(reader, LineOf(uri->source()), Join(ap, "pkcs11_uri"),
                    "give signing.authenticode.key or .pkcs11_uri, not both");
    if (!key && !uri)
        return Fail(reader, LineOf(a->source()), Join(ap, "key"),
                    "missing (give signing.authenticode.key or .pkcs11_uri)");
    // A key file excludes pkcs11_module. Fail returns false, which makes the whole expression
    // false once its message is set.
    if (key)
        return GetPath(reader, *a, ap, "key", true, PathKind::kFile, &out.key) &&
               (!a->get("pkcs11_module") ||
                Fail(reader, LineOf(a->get("pkcs11_module")->source()), Join(ap, "pkcs11_module"),
                     "goes with signing.authenticode.pkcs11_uri, not with a key file"));
    if (!GetString(reader, *a, ap, "pkcs11_uri", true, &out.pkcs11Uri))
        return false;
    if (out.pkcs11Uri.rfind("pkcs11:", 0) != 0)
        return Fail(reader, LineOf(uri->source()), Join(ap, "pkcs11_uri"),
                    "\"" + out.pkcs11Uri + "\" is not a PKCS#11 URI (pkcs11:...)");
    // The module is optional: without the key this returns true and leaves the path as it was.
    return GetPath(reader, *a, ap, "pkcs11_module", false, PathKind::kFile, &out.pkcs11Module);
}

}  // namespace

// Turns "7" or "2.13.4" into one number that can be compared, with 6 digits reserved for the last
// two parts. `version` is written only at the end, so a refused text leaves it untouched.
bool ParseProjectVersion(const std::string& text, ProjectVersion* version) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, '.');)
        parts.push_back(part);
    // getline gives no empty last part, so "1.2.3." would look like three good parts; the test for
    // a dot at the end catches it.
    if (text.empty() || text.back() == '.' || (parts.size() != 1 && parts.size() != 3))
        return false;
    std::vector<uint64_t> values;
    for (const std::string& part : parts) {
        // The limit of 11 digits also keeps stoull within 64 bits, so it cannot throw for a number
        // that is too large.
        if (part.empty() || part.size() > 11 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return isdigit(c); }))
            return false;
        values.push_back(std::stoull(part));
    }
    uint64_t number = values[0];
    if (parts.size() == 3) {
        // Each of the last two parts has room for three digits; 1000 would run into the part
        // before it. The first may be at most 99999, the whole part of 99999999999 / 1000000.
        if (values[1] > 999 || values[2] > 999 || values[0] > kMaxVersion / 1000000)
            return false;
        // "2.13.4" becomes 2000000 + 13000 + 4 = 2013004, so it sorts after "2.9.50" with 2009050.
        number = values[0] * 1000000 + values[1] * 1000 + values[2];
    }
    if (number > kMaxVersion)
        return false;
    char digits[16];
    // Padding with zeros to 11 digits, here 00002013004, makes the texts sort in the same order as
    // the numbers.
    snprintf(digits, sizeof digits, "%011llu", static_cast<unsigned long long>(number));
    version->number = number;
    version->text = digits;
    // The version as it was written, since the padded text does not show whether it had one part
    // or three.
    version->given = text;
    return true;
}

// Reads the whole project file. On false `error` holds one message and `project` may be filled in
// part, so it should be used only after true.
bool ReadProjectFile(const std::string& path, const std::string& hostPlatform, Project* project,
                     std::string* error) {
    Reader reader;
    reader.file = path;
    *project = Project();
    project->file = path;
    std::error_code ec;
    // Made absolute first: a bare file name has no parent path of its own, and its folder would
    // come out empty.
    reader.folder = fs::absolute(fs::path(path), ec).parent_path().lexically_normal();
    project->folder = reader.folder.string();

    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    // Copying the stream also fails when it delivers no characters at all, so an empty file ends
    // here with the same message.
    if (!in || !(content << in.rdbuf())) {
        *error = path + ": cannot read the project file";
        return false;
    }
    // Must stay before the parser is called, since it is the parser that the depth limit protects.
    if (TomlNesting(content.str()) > kMaxTomlDepth) {
        *error = path + ": tables, arrays or dotted keys nested deeper than " +
                 std::to_string(kMaxTomlDepth) + " levels; a project file needs three";
        return false;
    }
    toml::table root;
    // The parser throws on bad TOML; its message is passed through Fail to get the usual form with
    // file and line, without a key.
    try {
        root = toml::parse(content.str(), path);
    } catch (const toml::parse_error& e) {
        Fail(&reader, LineOf(e.source()), "", std::string(e.description()));
        *error = reader.error;
        return false;
    }

    // The && chain stops at the first failure and fixes the order: the runtimes below are checked
    // against what ReadApp stored.
    bool ok = CheckKeys(&reader, root, "", {"app", "gu", "runtime", "signing"}) &&
              ReadApp(&reader, root, project) && ReadGu(&reader, root, project);
    // The table may be missing, in which case neither runtime is marked present and both get a
    // default name further down.
    if (ok && root.get("runtime")) {
        const toml::table* runtimes = GetTable(&reader, root, "", "runtime", false);
        ok = runtimes && CheckKeys(&reader, *runtimes, "runtime", {"windows", "linux"}) &&
             ReadRuntime(&reader, *runtimes, "windows", hostPlatform, *project,
                         &project->windowsRuntime) &&
             ReadRuntime(&reader, *runtimes, "linux", hostPlatform, *project,
                         &project->linuxRuntime);
    }
    // Skipped after an earlier failure, so signing problems show up once the rest of the file is
    // right.
    ok = ok && ReadSigning(&reader, root, project);
    // A platform without a runtime of the project's still gives its runtime a name: a system
    // runtime copied into the installation and a runtime download are named by it.
    for (ProjectRuntime* runtime : {&project->windowsRuntime, &project->linuxRuntime})
        if (ok && !runtime->present)
            runtime->name = DefaultRuntimeName(project->appName);
    if (!ok)
        *error = reader.error;
    return ok;
}

// Builds a runtime name from the characters of the App Name that a runtime name may hold: "My App"
// gives "MyAppJRE".
std::string DefaultRuntimeName(const std::string& appName) {
    std::string base;
    for (char c : appName)
        if (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+')
            base += c;
    // A name made up of other characters, for example one written wholly in Japanese, leaves
    // nothing over and becomes "AppJRE".
    if (base.empty())
        base = "App";
    // "JRE" after it keeps the name apart from the App Name and the GU's in any case.
    return base.substr(0, kMaxNameLength - 3) + "JRE";
}

// Reads the `release` file in a Java folder, made of KEY="value" lines. False means that the file
// could not be opened; true does not promise a version, since a file without JAVA_VERSION leaves
// `feature` unset by this loop.
bool ReadRuntimeRelease(const std::string& folder, RuntimeRelease* release) {
    *release = RuntimeRelease();
    std::ifstream in(fs::path(folder) / "release", std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so a line written on Windows still ends in a carriage
        // return; it would stand after the closing quote and keep the quotes from being removed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        // The size test keeps a single quote character from being taken for both the opening and
        // the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        const std::string key = line.substr(0, equals);
        if (key == "JAVA_VERSION") {
            release->javaVersion = value;
            // "1.8.0_392" is Java 8; "17.0.9", "21" and "25-ea" are their first number.
            const std::string first = value.rfind("1.", 0) == 0 ? value.substr(2) : value;
            // atoi stops at the first character that is no digit, so "8.0_392" gives 8. With no
            // digit at the start it gives 0, which ReadRuntime takes as unknown.
            release->feature = atoi(first.c_str());
        } else if (key == "MODULES") {
            // Tells a file that lists no modules from one that has no MODULES line at all.
            release->haveModules = true;
            std::istringstream words(value);
            // The names are separated by spaces: "java.base java.desktop" adds two entries.
            for (std::string module; words >> module;)
                release->modules.push_back(module);
        }
    }
    return true;
}
