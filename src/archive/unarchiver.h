// Extracts archive streams (records of type, path, length and content) from a ring buffer into
// a folder; compressed archives nested as "*.p2.l2" records are extracted on the fly.
#pragma once

#include <string>

#include "archive_format.h"  // kMaxAcceptedArchiveNesting
#include "ring_buffer.h"

struct ExtractionState;  // hash, pending header fields and signature of a verified extraction

// Extracts one record. 0 after a folder, file, skipped empty file or nested archive; -1 at end
// of stream or after a signature record. Every failure on the way (a refused path, a file that
// cannot be created or written, a stream that breaks off or is malformed, archives nested more
// than kMaxAcceptedArchiveNesting deep) deletes `targetFolder` and ends the process with status 1.
int Unarchiver_extractRecord(RingBuffer* source, const std::string& targetFolder,
                             ExtractionState* state);
// One record without hashing or verification (the wrapper tail's file section).
int Unarchiver_extractNext(RingBuffer* source, const std::string& targetFolder);
// A whole compressed archive's stream, hashed and then verified; a failed verification deletes
// `targetFolder` and ends the process with status 1. Returns 0. `depth` counts the archives this
// one is nested in (0 for one read from a file or a download).
int Unarchiver_extractArchive(RingBuffer* source, const std::string& targetFolder, int depth = 0);

// The unpack200 program used for type 2 records (process-wide; empty until a runtime exists).
void SetUnarchiverUnpack200Path(const std::string& path);
const std::string& UnarchiverUnpack200Path();
