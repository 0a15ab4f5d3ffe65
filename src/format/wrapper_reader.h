// Reading the fields of the wrapper tail and the params block, once for everybody: the launcher
// feeds them from the ring buffer behind its own file, brimvale-pack from a file it inspects or a
// setup it has just built. The rules of what ends an area and how the count is taken live here
// only, so the tool can never pass a setup the launcher would read differently.
#pragma once

#include <functional>
#include <string>

#include "wrapper_layout.h"

// Gives the area's next NUL-terminated field in `text`: false at the end of the area, or for a
// field that with its NUL would exceed wanted.maxSize (the feeder may log that, naming wanted.label).
using FieldPull = std::function<bool(const FieldSpec& wanted, std::string* text)>;

// The number of pairs a params block's count field announces: its leading decimal number (a
// count below 1 means none). A missing or over-long count field reads as -1.
int ParamsCountOf(const std::string* countField);

// What reading a params block found.
struct ParamsBlockRead {
    bool haveCount = false;  // the count field was there and fit
    std::string countText;
    int count = -1;        // ParamsCountOf the count field
    int pairs = 0;         // complete pairs taken
    bool stopped = false;  // onPair asked to stop
    // The block ended (a missing or over-long field) before `count` pairs were complete: what
    // follows cannot be trusted to be a pair.
    bool endedEarly = false;
};

// Reads a params block from just after its marker: onCount is told the count before any pair,
// then onPair of each complete pair in order (index from 0); onPair returns false to stop there.
ParamsBlockRead ReadParamsBlockFields(const FieldPull& next,
                                      const std::function<void(int)>& onCount,
                                      const std::function<bool(int index, const std::string& name,
                                                               const std::string& value)>& onPair);

// Reads the fourteen static fields of the tail from just after its marker into `fields`. A field
// that is missing or too long ends the tail there: it and every later field stay empty, and
// `*endedAt` names it (kTailFieldCount when all were read). Gives the number of fields read.
int ReadTailFields(const FieldPull& next, std::string fields[kTailFieldCount], int* endedAt);

// How many archive records follow a complete tail with these fields, in the order the run takes
// them: the GU group with a "GU Version" (a bare launcher has none), the JRE record with a "JRE
// Version", the App group with an "App Version".
int TailRecordCount(const std::string fields[kTailFieldCount]);
