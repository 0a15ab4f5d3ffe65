// The maker's side of a wrapper: launcher bytes, then the wrapper tail (tail marker, the fourteen
// static fields, the archive records), then the params block (params marker, count, name/value
// pairs) at the end of the file. Also a reader for `inspect` and for the check `build` ends with,
// which takes the fields as the launcher does (wrapper_reader.h).
//
// Unlike the launcher, this code holds both markers as plain constants; it must never be linked
// into the launcher, whose own image may not contain them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "wrapper_layout.h"
#include "wrapper_reader.h"

extern const uint8_t kWrapperTailMarker[kTailMarkerSize];
extern const uint8_t kWrapperParamsMarker[kParamsMarkerSize];

// The launcher's marker search over a byte stream fed in pieces: a byte that breaks a partial
// match is not compared with the marker's first byte again.
struct MarkerScan {
    const uint8_t* marker = nullptr;
    int length = 0;
    int matched = 0;        // bytes of the marker matched so far
    uint64_t consumed = 0;  // bytes fed so far
    bool found = false;
    uint64_t end = 0;  // with found: bytes consumed up to and including the marker's last byte
};
void MarkerScan_init(MarkerScan* scan, const uint8_t* marker, int length);
void MarkerScan_feed(MarkerScan* scan, const uint8_t* data, size_t length);

// One archive record of the tail: `path` with the content of `sourceFile`, or with length 0 when
// `sourceFile` is empty.
struct WrapperRecord {
    std::string path;
    std::string sourceFile;
};

struct WrapperPlan {
    std::string launcherFile;
    std::string outFile;
    std::string fields[kTailFieldCount];  // index with TailField
    std::vector<WrapperRecord> records;   // GU group, JRE record, App group, in that order
    std::vector<std::pair<std::string, std::string>> params;
    bool writeParams = true;  // false: no params block, the form that is signed before `params`
    std::function<void(size_t)> onWritten;  // told of every piece written, for progress
};

using ParamPairs = std::vector<std::pair<std::string, std::string>>;

// False with `error` when a pair has no name or a name or value does not fit its field.
bool CheckParamPairs(const ParamPairs& params, std::string* error);
// The params block as the launcher reads it: marker, count, then each name and value with its
// NUL. No filler.
std::string ParamsBlockBytes(const ParamPairs& params);

// False with `error` when a value does not fit its field (the reader would cut it or refuse the
// area) or a parameter name is empty.
bool CheckWrapperFields(const WrapperPlan& plan, std::string* error);
// Writes plan.outFile. Refuses (false with `error`, no file left behind) a launcher or record
// content that holds a marker the launcher would find before its own area. Pads with zero bytes
// before a marker only where the bytes before it would hide it from the launcher's search.
bool WriteWrapper(const WrapperPlan& plan, std::string* error);

// What `inspect` reads back.
struct WrapperRecordInfo {
    std::string path;
    std::string typeText;
    bool hasLength = false;
    int64_t length = 0;
};
struct WrapperContents {
    uint64_t tailMarkerOffset = 0;  // offset of the tail marker's first byte
    std::string fields[kTailFieldCount];
    std::vector<WrapperRecordInfo> records;
    int expectedRecords = 0;  // what the tail's versions call for
    bool haveParams = false;
    uint64_t paramsMarkerOffset = 0;
    std::string paramsCount;
    int paramsCountValue = -1;  // the pairs the launcher takes the count to announce
    int paramsPairs = 0;        // complete pairs read, kept in `params` or not
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::string> problems;  // anything the launcher would read differently
};
// False with `error` when the file cannot be read or holds no tail marker. Keeps at most
// `keepPairs` params pairs in `contents` (the rest are counted in paramsPairs only), so a block
// of millions of pairs costs no more memory than a few.
bool ReadWrapper(const std::string& path, WrapperContents* contents, std::string* error,
                 size_t keepPairs = SIZE_MAX);
