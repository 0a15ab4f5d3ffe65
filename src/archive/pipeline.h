// The decoding and extracting stages of the archive pipelines, and the pipeline that extracts a
// compressed archive written into a caller's ring buffer (nested archives, extract tests).
#pragma once

#include <string>

#include "ring_buffer.h"
#include "stages.h"

// Capacity of the buffer between the UnLZMAer and the UnArchiver of Streamer_extractFromBuffer.
constexpr int kExtractBufferCapacity = 102400;

// Stage procedures taking a DecodeArgs: the UnLZMAer decodes `input` into `output` (and closes
// `output`); the UnArchiver extracts and verifies the archive read from `output` into
// `targetFolder`. Both log their start and end lines and return 0.
unsigned UnLZMAerStage(void* decodeArgs);
unsigned UnArchiverStage(void* decodeArgs);

// Starts an UnLZMAer reading `input` and an UnArchiver extracting into `targetFolder`, with a
// buffer (label 5) between them, and returns at once with both thread handles set (a slot is
// null when its thread could not start). The caller writes the compressed archive into `input`
// and waits for `unArchiver`; closing `input` is optional when the archive is complete.
// So that a feeder never waits on stages that have stopped reading, the UnLZMAer closes `input`
// when it ends and the UnArchiver closes its own input when it ends. `input` must stay alive
// until both threads have ended (Streamer_finishExtraction waits for both).
// `depth` counts the archives the extracted one is nested in.
PipelineThreads Streamer_extractFromBuffer(RingBuffer* input, const std::string& targetFolder,
                                           int depth = 0);

// Waits for the UnArchiver and then the UnLZMAer of `threads` and releases their handles.
void Streamer_finishExtraction(PipelineThreads* threads);
