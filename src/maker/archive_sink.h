// Where the maker's archive code hands a byte stream: the writer its records, the decoder what it
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Receives the stream's bytes in order; false stops the writer (the sink keeps its own error).
using ArchiveSink = std::function<bool(const uint8_t* data, size_t length)>;
