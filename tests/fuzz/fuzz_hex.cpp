// HexToBytes on any text and any capacity (the key and signature texts).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    if (size == 0)
        return 0;
    int capacity = data[0];  // 0..255, small enough to be reached
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Exactly `capacity` bytes, so that any write past it is seen.
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity > 0 ? capacity : 1]);
    int stored = HexToBytes(capacity > 0 ? output.get() : nullptr, capacity, text.c_str());
    if (stored < 0 || (capacity > 0 && stored > capacity - 1))
        __builtin_trap();
    return 0;
}
