/*
 * Joins path pieces by rewriting separators in place and concatenating; the other overload and
 * JoinPath both end in the two-string AppendPath.
 */
#include "path.h"

#include "platform.h"

namespace {

void ToPlatformSeparators(std::string& text) {
    for (char& c : text)
        if (c == platform::kOtherSep)
            c = platform::kPathSep;
}

}  // namespace

std::string& AppendPath(std::string& base, std::string& component) {
    ToPlatformSeparators(base);
    ToPlatformSeparators(component);
    // Where the separator is '/', "a" and "a/" joined with "b" both give "a/b".
    if (!base.empty() && base.back() != platform::kPathSep)
        base += platform::kPathSep;
    base += component;
    return base;
}

std::string& AppendPath(std::string& base, const char* component) {
    // The separator rewrite needs a writable string.
    std::string copy(component);
    return AppendPath(base, copy);
}

std::string& JoinPath(std::string& output, const std::string& base, const char* first,
                      const char* second) {
    output = base;
    AppendPath(output, first);
    if (second)
        AppendPath(output, second);
    return output;
}
