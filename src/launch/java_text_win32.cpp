/*
 * Decodes with the ANSI code page in two calls, one to size the buffer and one to fill it, before
 * trying UTF-8 and then single bytes.
 */
#include <windows.h>
//
#include "java_text.h"

std::vector<uint16_t> NativeToUtf16(const char* text) {
    std::vector<uint16_t> result;
    // Length -1 makes n include the closing NUL, so empty text gives 1.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n > 0) {
        std::vector<wchar_t> wide(static_cast<size_t>(n));
        if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n) == n) {
            result.assign(wide.begin(), wide.end() - 1);  // without the closing NUL
            return result;
        }
    }
    if (Utf8ToUtf16(text, result))
        return result;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        result.push_back(*p);
    return result;
}
