#include "tree_walker.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "fs.h"

namespace {

// Deep enough for any real tree; stops a symbolic-link loop.
constexpr int kMaxTreeDepth = 128;

bool CollectFolder(const std::string& folder, const std::string& prefix, int depth,
                   std::vector<ArchiveEntry>* entries, std::string* error) {
    if (depth > kMaxTreeDepth) {
        *error =
            "folder nesting deeper than " + std::to_string(kMaxTreeDepth) + " levels at " + folder;
        return false;
    }
    std::unique_ptr<FolderListing> listing = OpenListing(folder);
    if (!listing) {
        *error = "cannot list folder " + folder;
        return false;
    }
    std::vector<std::string> names;
    while (const char* name = NextEntry(*listing)) {
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            names.push_back(name);
    }
    CloseListing(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string full = folder;
        AppendPath(full, name.c_str());
        std::string recordPath = prefix.empty() ? name : prefix + "/" + name;
        ArchiveEntry entry;
        entry.recordPath = recordPath;
        if (IsListableFolder(full)) {
            entry.type = kRecordFolder;
            entries->push_back(entry);
            if (!CollectFolder(full, recordPath, depth + 1, entries, error))
                return false;
        } else {
            entry.type = kRecordFile;
            entry.sourcePath = full;
            entries->push_back(entry);
        }
    }
    return true;
}

void SortEntries(std::vector<ArchiveEntry>* entries) {
    std::stable_sort(
        entries->begin(), entries->end(),
        [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.recordPath < b.recordPath; });
}

std::string Normalized(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    while (!result.empty() && result[0] == '/')
        result.erase(0, 1);
    return result;
}

}  // namespace

bool CollectTree(const std::string& root, std::vector<ArchiveEntry>* entries, std::string* error) {
    if (!IsListableFolder(root)) {
        *error = "not a folder: " + root;
        return false;
    }
    entries->clear();
    if (!CollectFolder(root, "", 0, entries, error))
        return false;
    SortEntries(entries);
    return true;
}

bool ApplyPack200(std::vector<ArchiveEntry>* entries,
                  const std::vector<std::pair<std::string, std::string>>& unpackedToPacked,
                  std::string* error) {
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
        bool clash = std::any_of(entries->begin(), entries->end(), [&](const ArchiveEntry& e) {
            // The unarchiver writes the packed data beside the unpacked name, under name + ".p2".
            return &e != &*found &&
                   (e.recordPath == unpacked || e.recordPath == unpacked + kPack200Suffix);
        });
        if (clash) {
            *error = "pack200 target '" + mapping.first + "' clashes with another entry";
            return false;
        }
        found->type = kRecordPack200;
        found->recordPath = unpacked;
    }
    SortEntries(entries);
    return true;
}
