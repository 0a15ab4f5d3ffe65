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
