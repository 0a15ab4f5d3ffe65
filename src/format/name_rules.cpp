#include "name_rules.h"

#include <cstring>

#include "text.h"

bool IsSafeAppName(const char* name) {
    if (strpbrk(name, "\\/:*?\"<>|") || HasControlCharacter(name))
        return false;
    // The master folder's name ends with the App Name, and Java cannot load classes below it.
    if (HasCharacterOutsideBasicPlane(name))
        return false;
    size_t length = strlen(name);
    if (length == 0)
        return true;
    if (name[0] == ' ' || name[0] == '.' || name[length - 1] == ' ' || name[length - 1] == '.')
        return false;  // covers "." and ".." too
    return !IsDeviceName(name, name + length);
}

bool IsSafeJreName(const char* name) {
    bool onlyDots = true;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain && c != '.' && c != '_' && c != '+')
            return false;
        if (c != '.')
            onlyDots = false;
    }
    return !(*name && onlyDots);
}
