// The GU's own class-data archive. A GU folder that lists its classes (kGuClassListName, one
// class name a line, as the runtime's lib/classlist names them) gets an archive of those classes
// and the runtime's, made with the runtime's own "-Xshare:dump" for the GU's class path, so that
// its start maps the GU's classes instead of reading, parsing and verifying each from its jar.
//
// The archive lives in the GU folder's "unrestricted" folder beside a stamp of what it was made
// from (the runtime's files, the class list, and the size and time of each class-path entry). The
// JVM refuses, without a word, an archive whose jars or runtime changed and then starts without
// any archive at all, so a stamp that no longer matches makes the archive again before the start.
// A dump that fails is stamped too: the GU then starts without an archive until something it was
// made from changes.
#pragma once

#include <string>
#include <vector>

#include "launch_file.h"

struct GuClassDataRequest {
    std::string runtimeFolder;             // the private runtime the GU runs on
    std::string javaProgram;               // its launcher, which makes the archive
    std::string guFolder;                  // the GU's version folder
    std::vector<std::string> classPath;    // the GU's class path, as the JVM will get it
    std::vector<std::string> heapOptions;  // the launch file's heap, passed to the dump as well
};

// Appends "-XX:SharedArchiveFile=<archive>" to `jvmOptions` when the GU folder lists its classes
// and its archive is (or, made now, became) current; otherwise leaves them alone. Logs what it
// did.
void AddGuClassData(const GuClassDataRequest& request, std::vector<std::string>& jvmOptions);

// The stamp text for `request` as files stand now; empty when a file it names cannot be read.
std::string GuClassDataStamp(const GuClassDataRequest& request);
