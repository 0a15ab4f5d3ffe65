// The records of a folder tree on disk, in the order the archive writer takes them, and the
// pack200 records that replace some of them.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive_writer.h"  // ArchiveEntry

// Lists `root` recursively: one folder record per subfolder and one file record per file, with
// '/' separators, sorted byte-wise by record path (a folder comes before what it holds). A link
// is listed as what it points at, which must lie inside `root`. False with `error` (naming the
// entry) when `root` is no folder, an entry cannot be read, a link leaves `root` or leads back
// into a folder that holds it, an entry is neither a file nor a folder (a FIFO, a socket, a
// device), or a name holds a backslash.
bool CollectTree(const std::string& root, std::vector<ArchiveEntry>* entries, std::string* error);

// Whether `path` is `folder` or lies in it, component by component (both canonical: "a/bc" is
// not in "a/b").
bool PathIsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Turns files of the tree into pack200 records: each pair is (unpacked record path, packed path
// relative to the tree root). The packed file's ordinary record is replaced by a type 2 record
// named after the unpacked file, kept in sorted order. False with `error` when a packed file is
// not in the tree or an unpacked name clashes with another record.
bool ApplyPack200(std::vector<ArchiveEntry>* entries,
                  const std::vector<std::pair<std::string, std::string>>& unpackedToPacked,
                  std::string* error);
