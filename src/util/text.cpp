#include "text.h"

#include <cstdlib>

int32_t LeadingNumber(const char* text) {
    if (!text)
        return 0;
    long long value = strtoll(text, nullptr, 10);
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
