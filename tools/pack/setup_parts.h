// Where `brimvale-pack build` finds what it puts into setups: the release launchers, the utility
// libraries and the Java kit's jar, each with the debug information of the native ones.
#pragma once

#include <string>
#include <vector>

struct SetupParts {
    std::string windowsLauncher;  // brimvale-launcher.exe
    std::string windowsUtils;     // bvutils_win64.dll
    std::string linuxLauncher;    // brimvale-launcher
    std::string linuxUtils;       // bvutils_linux64.so
    std::string kitJar;           // brimvale-kit.jar
    std::string kitClassList;     // brimvale-kit.classlist, the names of the jar's classes
    std::vector<std::string> searched;  // the folders looked in, in order
};

// The folders that may hold parts, in the order they are asked: `override` alone when it is not
// empty; else, beside the tool, <bin>/../share/brimvale (an installation) and
// <tree>/share/brimvale (the tool's own build tree), then share/brimvale of every other build
// tree beside that one, by name (the Windows build's parts, from a Linux build of the tool).
std::vector<std::string> PartFolders(const std::string& override, const std::string& toolPath);

// Takes each part from the first folder that holds it. False with `error` naming what is missing
// and where it was looked for. The kit's jar and class list are asked for only when `needKit`.
bool FindSetupParts(const std::vector<std::string>& folders, bool needKit, SetupParts* parts,
                    std::string* error);
