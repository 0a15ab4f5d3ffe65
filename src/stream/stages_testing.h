// Test seams of the stream stages. Nothing in the launcher calls these.
#pragma once

#include <cstdint>

#include "ring_buffer.h"

// Test seam: waits up to `timeoutMs` for the FileReader that Streamer_openFileReader started for
// `buffer`. 0 when it has ended, 1 on time-out, -1 when no reader was started for `buffer`.
int Streamer_waitForFileReaderForTesting(RingBuffer* buffer, uint32_t timeoutMs);
// Waits (up to `timeoutMs` each) for every reader thread of the process that is still running,
// so a test can end its log capture without a reader logging into it afterwards. A reader that
// stays blocked (its consumer left the buffer open and full) is waited for only once.
void Streamer_waitForFileReadersForTesting(uint32_t timeoutMs);
