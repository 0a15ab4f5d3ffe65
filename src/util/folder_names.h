// Names of version folders ("Brimvale-<name>-<version>-complete") and temporary folders
// ("BrimvaleTemp-..."), and picking the newest version folder of a name.
#pragma once

#include <cstdint>
#include <string>

// output = parent joined with "Brimvale-" + name + "-" + version + "-complete".
std::string& VersionFolderPath(std::string& output, const std::string& parent,
                               const std::string& name, const std::string& version);
// output = parent joined with "BrimvaleTemp-" + seconds + "-" + entries of parent + "-app".
// Nothing is created.
std::string& TempFolderPath(std::string& output, const std::string& parent);
// Creates a temporary folder of TempFolderPath's form that no other run can be using: the
// folder is created exclusively, and a name that exists already (another launcher started in
// the same second, or this run's own earlier temporary folder) is followed by the process id
// and a counter. 0 with the path in `output`, -1 when no folder could be created.
int CreateTempFolder(std::string& output, const std::string& parent);
// Entry name (not a full path) of the folder in `parent` named "<x>-<name>-<version>-..." with
// the highest version (64-bit); the first one listed wins ties; files and links under such a
// name are passed over. Empty when there is none.
std::string PickFolder(const std::string& parent, const std::string& name);
// Version number of a folder name (the text between its second and third "-"), or -1 when it has
// fewer than three "-".
int64_t FolderVersion(const char* folderName);
