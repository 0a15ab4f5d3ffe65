/*
 * Judges App and JRE names before they become parts of folder names: their characters, their
 * length in UTF-16 units, clashes between them, and characters that change how a name looks. The
 * tests keep no state and none includes the others, so a name that passes one may still fail
 * another. Utf16Length relies on the strict decoder Utf8SequenceLength, while FormatCharacterIn
 * decodes leniently by itself.
 */
#include "name_rules.h"

#include <cstdint>
#include <cstring>

#include "text.h"

bool IsSafeAppName(const char* name) {
    if (strpbrk(name, "\\/:*?\"<>|") || HasControlCharacter(name))
        return false;
    // The master folder's name ends with the App Name, and Java cannot load classes below it.
    if (HasCharacterOutsideBasicPlane(name))
        return false;
    size_t length = strlen(name);
    // Must come before the tests below, as name[length - 1] would read in front of an empty
    // string.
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
    // Dots alone would act as a path step, as ".." does; "17.0.2+8" clears onlyDots at its first
    // digit. The *name test lets the empty name through, for which onlyDots is still true.
    return !(*name && onlyDots);
}

namespace {

bool IsContinuation(unsigned char c) {
    // The terminating NUL fails this test, so Utf8SequenceLength never looks past the end of a
    // string that stops inside a sequence.
    return (c & 0xC0) == 0x80;
}

// Bytes of the valid UTF-8 sequence at `p` (no overlong form, surrogate or code point above
// U+10FFFF), or 0 when none begins there.
size_t Utf8SequenceLength(const unsigned char* p) {
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte leads start at 0xC2.
    if (c >= 0xC2 && c <= 0xDF)
        return IsContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After 0xE0 a lower second byte would be overlong; after 0xED a higher one would give a
        // surrogate (ED A0 80 is U+D800).
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && IsContinuation(p[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // 0xF0 needs at least 0x90 to reach U+10000, and 0xF4 at most 0x8F to stay within
        // U+10FFFF.
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && IsContinuation(p[2]) && IsContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

// ASCII only, whatever the C locale says about other bytes.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameFolderName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    // True only when both names end together, so a name that merely begins the other one differs.
    return *a == *b;
}

}  // namespace

size_t Utf16Length(const char* name) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    size_t units = 0;
    while (*p) {
        const size_t bytes = Utf8SequenceLength(p);
        units += bytes == 4 ? 2 : 1;  // a supplementary code point takes a surrogate pair
        p += bytes == 0 ? 1 : bytes;
    }
    return units;
}

bool FitsNameLength(const char* name) {
    return Utf16Length(name) <= kMaxNameLength;
}

NameClash FindNameClash(const char* appName, const char* jreName) {
    if (*appName && SameFolderName(appName, kGuFolderName))
        return NameClash::kAppNameIsGu;
    if (*jreName && SameFolderName(jreName, kGuFolderName))
        return NameClash::kJreNameIsGu;
    // An empty jreName needs no test here: it cannot equal a non-empty appName.
    if (*appName && SameFolderName(appName, jreName))
        return NameClash::kSameName;
    return NameClash::kNone;
}

const char* NameClashReason(NameClash clash) {
    switch (clash) {
        case NameClash::kAppNameIsGu:
        case NameClash::kJreNameIsGu:
            return "it is the GU's folder name Brimvale (in any case), so its folders would be "
                   "taken for the GU's";
        case NameClash::kSameName:
            return "the App Name and the JRE name are the same (in any case), so their folders "
                   "would be taken for each other";
        case NameClash::kNone:
            break;
    }
    return "";
}

uint32_t FormatCharacterIn(const char* name) {
    // Unicode's Cf characters of the basic plane (those above it are refused anyway).
    static const struct {
        uint32_t first, last;
    } kFormat[] = {
        {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
        {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E},
        {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    while (*p) {
        uint32_t c = *p;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Keeps the lead byte's payload bits. For E2 80 AE, c goes from 0x02 to 0x80 and then to
        // 0x202E.
        c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0xFF;
        ++p;
        // Stops at the first byte that is no continuation, NUL included, so a cut-off sequence
        // cannot swallow the next character or the end.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more, ++p)
            c = c << 6 | (*p & 0x3F);
        for (const auto& range : kFormat)
            if (c >= range.first && c <= range.last)
                return c;
    }
    return 0;
}
