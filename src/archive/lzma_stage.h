// The decoding stage of a pipeline: compressed bytes (.lzma or .xz) from one ring buffer become
// the decoded archive stream in another, chunk by chunk.
#pragma once

#include "ring_buffer.h"

// Size of the stage's input and output chunks.
constexpr int kLzmaChunk = 51200;

// Decodes `input` into `output` until the compressed stream ends, `input` ends (closed and
// drained) or the data is corrupt. 0 at either end, 1 on a decoder error (reported on standard
// error only). Closes `output` on every exit; never closes `input` and never reads past the end
// of the compressed stream.
int DecodeLzmaStage(RingBuffer* input, RingBuffer* output);
