#include "gu_class_data.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fs.h"
#include "log.h"
#include "path.h"
#include "platform.h"
#include "runtime_layout.h"
#include "scoped.h"
#include "spawner.h"

namespace {

constexpr const char* kStampName = "BVClassData.stamp";
// Every other file of the archive's, current or left over, starts with this.
constexpr const char* kFilePrefix = "BVClassData-";
constexpr const char* kArchiveLine = "archive ";
constexpr const char* kFailedLine = "not made\n";
constexpr const char* kArchiveOption = "-XX:SharedArchiveFile=";
// No class list or stamp comes near this; a larger file is not read.
constexpr int64_t kMaxTextBytes = 8 * 1024 * 1024;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The whole file, or false when it cannot be read or is larger than kMaxTextBytes.
bool ReadText(const std::string& path, std::string* text) {
    platform::FileOwner file(platform::OpenFile(path.c_str(), "rb"));
    if (!file)
        return false;
    const int64_t size = platform::FileSize64(file.get());
    if (size < 0 || size > kMaxTextBytes)
        return false;
    text->assign(static_cast<size_t>(size), '\0');
    return size == 0 || fread(&(*text)[0], 1, text->size(), file.get()) == text->size();
}

bool WriteText(const std::string& path, const std::string& text) {
    platform::FileOwner file(platform::OpenFile(path.c_str(), "wb"));
    if (!file)
        return false;
    const bool written = fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return platform::CloseFile(file) == 0 && written;
}

std::string Unrestricted(const GuClassDataRequest& request, const std::string& name) {
    std::string path;
    return JoinPath(path, request.guFolder, "unrestricted", name.c_str());
}

std::string RuntimeClassList(const GuClassDataRequest& request) {
    std::string path;
    return JoinPath(path, request.runtimeFolder, "lib", "classlist");
}

std::string GuClassList(const GuClassDataRequest& request) {
    std::string path;
    return JoinPath(path, request.guFolder, kGuClassListName);
}

// What an archive is made from, as the files stand now; empty when one cannot be read.
std::string Inputs(const GuClassDataRequest& request, const std::vector<std::string>& shaping) {
    std::string library, modules;
    JoinPath(library, request.runtimeFolder, runtime_layout::kLibraryFolder,
             runtime_layout::kServerLibrary);
    JoinPath(modules, request.runtimeFolder, "lib", "modules");
    std::vector<std::string> files = {library, modules, RuntimeClassList(request),
                                      GuClassList(request)};
    files.insert(files.end(), request.classPath.begin(), request.classPath.end());
    std::string inputs = "java " + request.javaProgram + "\n";
    for (const std::string& option : shaping)
        inputs += "option " + option + "\n";
    for (const std::string& file : files) {
        int64_t size = 0, time = 0;
        if (!platform::FileSizeAndTime(file.c_str(), &size, &time))
            return std::string();
        char numbers[64];
        snprintf(numbers, sizeof numbers, "%" PRId64 " %" PRId64 " ", size, time);
        inputs += "file " + std::string(numbers) + file + "\n";
    }
    return inputs;
}

// The stamp: "archive <size> <file name>" or "not made", then the inputs it was made from.
struct Stamp {
    bool failed = false;
    int64_t archiveSize = -1;
    std::string archiveName;
    std::string inputs;
};

bool ReadStamp(const GuClassDataRequest& request, Stamp* stamp) {
    std::string text;
    if (!ReadText(Unrestricted(request, kStampName), &text))
        return false;
    const size_t end = text.find('\n');
    if (end == std::string::npos)
        return false;
    stamp->inputs = text.substr(end + 1);
    if (text.compare(0, end + 1, kFailedLine) == 0) {
        stamp->failed = true;
        return true;
    }
    long long size = -1;
    int nameAt = 0;
    const std::string first = text.substr(0, end);
    if (!StartsWith(first, kArchiveLine) ||
        sscanf(first.c_str() + strlen(kArchiveLine), "%lld %n", &size, &nameAt) != 1 || nameAt <= 0)
        return false;
    stamp->archiveSize = size;
    stamp->archiveName = first.substr(strlen(kArchiveLine) + nameAt);
    // A name of the archive's own in the same folder, nothing the stamp could point elsewhere.
    return StartsWith(stamp->archiveName, kFilePrefix) &&
           stamp->archiveName.find_first_of("/\\") == std::string::npos;
}

// Replaces the stamp through a file of this make's own, so a reader never sees half of one.
void WriteStamp(const GuClassDataRequest& request, const std::string& id, const std::string& text) {
    const std::string stamp = Unrestricted(request, kStampName);
    const std::string temp = Unrestricted(request, kFilePrefix + id + ".stamp");
    if (!WriteText(temp, text) || platform::MoveReplace(temp.c_str(), stamp.c_str()) != 0) {
        platform::DeleteFilePath(temp.c_str());
        LogMessage("[Extractor] Cannot write the stamp %s of the GU's class-data archive\n",
                   stamp.c_str());
    }
}

// Deletes the archive's other files: archives made before, and what a make that was cut short
// left. A file in use (an archive a running GU maps, on Windows) stays until a later make.
void RemoveOtherFiles(const GuClassDataRequest& request, const std::string& keep) {
    std::string folder, path;
    JoinPath(folder, request.guFolder, "unrestricted");
    std::vector<std::string> names;
    if (std::unique_ptr<FolderListing> listing = OpenListing(folder)) {
        while (const char* entry = NextEntry(*listing))
            if (strncmp(entry, kFilePrefix, strlen(kFilePrefix)) == 0 && entry != keep)
                names.push_back(entry);
        CloseListing(listing);
    }
    for (const std::string& name : names)
        platform::DeleteFilePath(JoinPath(path, folder, name.c_str()).c_str());
}

bool IsShapingOption(const std::string& option) {
    static const char* const kPrefixes[] = {
        "-Xmx", "-Xms", "-XX:MaxHeapSize=", "-XX:InitialHeapSize=", "-XX:ObjectAlignmentInBytes="};
    static const char* const kFlags[] = {"UseCompressedOops", "UseCompressedClassPointers"};
    for (const char* prefix : kPrefixes)
        if (StartsWith(option, prefix))
            return true;
    if (!StartsWith(option, "-XX:+") && !StartsWith(option, "-XX:-"))
        return false;
    const std::string flag = option.substr(5);
    for (const char* name : kFlags)
        if (flag == name)
            return true;
    // The collector: -XX:+UseG1GC, -XX:+UseSerialGC, ...
    return StartsWith(flag, "Use") && flag.size() > 5 &&
           flag.compare(flag.size() - 2, 2, "GC") == 0;
}

enum class Made { kYes, kRefused, kNot };

// Makes an archive named after `id` with the runtime's launcher. kRefused: the runtime ran and
// refused (it would refuse again); kNot: it could not run, was stopped, or another launcher's
// make took its file away (worth trying again).
Made MakeArchive(const GuClassDataRequest& request, const std::vector<std::string>& shaping,
                 const std::string& id, const std::string& archive) {
    std::string runtimeList, guList;
    if (!ReadText(RuntimeClassList(request), &runtimeList) ||
        !ReadText(GuClassList(request), &guList))
        return Made::kRefused;
    const std::string listPath = Unrestricted(request, kFilePrefix + id + ".classlist");
    const std::string part = archive + ".part";
    if (!WriteText(listPath, MergedClassList(runtimeList, guList))) {
        LogMessage("[Extractor] Cannot write the class list %s for the GU's class-data archive\n",
                   listPath.c_str());
        platform::DeleteFilePath(listPath.c_str());
        return Made::kNot;
    }
    const std::string classPath = JoinClassPath(request.classPath);
    const std::string listOption = std::string("-XX:SharedClassListFile=") + listPath;
    const std::string archiveOption = kArchiveOption + part;
    SpawnerPtr spawner = CreateSpawner();
    SetExecutable(spawner.get(), request.javaProgram.c_str());
    AppendArgument(spawner.get(), "-Xshare:dump");
    // The dump's notes (classes a list names that this runtime lacks) are not the user's to read.
    AppendArgument(spawner.get(), "-Xlog:all=error");
    for (const std::string& option : shaping)
        AppendArgument(spawner.get(), option.c_str());
    AppendArgument(spawner.get(), listOption.c_str());
    AppendArgument(spawner.get(), archiveOption.c_str());
    AppendArgument(spawner.get(), "-cp");
    AppendArgument(spawner.get(), classPath.c_str());
    const int status = runSpawnerAndWait(spawner.get());
    platform::DeleteFilePath(listPath.c_str());
    Made made = Made::kNot;
    if (status == 0 && FileExists(part) &&
        platform::RenamePlain(part.c_str(), archive.c_str()) == 0)
        made = Made::kYes;
    else if (status > 0 && status < 128)
        made = Made::kRefused;  // a JVM's own error exit, not a signal
    if (made != Made::kYes)
        platform::DeleteFilePath(part.c_str());
    LogMessage("[Extractor] The GU's class-data archive %s: %s (the dump ended with %d)\n",
               made == Made::kYes       ? "was made"
               : made == Made::kRefused ? "was not made"
                                        : "was not made this time",
               archive.c_str(), status);
    return made;
}

}  // namespace

std::vector<std::string> ArchiveShapingOptions(const std::vector<std::string>& jvmOptions) {
    std::vector<std::string> shaping;
    for (const std::string& option : jvmOptions)
        if (IsShapingOption(option))
            shaping.push_back(option);
    return shaping;
}

std::string MergedClassList(const std::string& runtimeList, std::string guList) {
    if (!guList.empty() && guList.back() != '\n')
        guList += '\n';
    size_t at = runtimeList.compare(0, 1, "@") == 0 ? 0 : runtimeList.find("\n@");
    if (at == std::string::npos)
        return runtimeList + (runtimeList.empty() || runtimeList.back() == '\n' ? "" : "\n") +
               guList;
    if (at > 0)
        ++at;  // after the newline
    return runtimeList.substr(0, at) + guList + runtimeList.substr(at);
}

void AddGuClassData(const GuClassDataRequest& request, std::vector<std::string>& jvmOptions) {
    if (!FileExists(GuClassList(request)))
        return;  // a GU of the maker's own that lists nothing: it starts as it always did
    for (const std::string& option : jvmOptions) {
        if (StartsWith(option, kArchiveOption) || option == "-Xshare:off") {
            LogMessage(
                "[Extractor] The JVM options choose the class-data archive (%s); the GU's own is "
                "not used\n",
                option.c_str());
            return;
        }
    }
    const std::string runtimeListPath = RuntimeClassList(request);
    if (!FileExists(runtimeListPath)) {
        LogMessage(
            "[Extractor] The runtime has no class list %s; the GU starts without a "
            "class-data archive\n",
            runtimeListPath.c_str());
        return;
    }
    const std::vector<std::string> shaping = ArchiveShapingOptions(jvmOptions);
    const std::string inputs = Inputs(request, shaping);
    if (inputs.empty()) {
        LogMessage(
            "[Extractor] The runtime %s (its VM library or lib/modules) or the GU's class "
            "path cannot be read for a class-data archive; the GU starts without one\n",
            request.runtimeFolder.c_str());
        return;
    }
    Stamp stamp;
    if (ReadStamp(request, &stamp) && stamp.inputs == inputs) {
        if (stamp.failed) {
            LogMessage(
                "[Extractor] The GU's class-data archive could not be made for this "
                "runtime and class path; the GU starts without one\n");
            return;
        }
        const std::string archive = Unrestricted(request, stamp.archiveName);
        int64_t size = -1, time = 0;
        if (platform::FileSizeAndTime(archive.c_str(), &size, &time) && size == stamp.archiveSize) {
            LogMessage("[Extractor] Using the GU's class-data archive %s\n", archive.c_str());
            jvmOptions.push_back(kArchiveOption + archive);
            return;
        }
    }
    // A name of this make's own: an archive a running GU maps stays where it is (on Windows it
    // could not be replaced), and two launchers making one at once keep out of each other's way.
    int64_t seconds = 0;
    int milliseconds = 0;
    platform::WallClock(&seconds, &milliseconds);
    const std::string id =
        std::to_string(platform::ProcessId()) + "-" + std::to_string(seconds * 1000 + milliseconds);
    const std::string name = kFilePrefix + id + ".jsa";
    const std::string archive = Unrestricted(request, name);
    const Made made = MakeArchive(request, shaping, id, archive);
    int64_t size = -1, time = 0;
    if (made == Made::kYes && platform::FileSizeAndTime(archive.c_str(), &size, &time)) {
        WriteStamp(request, id, kArchiveLine + std::to_string(size) + " " + name + "\n" + inputs);
        RemoveOtherFiles(request, name);
        LogMessage("[Extractor] Using the GU's class-data archive %s\n", archive.c_str());
        jvmOptions.push_back(kArchiveOption + archive);
    } else if (made == Made::kRefused) {
        WriteStamp(request, id, kFailedLine + inputs);
        RemoveOtherFiles(request, std::string());
    }
}
