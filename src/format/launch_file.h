// The launch file `BrimvaleLaunch` of a GU folder: NUL-terminated 8-bit texts without names or
// lengths, read in a fixed order, each with a maximum. The launcher reads it with
// ParseLaunchFile; brimvale-pack writes it with WriteLaunchFile and shows it with the parser.
//
// The fields, in order (maximum in bytes, NUL included):
//   version V (40), Class (1024), Class OnUpdate (1024), App Name (1024), OS ICNS (1024),
//   URL Required (40), jvmMem MB (40), jvmStack MB (40), class path count P (40), P entries
//   (1024 each), extra argument count E (40), E arguments (1024 each);
//   V >= 3: compatibility class (1024); V >= 4: PostInstall and PreUninstall classes (1024 each);
//   V >= 5: app JVM option count J (40), J options (1024 each); V >= 6: Must Fork (40).
// Numbers are the leading decimal digits of their text (none: 0); a count of 0 or less means
// an empty list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr const char* kLaunchFileName = "BrimvaleLaunch";
// Beside it in a GU folder, optionally: the names of the GU's classes, one a line, for the
// class-data archive the launcher makes for the GU's start.
constexpr const char* kGuClassListName = "BrimvaleClassList";
constexpr int kLaunchNumberMax = 40;
constexpr int kLaunchTextMax = 1024;
// The format versions the writer makes; the reader takes any number and reads the fields of the
// highest version not above it.
constexpr int32_t kLaunchFileOldestVersion = 2;
constexpr int32_t kLaunchFileNewestVersion = 6;

// Capacities of the launcher's JVM option list (-Xmx and -Xms from the launch file, the LSO
// file's options, the app's own options) and application argument list (the launch-properties
// file first, then the launch file's extra arguments, then the run's own arguments); what goes
// beyond them is refused with a log line.
constexpr size_t kMaxLaunchJvmOptions = 1000;
constexpr size_t kMaxLaunchAppArguments = 1000;
// The most class-path entries a launch file may list: the kit's GU refuses more, so a damaged
// count cannot fill its heap.
constexpr size_t kMaxLaunchClassPathEntries = 10000;

// A field the reader cut at its maximum - 1 bytes; the rest of it, its NUL included, was read as
// the following field(s).
struct LaunchFieldCut {
    const char* label;  // the field's name, e.g. "Classpath Entry"
    int size;           // its maximum
    std::string text;   // the size - 1 bytes kept
};

// What a launch file holds. The fields written empty or "0" (Class OnUpdate, OS ICNS, URL
// Required, PostInstall, PreUninstall, Must Fork) are read and dropped.
struct LaunchFileContents {
    int32_t version = 0;
    std::string mainClass;
    std::string appName;
    int32_t jvmMem = 0;                  // MB: -Xmx when above 0
    int32_t jvmStack = 0;                // MB: -Xms when above 0
    std::vector<std::string> classPath;  // entries as written, relative to the GU folder
    int32_t classPathCount = 0;          // the counts as written; a list may hold fewer
    int32_t extraArgumentCount = 0;
    std::vector<std::string> extraArguments;
    std::string compatibilityClass;  // version 3 and later
    int32_t appJvmOptionCount = 0;   // version 5 and later
    std::vector<std::string> appJvmOptions;

    // How the reading went (filled by the parsers, ignored by the writer).
    std::vector<LaunchFieldCut> cuts;  // in the order met
    bool endedEarly = false;           // the file ended before the last field was complete
};

// Reads an open launch file from where it stands up to the last field its version calls for,
// one byte at a time, so nothing beyond that field is consumed. A field that ends with the file
// is complete as far as it goes and every later field is empty; a counted list stops at the end
// of the file (the read that meets it gives one empty entry), so a damaged count cannot keep it
// reading nothing.
void ParseLaunchFile(FILE* file, LaunchFileContents* contents);
// The same from bytes in memory. Gives the number of bytes consumed; what follows is not part of
// the launch file.
size_t ParseLaunchFileBytes(const std::string& bytes, LaunchFileContents* contents);

// The bytes of a launch file of `contents.version` with its texts, numbers and lists (the
// counts written are the lists' sizes). False with `error` (one clause, naming the field) when
// the launcher would read something else back or refuse part of it: a version outside 2..6, a NUL
// in a text, a text of maximum - 1 bytes or more (the reader cuts it and reads the rest as the
// next field), a negative heap figure, a compatibility class before version 3 or app JVM options
// before version 5 (those versions have no field for them), more extra arguments or JVM options
// (with -Xmx and -Xms) than the launcher's lists hold.
bool WriteLaunchFile(const LaunchFileContents& contents, std::string* bytes, std::string* error);
