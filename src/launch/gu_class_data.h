// The GU's own class-data archive. A GU folder that lists its classes (kGuClassListName, one
// class name a line, as the runtime's lib/classlist names them) gets an archive of those classes
// and the runtime's, made with the runtime's own "-Xshare:dump" for the GU's class path, so that
// its start maps the GU's classes instead of reading, parsing and verifying each from its jar.
//
// The archives live in the GU folder's "unrestricted" folder, each under a name of its own, with
// a stamp that names the current one and what it was made from: the runtime's files, the class
// list, the size and time of each class-path entry, and the JVM options that shape an archive
// (heap size, compressed pointers, collector). The JVM refuses, without a word, an archive whose
// jars, runtime or such options changed, and then starts without any archive at all; so a stamp
// that no longer matches makes a new archive before the start. A dump that the runtime refuses is
// stamped too: the GU then starts without an archive until something it was made from changes.
#pragma once

#include <string>
#include <vector>

#include "launch_file.h"

struct GuClassDataRequest {
    std::string runtimeFolder;           // the private runtime the GU runs on
    std::string javaProgram;             // its launcher, which makes the archive
    std::string guFolder;                // the GU's version folder
    std::vector<std::string> classPath;  // the GU's class path, as the JVM will get it
};

// Appends "-XX:SharedArchiveFile=<archive>" to `jvmOptions` (the GU's JVM options so far) when
// the GU folder lists its classes and its archive is (or, made now, became) current; otherwise
// leaves them alone. Logs what it did.
void AddGuClassData(const GuClassDataRequest& request, std::vector<std::string>& jvmOptions);

// The options among `jvmOptions` that the archive must be made with to be usable.
std::vector<std::string> ArchiveShapingOptions(const std::vector<std::string>& jvmOptions);

// The runtime's class list with the GU's class names before its first "@" line (the lines from
// there on configure the archive rather than name classes).
std::string MergedClassList(const std::string& runtimeList, std::string guList);
