/*
 * Turns a folder on disk into the sorted list of records an archive is built from, then lets
 * chosen file records become pack200 records. CollectTree resolves the root and hands one Walk to
 * CollectFolder, which calls itself for each subfolder and appends to the caller's list; the first
 * refusal ends the whole walk. ApplyPack200 works on a list that is already collected, because it
 * looks packed files up by record path. Both sort again before they succeed, since neither leaves
 * the list in order by itself.
 */
#include "tree_walker.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "fs.h"

namespace {

namespace fs = std::filesystem;

// Deep enough for any real tree.
constexpr int kMaxTreeDepth = 128;

// What a walk keeps while it goes down: the root, to tell a link that leaves it, and the folders
// being listed, to tell a link that leads back into one of them.
struct Walk {
    fs::path root;                    // canonical
    std::vector<fs::path> ancestors;  // canonical, root first
    std::vector<ArchiveEntry>* entries;
    std::string* error;
};

bool Refuse(Walk* walk, const std::string& message) {
    *walk->error = message;
    return false;
}

// Appends the records of one folder, depth first, with `folder` as the path on disk and `prefix`
// as the record path, empty for the root. On failure the records gathered so far stay in the list.
bool CollectFolder(Walk* walk, const std::string& folder, const std::string& prefix, int depth) {
    if (depth > kMaxTreeDepth)
        return Refuse(walk, "folder nesting deeper than " + std::to_string(kMaxTreeDepth) +
                                " levels at " + folder);
    std::unique_ptr<FolderListing> listing = OpenListing(folder);
    if (!listing)
        return Refuse(walk, "cannot list folder " + folder);
    std::vector<std::string> names;
    while (const char* name = NextEntry(*listing)) {
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            names.push_back(name);
    }
    // Closed before the loop below goes down, so a deep tree does not hold one open listing per
    // level.
    CloseListing(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string full = folder;
        AppendPath(full, name.c_str());
        // A record's path uses '/' between folders: a '\' in a name would split it on Windows
        // and could land on another record's path.
        if (name.find('\\') != std::string::npos)
            return Refuse(walk, full +
                                    ": a name with \\ in it (Windows takes it for a folder "
                                    "separator); rename it");
        std::error_code ec;
        // symlink_status looks at the link itself and status at its target. Errors need no check
        // here: a failed status is neither folder nor regular file, so the last branch refuses the
        // entry.
        const fs::file_status own = fs::symlink_status(full, ec);
        const fs::file_status target = fs::status(full, ec);
        if (fs::is_symlink(own)) {
            // A link is archived as what it points at, and only when that lies in the tree.
            const fs::path resolved = fs::canonical(full, ec);
            if (ec || !PathIsInside(resolved, walk->root))
                return Refuse(walk, full + " is a link to " +
                                        (ec ? std::string("nothing") : resolved.string()) +
                                        ", outside the folder; copy the file in instead");
            // The ancestors are canonical, so loops through several links are caught too: with a/x
            // linking to b and b/y linking to a, the walk refuses a/x/y. A link to a folder that
            // is not being listed passes, and its contents appear under both paths.
            if (fs::is_directory(target) &&
                std::find(walk->ancestors.begin(), walk->ancestors.end(), resolved) !=
                    walk->ancestors.end())
                return Refuse(walk, full + " is a link to " + resolved.string() +
                                        ", a folder that holds it: the tree would never end");
        }
        std::string recordPath = prefix.empty() ? name : prefix + "/" + name;
        ArchiveEntry entry;
        entry.recordPath = recordPath;
        if (fs::is_directory(target)) {
            entry.type = kRecordFolder;
            walk->entries->push_back(entry);
            walk->ancestors.push_back(fs::canonical(full, ec));
            if (!CollectFolder(walk, full, recordPath, depth + 1))
                return false;
            // Leaves only the folders above the next name; a sibling left here would make a
            // harmless link to it look like a loop.
            walk->ancestors.pop_back();
        } else if (fs::is_regular_file(target)) {
            entry.type = kRecordFile;
            entry.sourcePath = full;
            walk->entries->push_back(entry);
        } else {
            // A FIFO would block the build; a socket or device has no content to ship.
            return Refuse(walk, full +
                                    " is neither a file nor a folder (a FIFO, socket or "
                                    "device); remove it from the folder");
        }
    }
    return true;
}

// Sorting names per folder is not enough: the walk gives "a", "a/x", "a.txt", but '.' sorts before
// '/', so the full paths order as "a", "a.txt", "a/x".
void SortEntries(std::vector<ArchiveEntry>* entries) {
    std::stable_sort(
        entries->begin(), entries->end(),
        [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.recordPath < b.recordPath; });
}

// Brings a caller's path to the form of record paths: "\lib\rt.jar" becomes "lib/rt.jar".
std::string Normalized(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    while (!result.empty() && result[0] == '/')
        result.erase(0, 1);
    return result;
}

}  // namespace

bool PathIsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto f = folder.begin(), p = path.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return false;
    return true;
}

bool CollectTree(const std::string& root, std::vector<ArchiveEntry>* entries, std::string* error) {
    if (!IsListableFolder(root)) {
        *error = "not a folder: " + root;
        return false;
    }
    entries->clear();
    std::error_code ec;
    Walk walk;
    walk.root = fs::canonical(root, ec);
    if (ec) {
        *error = "cannot resolve " + root + ": " + ec.message();
        return false;
    }
    // With the root as first ancestor, a link back to the root itself is refused as well.
    walk.ancestors.push_back(walk.root);
    walk.entries = entries;
    walk.error = error;
    if (!CollectFolder(&walk, root, "", 0))
        return false;
    SortEntries(entries);
    return true;
}

bool ApplyPack200(std::vector<ArchiveEntry>* entries,
                  const std::vector<std::pair<std::string, std::string>>& unpackedToPacked,
                  std::string* error) {
    // Pairs apply in turn, each seeing the renames before it: a second pair with the same unpacked
    // name clashes, and a failure leaves earlier pairs applied.
    for (const auto& mapping : unpackedToPacked) {
        std::string unpacked = Normalized(mapping.first);
        std::string packed = Normalized(mapping.second);
        auto found = std::find_if(entries->begin(), entries->end(), [&](const ArchiveEntry& e) {
            return e.type != kRecordFolder && e.recordPath == packed;
        });
        if (found == entries->end()) {
            *error = "pack200 file '" + mapping.second + "' is not a file of the folder";
            return false;
        }
        // The packed file's own record is exempt, since it is about to be renamed; so "rt.jar.p2"
        // may become "rt.jar".
        bool clash = std::any_of(entries->begin(), entries->end(), [&](const ArchiveEntry& e) {
            // The unarchiver writes the packed data beside the unpacked name, under name + ".p2".
            return &e != &*found &&
                   (e.recordPath == unpacked || e.recordPath == unpacked + kPack200Suffix);
        });
        if (clash) {
            *error = "pack200 target '" + mapping.first + "' clashes with another entry";
            return false;
        }
        // Only type and record path change; sourcePath still names the packed file on disk.
        found->type = kRecordPack200;
        found->recordPath = unpacked;
    }
    SortEntries(entries);
    return true;
}
