// What every fuzz target shares: the log kept in memory (no system call per line) and a scratch
// folder for what extraction writes. The code under test hands refusals back as results: a
// process that ends on an input is a finding (libFuzzer reports the exit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace fuzz {

// Once per process: the log goes to a fixed in-memory stream.
void Setup();
// Rewinds the in-memory log so that it never fills.
void RewindLog();
// The bytes as a file open for reading (the readers of plain files take a FILE*); null when it
// cannot be opened. The bytes must stay in place until the file is closed.
FILE* OpenBytes(const uint8_t* data, size_t size);
// A folder of this process under $TMPDIR (default /dev/shm, else /tmp), created once.
const std::string& ScratchFolder();

// Runs `job` on a thread that lives as long as the process, for a stage that runs beside the
// code under test; WaitForWorker returns once the job has ended. A thread started and joined per
// input costs the sanitizer runtime several unmaps of its own (each a TLB shootdown on every
// CPU), which made that more than half of an archive target's time.
void StartOnWorker(std::function<void()> job);
void WaitForWorker();

}  // namespace fuzz
