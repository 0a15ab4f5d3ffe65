/*
 * Decodes UTF-8 strictly into UTF-16 units, refusing malformed text so that NativeToUtf16 can fall
 * back to another reading.
 */
#include "java_text.h"

#include <cstring>

void AppendUtf16(uint32_t codePoint, std::vector<uint16_t>& out) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<uint16_t>(codePoint));
        return;
    }
    // U+1F600 leaves 0xF600 here, whose upper ten bits give 0xD83D and lower ten 0xDE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<uint16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)));
}

bool Utf8ToUtf16(const char* text, std::vector<uint16_t>& out) {
    std::vector<uint16_t> result;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (extra < 0)
            return false;
        // The mask keeps the lead byte's payload: for C3 A9 it leaves 3, and the loop makes that
        // 0xE9.
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            // The closing NUL fails this test too, so a sequence cut short ends the decoding
            // before anything past the text is read.
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        AppendUtf16(code, result);
        p += extra + 1;
    }
    out.swap(result);
    return true;
}
