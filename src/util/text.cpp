#include "text.h"

#include <cstdlib>

int64_t LeadingNumber64(const char* text) {
    // strtoll clamps to its range by itself.
    return text ? static_cast<int64_t>(strtoll(text, nullptr, 10)) : 0;
}

int32_t LeadingNumber(const char* text) {
    if (!text)
        return 0;
    const int64_t value = LeadingNumber64(text);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::unique_ptr<char[]> READSTRING(FILE* file, const char* label, int size) {
    (void)label;  // documents the expected field at the call site
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]());
    if (size < 2)
        return text;
    int n = 0;
    for (;;) {
        int c = fgetc(file);
        if (c == EOF || c == '\0')
            return text;
        text[n++] = static_cast<char>(c);
        if (n == size - 1) {
            fprintf(stdout, "***WARNING - STRING TOO LONG FOR ALLOC %d>%d! (READSTRING) [%s]\n", n,
                    size, text.get());
            fflush(stdout);
            return text;
        }
    }
}

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsControl(unsigned char c) {
    return (c >= 0x01 && c <= 0x1F) || c == 0x7F;
}

}  // namespace

bool IsDeviceName(const char* begin, const char* end) {
    // The device part is what comes before the first dot, without trailing spaces.
    const char* stop = begin;
    while (stop < end && *stop != '.')
        ++stop;
    while (stop > begin && stop[-1] == ' ')
        --stop;
    std::string name;
    for (const char* p = begin; p < stop; ++p)
        name += Upper(*p);
    static const char* const kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kPlain)
        if (name == device)
            return true;
    if (name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0)) {
        unsigned char digit = static_cast<unsigned char>(name[3]);
        return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

bool HasControlCharacter(const char* text) {
    for (const char* p = text; *p; ++p)
        if (IsControl(static_cast<unsigned char>(*p)))
            return true;
    return false;
}

std::string PrintableText(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text; p && *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (IsControl(c)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string UrlForLog(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const size_t host = scheme + 3;
    size_t end = url.find_first_of("/?#", host);
    if (end == std::string::npos)
        end = url.size();
    const size_t at = url.rfind('@', end - 1);
    if (at == std::string::npos || at < host || end == host)
        return url;
    return url.substr(0, host) + "***" + url.substr(at);
}

bool HasCharacterOutsideBasicPlane(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (; *p; ++p) {
        // A four-byte sequence: a lead byte F0-F4 and three continuation bytes.
        if (*p >= 0xF0 && *p <= 0xF4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
            (p[3] & 0xC0) == 0x80)
            return true;
    }
    return false;
}
