/*
 * Works out which folders may hold the parts of a setup, then picks a file for each part from
 * them. PartFolders derives the candidates from the tool's own path without checking that they
 * hold anything; FindSetupParts takes such a list, and its order decides which copy wins.
 */
#include "setup_parts.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An error, such as a folder that cannot be read, counts as no file instead of throwing.
bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::string> PartFolders(const std::string& override, const std::string& toolPath) {
    if (!override.empty())
        return {override};
    std::error_code ec;
    // Links are resolved, so a tool started through a link is still matched with the folders
    // beside its real file.
    fs::path tool = fs::weakly_canonical(fs::path(toolPath), ec);
    if (ec)
        tool = fs::absolute(fs::path(toolPath), ec);
    const fs::path bin = tool.parent_path();
    std::vector<std::string> folders = {(bin.parent_path() / "share" / "brimvale").string()};
    // In a build tree the tool is <tree>/tools/pack/brimvale-pack.
    const fs::path tree = bin.parent_path().parent_path();
    // For /w/b1/tools/pack/brimvale-pack, `tree` is /w/b1 and the siblings are sought among the
    // folders of /w.
    if (bin.filename() == "pack" && bin.parent_path().filename() == "tools") {
        folders.push_back((tree / "share" / "brimvale").string());
        std::vector<fs::path> siblings;
        for (const fs::directory_entry& e : fs::directory_iterator(tree.parent_path(), ec))
            if (e.path() != tree && IsFile(e.path() / "CMakeCache.txt"))
                siblings.push_back(e.path() / "share" / "brimvale");
        // Directory iteration has no specified order; sorting keeps the search order the same
        // between runs.
        std::sort(siblings.begin(), siblings.end());
        for (const fs::path& s : siblings)
            folders.push_back(s.string());
    }
    return folders;
}

bool FindSetupParts(const std::vector<std::string>& folders, bool needKit, SetupParts* parts,
                    std::string* error) {
    *parts = SetupParts();
    parts->searched = folders;
    struct Wanted {
        const char* name;
        const char* what;
        std::string* path;
        bool needed;
    } wanted[] = {
        {"brimvale-launcher.exe", "the Windows launcher", &parts->windowsLauncher, true},
        {"bvutils_win64.dll", "the Windows utility library", &parts->windowsUtils, true},
        {"brimvale-launcher", "the Linux launcher", &parts->linuxLauncher, true},
        {"bvutils_linux64.so", "the Linux utility library", &parts->linuxUtils, true},
        {"brimvale-kit.jar", "the Java kit's jar", &parts->kitJar, needKit},
        {"brimvale-kit.classlist", "the Java kit's class list", &parts->kitClassList, needKit},
    };
    std::string missing;
    for (Wanted& w : wanted) {
        // A part that is not needed keeps its empty path and is not reported as missing.
        if (!w.needed)
            continue;
        // Each part is searched for on its own, so the parts can come from different folders, such
        // as a Linux launcher from this tree and a Windows one from a sibling.
        for (const std::string& folder : folders) {
            if (IsFile(fs::path(folder) / w.name)) {
                *w.path = (fs::path(folder) / w.name).string();
                break;
            }
        }
        if (w.path->empty())
            missing += std::string(missing.empty() ? "" : ", ") + w.what + " (" + w.name + ")";
    }
    if (missing.empty())
        return true;
    std::string where;
    for (const std::string& folder : folders)
        where += (where.empty() ? "" : ", ") + folder;
    *error = "missing " + missing + "; looked in " + where +
             " (install both builds with 'cmake --install', or give --parts DIR)";
    return false;
}
