// Which App and JRE names the launcher accepts. brimvale-pack applies the same rules, so a wrapper
// it writes never carries a name the launcher would refuse.
#pragma once

// Whether an App Name can be the end of the master folder's name: none of \ / : * ? " < > |,
// no control character, not "." or "..", no device name, no leading or trailing space or dot,
// no character outside Unicode's basic plane (an emoji, say: Java cannot load classes from a
// folder whose path holds one). Anything else a product name may hold stays allowed ("-", "&",
// "'", "(", other non-ASCII).
bool IsSafeAppName(const char* name);
// Whether a JRE name may name folders (split at "-" by PickFolder) and a URL path: letters,
// digits, ".", "_" and "+" only, and not made of dots alone. The empty name is allowed.
bool IsSafeJreName(const char* name);
