/*
 * Turns Base64 text into bytes through a 256-entry lookup table that is filled on first use and
 * only read afterwards. The length and, in strict mode, the characters are checked before the
 * output is sized and allocated. The caller's result is emptied at the start and filled only at
 * the end, so a failing return leaves it empty.
 */
#include "base64.h"

#include <cctype>
#include <new>
#include <string>

namespace {

constexpr uint8_t kNotInAlphabet = 0xFF;

struct DecodeTable {
    uint8_t value[256];
    DecodeTable() {
        static const char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (uint8_t& v : value)
            v = kNotInAlphabet;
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

Base64Result DecodeBase64(const char* text, size_t length, const Base64Rules& rules,
                          DecodedBytes* result) {
    result->bytes.reset();
    result->size = 0;
    std::string kept;
    if (rules.skipWhiteSpace) {
        kept.reserve(length);
        for (size_t i = 0; i < length; ++i)
            if (!isspace(static_cast<unsigned char>(text[i])))
                kept += text[i];
        // From here text points into kept, which is why kept is declared outside this block.
        text = kept.data();
        length = kept.size();
    }
    if (length % 4 != 0)
        return Base64Result::kBadLength;
    const DecodeTable& table = Table();
    if (rules.strict) {
        // "=" has no entry in the table either, so it must be exempted here.
        for (size_t i = 0; i < length; ++i)
            if (text[i] != '=' && table.value[static_cast<uint8_t>(text[i])] == kNotInAlphabet)
                return Base64Result::kBadCharacter;
    }
    // Four characters carry three bytes, less the padding: "TWE=" gives 3 - 1 = 2.
    size_t size = length / 4 * 3;
    if (length > 0 && text[length - 1] == '=')
        --size;
    if (length > 1 && text[length - 2] == '=')
        --size;
    std::unique_ptr<uint8_t[]> bytes;
    if (size > 0) {
        bytes.reset(new (std::nothrow) uint8_t[size]);
        if (!bytes)
            return Base64Result::kNoMemory;
    }
    size_t written = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            uint8_t digit = table.value[static_cast<uint8_t>(text[i + k])];
            v = (v << 6) | (digit == kNotInAlphabet ? 0 : digit);
        }
        // The size check drops the zero bytes that padding produces: "TWE=" becomes 0x4D6100, of
        // which only 4D and 61 are stored.
        for (int shift = 16; shift >= 0; shift -= 8)
            if (written < size)
                bytes[written++] = static_cast<uint8_t>(v >> shift);
    }
    result->bytes = std::move(bytes);
    result->size = static_cast<int>(size);
    return Base64Result::kOk;
}
