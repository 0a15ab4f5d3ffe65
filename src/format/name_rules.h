// Which App and JRE names the launcher accepts. brimvale-pack applies the same rules, so a wrapper
// it writes never carries a name the launcher would refuse.
#pragma once

#include <cstddef>
#include <cstdint>

// The name in the GU's own folders ("Brimvale-Brimvale-<version>-complete"): no App Name or JRE
// name may take it.
constexpr const char* kGuFolderName = "Brimvale";

// The longest App Name or JRE name, in UTF-16 code units (what Windows counts in a path): a
// version folder "Brimvale-<name>-<version>-complete" is made inside a temporary folder of the
// master folder and renamed from there, and both paths must stay within the path limit.
constexpr size_t kMaxNameLength = 64;

// Whether an App Name can be the end of the master folder's name: none of \ / : * ? " < > |,
// no control character, not "." or "..", no device name, no leading or trailing space or dot,
// no character outside Unicode's basic plane (an emoji, say: Java cannot load classes from a
// folder whose path holds one). Anything else a product name may hold stays allowed ("-", "&",
// "'", "(", other non-ASCII).
bool IsSafeAppName(const char* name);
// Whether `name` (UTF-8) holds a Unicode format character: the bidirectional overrides and
// marks (U+202E turns "exe.txt" into what reads as "txt.exe"), zero-width characters, the soft
// hyphen, the byte-order mark and the like. They change how a name looks, not what it is, so
// brimvale-pack refuses them in App Names. Gives the first one's code point, 0 when none.
uint32_t FormatCharacterIn(const char* name);
// Whether a JRE name may name folders (split at "-" by PickFolder) and a URL path: letters,
// digits, ".", "_" and "+" only, and not made of dots alone. The empty name is allowed.
bool IsSafeJreName(const char* name);

// The length of `name` in UTF-16 code units: a UTF-8 sequence counts 1, or 2 for a code point
// above U+FFFF; a byte that begins no valid sequence counts 1 (as a one-byte code page makes one
// character of it).
size_t Utf16Length(const char* name);
// Whether `name` is at most kMaxNameLength UTF-16 code units long.
bool FitsNameLength(const char* name);

// How an App Name and a JRE name would mix up version folders: PickFolder takes any
// "Brimvale-<name>-<version>-complete" for the name, so an App Name or JRE name equal to the GU's
// or to each other makes one kind of folder be taken for another.
enum class NameClash {
    kNone,
    kAppNameIsGu,  // the App Name is kGuFolderName
    kJreNameIsGu,  // the JRE name is kGuFolderName
    kSameName,     // the App Name and the JRE name are one name
};
// Compares as Windows compares folder names: ASCII letters without case, other bytes exactly. An
// empty name is one not given (e.g. no jre_name yet) and clashes with nothing; the App Name is
// tested first.
NameClash FindNameClash(const char* appName, const char* jreName);
// Why a clash refuses a name, for a log line or an error ("" for kNone).
const char* NameClashReason(NameClash clash);
