#include "resume.h"

#include <cctype>

namespace {

constexpr size_t kLongestValidator = 256;

// A validator that both answers carry must be the same; `required` also wants it present in
// `answer` when `first` had it.
bool SameValidator(const std::string& first, const std::string& answer, bool required) {
    if (first.empty())
        return true;
    if (answer.empty())
        return !required;
    return first == answer;
}

}  // namespace

bool ParseCount(const std::string& text, int64_t* out) {
    if (text.empty() || text.size() > 18)
        return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

std::string UsableValidator(const std::string& value) {
    if (value.size() > kLongestValidator)
        return std::string();
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return std::string();
    return value;
}

std::string IfRangeValue(const BodyIdentity& first) {
    // A weak ETag may not be used in If-Range: a server would never match it.
    if (!first.etag.empty() && first.etag.compare(0, 2, "W/") != 0)
        return first.etag;
    return first.lastModified;
}

bool ParseContentRange(const std::string& text, int64_t* first, int64_t* last, int64_t* total) {
    const std::string unit = "bytes ";
    if (text.size() <= unit.size())
        return false;
    for (size_t i = 0; i < unit.size(); ++i)
        if (tolower(static_cast<unsigned char>(text[i])) != unit[i])
            return false;
    const std::string rest = text.substr(unit.size());
    const size_t dash = rest.find('-');
    const size_t slash = rest.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash)
        return false;
    int64_t a = 0, b = 0, t = 0;
    if (!ParseCount(rest.substr(0, dash), &a) ||
        !ParseCount(rest.substr(dash + 1, slash - dash - 1), &b) ||
        !ParseCount(rest.substr(slash + 1), &t))
        return false;
    if (a > b || b >= t)
        return false;
    *first = a;
    *last = b;
    *total = t;
    return true;
}

ResumeVerdict JudgeResumeAnswer(const BodyIdentity& first, int64_t offset,
                                const ResumeAnswer& answer) {
    if (first.total <= 0 || offset <= 0 || offset >= first.total)
        return ResumeVerdict::kRefuse;
    if (answer.status == 206) {
        // If-Range matched, so a validator the server leaves out is not a different one.
        int64_t a = 0, b = 0, total = 0;
        if (!ParseContentRange(answer.contentRange, &a, &b, &total) || a != offset ||
            total != first.total)
            return ResumeVerdict::kRefuse;
        if (answer.contentLength >= 0 && answer.contentLength != b - a + 1)
            return ResumeVerdict::kRefuse;
        if (!SameValidator(first.etag, answer.etag, false) ||
            !SameValidator(first.lastModified, answer.lastModified, false))
            return ResumeVerdict::kRefuse;
        return ResumeVerdict::kContinue;
    }
    if (answer.status == 200) {
        // The whole body again: from a server that ignores ranges, or because If-Range did not
        // match. Only the same validators tell the two apart.
        if (answer.contentLength != first.total)
            return ResumeVerdict::kRefuse;
        // The first answer's strongest validator must come back; any other must not differ.
        const bool byTag = !first.etag.empty();
        if (!SameValidator(first.etag, answer.etag, byTag) ||
            !SameValidator(first.lastModified, answer.lastModified, !byTag))
            return ResumeVerdict::kRefuse;
        return ResumeVerdict::kSkipPrefix;
    }
    return ResumeVerdict::kRefuse;
}
