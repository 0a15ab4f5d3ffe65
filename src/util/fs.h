// Path, folder, copy, rename and marker-search helpers. Paths are 8-bit text in the ANSI code
// page with the platform's separator. None of these end the process; they report by result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "path.h"
#include "platform.h"
#include "scoped.h"

// 1 when `path` opens as a file for reading (a folder does not), else 0. Logs either way.
int FileExists(const std::string& path);
// 0 when the folder exists or was created (one level only), -1 otherwise (also when `path` is a
// link, whatever it points to).
int EnsureFolder(const std::string& path);
// For a folder the launcher keeps for itself: 0 when `path` is a real folder, created when
// missing (one level). A link in its place, whatever it points to, is removed (never what it
// points to) and the folder created instead, both logged. -1 when there is no real folder at
// `path` afterwards (logged when a link stays): nothing may then be written below it.
int EnsureRealFolder(const std::string& path);
// Like `mkdir -p`: 0 when `path` is a folder, after creating each missing level from the top down
// with the platform's default rights. Links among the existing levels are followed. -1 when a
// level cannot be created (what was created stays).
int EnsureFolderPath(const std::string& path);

// True when a file can really be created in the folder `path` (a link to a folder counts as that
// folder): a probe file with a fresh name is made, never through a link, and deleted again. (An
// access-mode query only tells that a folder exists on Windows.)
bool FolderIsWritable(const std::string& path);

// A find-first/find-next enumeration of one folder. Entries include "." and "..".
struct FolderListing {
    platform::FindHandle* handle = nullptr;
    std::string pattern;                             // folder + "\*" (or "/*")
    char current[platform::kMaxEntryName + 1] = {};  // the platform's record of the entry
    bool handedOut = false;                          // the first entry has been handed out
    ~FolderListing();
};
// A listing positioned before its first entry, or null for an empty path, a missing folder or a
// path naming a file (LastError() then tells why).
std::unique_ptr<FolderListing> OpenListing(const std::string& path);
// The next entry's name, valid until the next call; null at the end.
const char* NextEntry(FolderListing& listing);
// 0, or -1 when the listing is absent or the close fails. Resets the pointer.
int CloseListing(std::unique_ptr<FolderListing>& listing);
// True when `path` can be listed, i.e. it is an existing folder.
bool IsListableFolder(const std::string& path);

// Copies the rest of `source` into a new file at `destination`; both streams are closed on
// return. Logs and returns when the destination cannot be opened or is a link.
void CopyStreamToFile(const std::string& destination, platform::FileOwner source);
// Copies the contents of `source` into the existing folder `destination`. 0 on success, non-zero
// on the first failure (what was copied so far stays). Links are never followed: one in the
// source is copied as a link where the platform can and skipped (logged) where it cannot; a link
// in the destination is never written through.
int CopyFolder(const std::string& source, const std::string& destination);
// Deletes the folder and what it holds (every entry but "." and ".."), carrying on past
// failures. A link, at the top or inside, is removed itself and never followed. 0 once it could
// be listed (or was a link), 1 when it could not.
int DeleteFolder(const std::string& path);
// Moves a freshly built folder to `target`, replacing an existing folder there; falls back to
// MoveFileEx and finally to a copy (leaving the source) when renames keep failing. True once the
// folder is in place. False when even the copy failed: what was copied is deleted again, a folder
// it was to replace is put back, and the source is left for the caller.
[[nodiscard]] bool Rename(const std::string& source, const std::string& target);

// Searches `file` from its current position for `marker`. A byte that breaks a partial match is
// not compared with the marker's first byte again: shipped wrappers are found by this rule, and a
// textbook search could stop at another place in a payload that holds a near-copy of a marker.
// Returns the number of bytes consumed up to and including the last
// marker byte and leaves the file just after it; -1 (and a log line naming `name`) at the end.
long long FindMarker(FILE* file, const uint8_t* marker, int length, const char* name);
// FindMarker's read size: large enough for plain-read speed, small enough that a short search
// does not pay for faulting in a big buffer.
constexpr size_t kFindMarkerBlock = 128 << 10;
