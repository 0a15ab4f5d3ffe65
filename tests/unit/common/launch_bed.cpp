/*
 * Builds a launch folder tree on disk for tests and reads back what a run left in it. The byte
 * builders produce NUL-terminated text fields, which the LaunchBed constructor writes into the
 * tree along with an optional copied runtime. After a run, logText and propertiesFiles collect the
 * output from the same folders. RunProbe instead starts a separate program and captures its two
 * output streams through files, while ReadRecord, Values and Value turn escaped key=value text
 * into entries that can be looked up.
 */
#include "launch_bed.h"

#include "fs.h"
#include "log.h"
#include "spawner.h"

namespace bvtest {

namespace {

void AddField(std::string& out, const std::string& text) {
    out += text;
    out += '\0';
}

// The entry count goes first as decimal text, so {"a", "b"} becomes "2", "a", "b", each followed
// by a NUL. An empty list is still written, as "0".
void AddCounted(std::string& out, const std::vector<std::string>& entries) {
    AddField(out, std::to_string(entries.size()));
    for (const std::string& e : entries)
        AddField(out, e);
}

}  // namespace

std::string LaunchFileBytes(const LaunchFileFields& fields) {
    std::string out;
    AddField(out, std::to_string(fields.version));
    AddField(out, fields.mainClass);
    AddField(out, "standin.gu.OnUpdate");
    AddField(out, fields.appName);
    AddField(out, "app.icns");
    AddField(out, "1");
    AddField(out, fields.jvmMem);
    AddField(out, fields.jvmStack);
    AddCounted(out, fields.classPath);
    AddCounted(out, fields.extraArgs);
    // The version checks add up: version 5 writes the fields of 3 and 4 before its own. Fields
    // carry no names, only positions, so a new one belongs at the end behind its own check.
    if (fields.version >= 3)
        AddField(out, fields.compatibilityClass);
    if (fields.version >= 4) {
        AddField(out, "standin.gu.PostInstall");
        AddField(out, "standin.gu.PreUninstall");
    }
    if (fields.version >= 5)
        AddCounted(out, fields.appJvmOptions);
    if (fields.version >= 6)
        AddField(out, "0");
    return out;
}

// The count is passed as text and not taken from entries, so a test can write one that disagrees
// with the list or is not a number.
std::string LsoFileBytes(const std::string& count, const std::vector<std::string>& entries) {
    std::string out;
    AddField(out, count);
    for (const std::string& e : entries)
        AddField(out, e);
    return out;
}

bool CopyFixtureRuntime(const std::string& name, const std::string& destination) {
    LogCapture quiet;  // CopyFolder logs every file
    return MakeFolders(destination) && CopyFolder(FixtureDir() + name, destination) == 0;
}

// With an empty runtimeFixture nothing is copied to jre, which leaves a bed without a runtime
// there.
LaunchBed::LaunchBed(const LaunchFileFields& fields, const std::string& runtimeFixture) {
    master = dir / "master";
    gu = dir / ("master/" + guName);
    jre = dir / ("master/" + jreName);
    MakeFolders(gu + platform::kPathSep + "unrestricted");
    MakeFolders(dir / "master/logs");
    MakeFolders(dir / "master/BVApps");
    WriteFile(gu + platform::kPathSep + "BrimvaleLaunch", LaunchFileBytes(fields));
    if (!runtimeFixture.empty())
        CopyFixtureRuntime(runtimeFixture, jre);
}

std::string LaunchBed::lsoPath() const {
    return master + platform::kPathSep + "BVApps" + platform::kPathSep +
           "JRE-LastSuccessfulOptions-" + jreName;
}

namespace {

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    char name[platform::kMaxEntryName + 1];
    std::string pattern = folder + platform::kPathSep + "*";
    platform::FindHandle* handle = platform::FindFirst(pattern.c_str(), name);
    if (!handle)
        return names;
    // FindFirst has already filled in the first name, so the body runs before FindNext is asked
    // for another. Names starting with a dot are skipped, which covers "." and ".." as well as
    // hidden files.
    do {
        if (name[0] != '.')
            names.push_back(folder + platform::kPathSep + name);
    } while (platform::FindNext(handle, name));
    platform::FindClose(handle);
    return names;
}

}  // namespace

std::string LaunchBed::logText() const {
    std::string all;
    for (const std::string& file : Entries(master + platform::kPathSep + "logs"))
        all += ReadFile(file);
    // The log is a text file: CR LF on Windows.
    std::string text;
    // Drops a CR only when an LF follows, so a lone CR in a message is kept.
    for (size_t i = 0; i < all.size(); ++i)
        if (!(all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n'))
            text += all[i];
    return text;
}

std::vector<std::string> LaunchBed::propertiesFiles() const {
    return Entries(gu + platform::kPathSep + "unrestricted");
}

// The probe is told to write its output to two files in a scratch folder local to this call, so
// both are read into the result before returning. The caller's arguments follow those options.
ProbeRun RunProbe(const std::vector<std::string>& arguments) {
    TempDir scratch;
    std::string out = scratch / "stdout.txt";
    std::string err = scratch / "stderr.txt";
    std::vector<std::string> argv = {FixtureProgram("launch_probe"), "--stdout", out, "--stderr",
                                     err};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProbeRun run;
    {
        LogCapture quiet;
        SpawnerPtr spawner = CreateSpawner();
        SetExecutable(spawner.get(), argv[0].c_str());
        for (size_t i = 1; i < argv.size(); ++i)
            AppendArgument(spawner.get(), argv[i].c_str());
        run.status = runSpawnerAndWait(spawner.get());
    }
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

// Splits each line at its first '=', so "k=a=b" gives the key "k" and the value "a=b". Lines
// without '=' are skipped, and repeated keys are kept in file order.
Record ReadRecord(const std::string& path) {
    Record record;
    std::string text = ReadFile(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value;
        for (size_t i = eq + 1; i < line.size(); ++i) {
            // A backslash followed by n or r becomes a line break character, and before any other
            // character it yields that character, so two backslashes give one. A backslash that
            // ends the line is kept as it is.
            if (line[i] == '\\' && i + 1 < line.size()) {
                char c = line[++i];
                value += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            } else {
                value += line[i];
            }
        }
        record.emplace_back(line.substr(0, eq), value);
    }
    return record;
}

std::vector<std::string> Values(const Record& record, const std::string& key) {
    std::vector<std::string> values;
    for (const auto& entry : record)
        if (entry.first == key)
            values.push_back(entry.second);
    return values;
}

// Returns the first match. A missing key and an empty value both give an empty string; Values
// tells them apart by its size.
std::string Value(const Record& record, const std::string& key) {
    for (const auto& entry : record)
        if (entry.first == key)
            return entry.second;
    return std::string();
}

}  // namespace bvtest
