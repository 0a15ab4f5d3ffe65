/*
 * Builds the names of version and temporary folders, creates the temporary ones, and finds the
 * installed folder with the highest version. Building and finding are tied together by the dashes:
 * the name is read between the first and second dash, the version between the second and third. A
 * name that itself contains a dash is therefore never matched by PickFolder.
 */
#include "folder_names.h"

#include <cinttypes>
#include <cstring>
#include <ctime>

#include "fs.h"
#include "log.h"
#include "platform.h"
#include "text.h"

namespace {

bool HasSuffix(const char* text, const char* suffix) {
    size_t a = strlen(text), b = strlen(suffix);
    // The length test comes first, so the subtraction cannot reach before the start of text.
    return a >= b && memcmp(text + a - b, suffix, b) == 0;
}

}  // namespace

std::string& VersionFolderPath(std::string& output, const std::string& parent,
                               const std::string& name, const std::string& version) {
    // output is overwritten before name and version are read, so neither may refer to the same
    // string.
    output = parent;
    AppendPath(output, "Brimvale-");
    output += name + "-" + version + "-complete";
    return output;
}

std::string& TempFolderPath(std::string& output, const std::string& parent) {
    long entries = 0;
    // A parent that cannot be listed counts as having 0 entries.
    if (std::unique_ptr<FolderListing> listing = OpenListing(parent)) {
        while (NextEntry(*listing))
            ++entries;
        CloseListing(listing);
    }
    int64_t seconds = 0;
    int milliseconds = 0;
    if (!platform::WallClock(&seconds, &milliseconds))
        seconds = static_cast<int64_t>(time(nullptr));
    // The seconds are written in full, so names keep growing past 2038 instead of wrapping.
    char name[96];
    snprintf(name, sizeof name, "%" PRId64 "-%ld", seconds, entries);
    output = parent;
    AppendPath(output, "BrimvaleTemp-");
    output += name;
    output += "-app";
    return output;
}

int CreateTempFolder(std::string& output, const std::string& parent) {
    TempFolderPath(output, parent);
    const std::string base = output.substr(0, output.size() - 4);  // without "-app"
    // The first round tries the plain name; a suffixed name built in one round is tried in the
    // next. With base "x", the second round tries "x-<process id>-1-app".
    for (uint32_t attempt = 1; attempt <= 1000; ++attempt) {
        if (platform::CreateFolder(output.c_str()) == 0)
            return 0;
        // Only a name that is taken leads to another try; any other error ends the search at once,
        // and output then holds a path this call did not create.
        if (!platform::IsAlreadyExists(platform::LastError()))
            return -1;
        char suffix[48];
        snprintf(suffix, sizeof suffix, "-%lu-%lu-app",
                 static_cast<unsigned long>(platform::ProcessId()),
                 static_cast<unsigned long>(attempt));
        output = base + suffix;
    }
    return -1;
}

std::string PickFolder(const std::string& parent, const std::string& name) {
    std::unique_ptr<FolderListing> listing = OpenListing(parent);
    if (!listing)
        return std::string();
    // Starting at -1 with a strict comparison below means a folder without a version never wins,
    // and a later folder of equal version does not replace an earlier one.
    int64_t best = -1;
    std::string result;
    // entry points into the listing, which the next call overwrites, so the winner is copied into
    // result.
    while (const char* entry = NextEntry(*listing)) {
        if (strlen(entry) <= 2 || HasSuffix(entry, ".plugin"))
            continue;
        const char* first = strchr(entry, '-');
        const char* second = first ? strchr(first + 1, '-') : nullptr;
        if (!second)
            continue;
        // Compares the whole middle part: in "Brimvale-app-12-complete" the dashes are at 8 and
        // 12, so the 3 characters "app" must equal name.
        if (name.compare(0, std::string::npos, first + 1,
                         static_cast<size_t>(second - first - 1)) != 0)
            continue;
        // A file under a version folder's name is no installation: taking it as one would run
        // without what it should hold, on every run.
        std::string path;
        // JoinPath also fills path, which the link check below relies on.
        if (!IsListableFolder(JoinPath(path, parent, entry))) {
            LogMessage("[PickFolder] %s is not a folder; passing over it\n", entry);
            continue;
        }
        // A link under a version folder's name would start what lies elsewhere, outside what
        // the installation protects.
        if (platform::IsLink(path.c_str())) {
            LogMessage("[PickFolder] %s is a link; passing over it\n", entry);
            continue;
        }
        const int64_t version = FolderVersion(entry);
        LogMessage("[PickFolder] Folder %s matches %s with version %lld\n", entry, name.c_str(),
                   static_cast<long long>(version));
        if (version > best) {
            best = version;
            result = entry;
            LogMessage("[PickFolder] Set latest to %lld %s\n", static_cast<long long>(version),
                       result.c_str());
        }
    }
    CloseListing(listing);
    return best == -1 ? std::string() : result;
}

int64_t FolderVersion(const char* folderName) {
    const char* first = strchr(folderName, '-');
    const char* second = first ? strchr(first + 1, '-') : nullptr;
    const char* third = second ? strchr(second + 1, '-') : nullptr;
    if (!third)
        return -1;
    // "Brimvale-app-12-complete" yields "12" here, while "Brimvale-app-12" has no third dash and
    // has already returned -1.
    std::string version(second + 1, third);
    return LeadingNumber64(version.c_str());
}
