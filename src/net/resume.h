// Going on with a download whose connection broke: what the first answer said about the body,
// and whether the answer to a request for the rest continues that same body.
#pragma once

#include <cstdint>
#include <string>

// What the first answer says about its body.
struct BodyIdentity {
    int64_t total = -1;        // Content-Length; -1 when unknown
    std::string etag;          // empty when the answer had none (or an unusable one)
    std::string lastModified;  // likewise
};

// The answer to a request for the bytes from some offset on.
struct ResumeAnswer {
    int status = -1;
    int64_t contentLength = -1;  // -1 when absent
    std::string contentRange;    // empty when absent
    std::string etag;
    std::string lastModified;
};

enum class ResumeVerdict {
    kContinue,    // 206: the body goes on from the offset
    kSkipPrefix,  // 200: the whole body again; its first `offset` bytes are already here
    kRefuse,      // not the rest of the same body: the download fails
};

// A byte count written out whole: decimal digits only, at most 18 of them. False for anything
// else.
bool ParseCount(const std::string& text, int64_t* out);

// A validator as the server sent it, or empty when it cannot be sent back in a request header
// (control characters, or longer than any real one).
std::string UsableValidator(const std::string& value);

// What If-Range carries: a strong ETag, else Last-Modified, else nothing (empty).
std::string IfRangeValue(const BodyIdentity& first);

// Splits "bytes FIRST-LAST/TOTAL". False for anything else, "*" totals included.
bool ParseContentRange(const std::string& text, int64_t* first, int64_t* last, int64_t* total);

// Judges the answer to a request for the bytes of `first`'s body from `offset` on.
ResumeVerdict JudgeResumeAnswer(const BodyIdentity& first, int64_t offset,
                                const ResumeAnswer& answer);
