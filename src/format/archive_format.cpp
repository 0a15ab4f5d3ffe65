#include "archive_format.h"

#include <cstring>

#include "text.h"

bool IsSpecialBlockPath(const char* path) {
    return path && strncmp(path, kSpecialBlockPrefix, strlen(kSpecialBlockPrefix)) == 0;
}

bool IsSignatureBlockPath(const char* path) {
    return IsSpecialBlockPath(path) &&
           strcmp(path + strlen(kSpecialBlockPrefix), kSignatureBlockName) == 0;
}

bool EndsWith(const std::string& text, const char* suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// "..", and what Windows turns into ".." by dropping trailing dots and spaces ("...", ".. ").
bool IsParentComponent(const char* begin, const char* end) {
    int dots = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '.')
            ++dots;
        else if (*p != ' ')
            return false;
    }
    return dots >= 2;
}

}  // namespace

const char* RecordPathProblem(const char* path) {
    if (!path)
        return "has no path";
    if (IsSeparator(path[0]) || (path[0] != '\0' && path[1] == ':'))
        return "is absolute";
    // Control characters have no place in a file name, and they would reach the log as they are.
    if (HasControlCharacter(path))
        return "holds a control character";
    const char* start = path;
    for (const char* p = path;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            if (IsParentComponent(start, p))
                return "leads outside the target folder";
            // On Windows a device name opens the device, in any folder and with any extension.
            if (IsDeviceName(start, p))
                return "names a Windows device";
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
    return nullptr;
}

bool IsSafeRecordPath(const char* path) {
    return RecordPathProblem(path) == nullptr;
}
