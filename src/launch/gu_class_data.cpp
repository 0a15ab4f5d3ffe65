#include "gu_class_data.h"

#include <cinttypes>
#include <cstdio>

#include "fs.h"
#include "log.h"
#include "path.h"
#include "platform.h"
#include "runtime_layout.h"
#include "scoped.h"
#include "spawner.h"

namespace {

constexpr const char* kArchiveName = "BVClassData.jsa";
constexpr const char* kStampName = "BVClassData.stamp";
constexpr const char* kFailedLine = "not made\n";
const std::string kArchiveOption = "-XX:SharedArchiveFile=";
// No class list or stamp comes near this; a larger file is not read.
constexpr int64_t kMaxTextBytes = 8 * 1024 * 1024;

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

// `name` in the unrestricted folder, made unique to this process for files being written.
std::string WorkFile(const GuClassDataRequest& request, const char* name, const char* suffix) {
    std::string path;
    JoinPath(path, request.guFolder, "unrestricted", name);
    if (suffix)
        path += "-" + std::to_string(platform::ProcessId()) + suffix;
    return path;
}

// The runtime's class list with the GU's class names before its first "@" line (the lines
// after that configure the archive rather than name classes).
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

enum class Made { kYes, kDumpFailed, kNotPlaced };

// Makes the archive with the runtime's launcher and puts it in place.
Made MakeArchive(const GuClassDataRequest& request, const std::string& runtimeList,
                 const std::string& guList, const std::string& archive) {
    const std::string listPath = WorkFile(request, "BVClassData", ".classlist");
    const std::string made = WorkFile(request, "BVClassData", ".jsa");
    if (!WriteText(listPath, MergedClassList(runtimeList, guList))) {
        LogMessage("[Extractor] Cannot write the class list %s for the GU's class-data archive\n",
                   listPath.c_str());
        platform::DeleteFilePath(listPath.c_str());
        return Made::kNotPlaced;
    }
    std::string classPath;
    for (const std::string& entry : request.classPath) {
        if (!classPath.empty())
            classPath += platform::kClassPathSep;
        classPath += entry;
    }
    const std::string listOption = "-XX:SharedClassListFile=" + listPath;
    const std::string archiveOption = kArchiveOption + made;
    SpawnerPtr spawner = CreateSpawner();
    SetExecutable(spawner.get(), request.javaProgram.c_str());
    AppendArgument(spawner.get(), "-Xshare:dump");
    // The dump's notes (classes a list names that this runtime lacks) are not the user's to read.
    AppendArgument(spawner.get(), "-Xlog:all=error");
    for (const std::string& option : request.heapOptions)
        AppendArgument(spawner.get(), option.c_str());
    AppendArgument(spawner.get(), listOption.c_str());
    AppendArgument(spawner.get(), archiveOption.c_str());
    AppendArgument(spawner.get(), "-cp");
    AppendArgument(spawner.get(), classPath.c_str());
    const int status = runSpawnerAndWait(spawner.get());
    platform::DeleteFilePath(listPath.c_str());
    Made result = Made::kYes;
    if (status != 0 || !FileExists(made))
        result = Made::kDumpFailed;
    // On Windows a GU that runs maps the archive, and it cannot be replaced meanwhile.
    else if (platform::MoveReplace(made.c_str(), archive.c_str()) != 0)
        result = Made::kNotPlaced;
    if (result != Made::kYes)
        platform::DeleteFilePath(made.c_str());
    LogMessage("[Extractor] The GU's class-data archive %s %s (the dump ended with %d)\n",
               archive.c_str(),
               result == Made::kYes          ? "was made"
               : result == Made::kDumpFailed ? "was not made"
                                             : "was made but could not replace the one in use",
               status);
    return result;
}

// Replaces the stamp through a file of this process's own, so a reader never sees half of one.
void WriteStamp(const GuClassDataRequest& request, const std::string& stamp,
                const std::string& text) {
    const std::string temp = WorkFile(request, kStampName, ".tmp");
    if (!WriteText(temp, text) || platform::MoveReplace(temp.c_str(), stamp.c_str()) != 0) {
        platform::DeleteFilePath(temp.c_str());
        LogMessage("[Extractor] Cannot write the stamp %s of the GU's class-data archive\n",
                   stamp.c_str());
    }
}

}  // namespace

std::string GuClassDataStamp(const GuClassDataRequest& request) {
    std::string library, modules, runtimeList, guList;
    JoinPath(library, request.runtimeFolder, runtime_layout::kLibraryFolder,
             runtime_layout::kServerLibrary);
    JoinPath(modules, request.runtimeFolder, "lib", "modules");
    JoinPath(runtimeList, request.runtimeFolder, "lib", "classlist");
    JoinPath(guList, request.guFolder, kGuClassListName);
    std::vector<std::string> files = {library, modules, runtimeList, guList};
    files.insert(files.end(), request.classPath.begin(), request.classPath.end());
    std::string stamp = "java " + request.javaProgram + "\n";
    for (const std::string& option : request.heapOptions)
        stamp += "option " + option + "\n";
    for (const std::string& file : files) {
        int64_t size = 0, time = 0;
        if (!platform::FileSizeAndTime(file.c_str(), &size, &time))
            return std::string();
        char numbers[64];
        snprintf(numbers, sizeof numbers, "%" PRId64 " %" PRId64 " ", size, time);
        stamp += "file " + std::string(numbers) + file + "\n";
    }
    return stamp;
}

void AddGuClassData(const GuClassDataRequest& request, std::vector<std::string>& jvmOptions) {
    std::string guListPath, runtimeListPath;
    JoinPath(guListPath, request.guFolder, kGuClassListName);
    if (!FileExists(guListPath))
        return;  // a GU of the maker's own that lists nothing: it starts as it always did
    for (const std::string& option : jvmOptions) {
        if (option.compare(0, kArchiveOption.size(), kArchiveOption) == 0 ||
            option == "-Xshare:off") {
            LogMessage(
                "[Extractor] The JVM options choose the class-data archive (%s); the "
                "GU's own is not used\n",
                option.c_str());
            return;
        }
    }
    const std::string stampText = GuClassDataStamp(request);
    if (stampText.empty()) {
        LogMessage(
            "[Extractor] The runtime %s (its VM library, lib/modules or lib/classlist) "
            "or the GU's class path cannot be read for a class-data archive; the GU "
            "starts without one\n",
            request.runtimeFolder.c_str());
        return;
    }
    const std::string archive = WorkFile(request, kArchiveName, nullptr);
    const std::string stamp = WorkFile(request, kStampName, nullptr);
    std::string stamped;
    if (ReadText(stamp, &stamped) && stamped == stampText + kFailedLine) {
        LogMessage(
            "[Extractor] The GU's class-data archive could not be made for this runtime "
            "and class path; the GU starts without one\n");
        return;
    }
    if (stamped != stampText || !FileExists(archive)) {
        std::string runtimeList, guList;
        JoinPath(runtimeListPath, request.runtimeFolder, "lib", "classlist");
        const Made made = ReadText(runtimeListPath, &runtimeList) && ReadText(guListPath, &guList)
                              ? MakeArchive(request, runtimeList, guList, archive)
                              : Made::kDumpFailed;
        // A dump that failed fails again for the same files; one that could not be put in place
        // is tried again on the next start.
        if (made != Made::kNotPlaced)
            WriteStamp(request, stamp, made == Made::kYes ? stampText : stampText + kFailedLine);
        if (made != Made::kYes)
            return;
    }
    LogMessage("[Extractor] Using the GU's class-data archive %s\n", archive.c_str());
    jvmOptions.push_back(kArchiveOption + archive);
}
