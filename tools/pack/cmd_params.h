// The work of `brimvale-pack params`, for `build` too: a wrapper with a new params block, in its
// signature when it is signed, appended when it is not.
#pragma once

#include <string>

#include "wrapper_format.h"

struct ParamsRequest {
    std::string inPath;
    std::string outPath;  // may be inPath
    ParamPairs changes;   // each replaces the pair of its name, or is added at the end
    bool clear = false;   // start from no pairs instead of IN's
    bool quiet = false;   // no progress line and no summary
};

// Writes request.outPath. False with `error` (one line) when it cannot; OUT is then not written
// and IN is untouched.
bool SetWrapperParams(const ParamsRequest& request, std::string* error);
