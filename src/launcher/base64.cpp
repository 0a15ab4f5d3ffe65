/*
 * Decodes Base64 in groups of four characters, each giving 24 bits and so three bytes. The exact
 * output size is worked out from the length and the padding before the buffer is allocated.
 */
#include "base64.h"

#include <cstring>
#include <new>

#include "log.h"

namespace {

struct DecodeTable {
    uint8_t value[256] = {};
    DecodeTable() {
        static const char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
};

// Built once per process, on first use.
const DecodeTable& Table() {
    static const DecodeTable table;
    return table;
}

}  // namespace

// The result is cleared first and its size set last, so a failed call leaves null bytes and size
// 0.
bool DecodeBase64(const char* text, DecodedBytes* result) {
    result->bytes.reset();
    result->size = 0;
    size_t length = strlen(text);
    if (length % 4 != 0) {
        LogMessage("[Extractor] Base64 deconding failed as input_length is not aligned\n");
        return false;
    }
    // "QUI=" has 4 characters: 4 / 4 * 3 = 3, less 1 for the single "=", gives 2 bytes.
    size_t size = length / 4 * 3;
    if (length > 0 && text[length - 1] == '=')
        --size;
    if (length > 1 && text[length - 2] == '=')
        --size;
    if (size > 0) {
        result->bytes.reset(new (std::nothrow) uint8_t[size]);
        if (!result->bytes) {
            LogMessage("[Extractor] Base64 deconding failed as malloc failed to init %d\n",
                       static_cast<int>(size));
            return false;
        }
    }
    const DecodeTable& table = Table();
    size_t written = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            uint8_t c = static_cast<uint8_t>(text[i + k]);
            v = (v << 6) | (c == '=' ? 0 : table.value[c]);
        }
        // Takes the bytes from the highest down; the bound drops those that padding stands for,
        // such as the third of "QUI=".
        for (int shift = 16; shift >= 0; shift -= 8)
            if (written < size)
                result->bytes[written++] = static_cast<uint8_t>(v >> shift);
    }
    result->size = static_cast<int>(size);
    return true;
}
