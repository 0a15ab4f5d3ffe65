/*
 * Finds the header positions that matter for signing an executable, and computes the image
 * checksum. ReadPeLayout walks from the DOS header through the PE signature to the optional
 * header, checks each step against the file size before reading on, and fills the layout as it
 * goes. The checksum functions do not depend on it: PeChecksum_feed takes the file in order, in
 * pieces of any length, and PeChecksum_value folds the result without changing the state.
 */
#include "pe_image.h"

#include <vector>

#include "platform.h"

namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kSecurityDirectory = 4;

bool ReadAt(FILE* file, uint64_t offset, uint8_t* data, size_t length) {
    return platform::Seek64(file, static_cast<int64_t>(offset), SEEK_SET) == 0 &&
           fread(data, 1, length, file) == length;
}

}  // namespace

PeCheck ReadPeLayout(FILE* file, uint64_t fileSize, PeLayout* layout, std::string* error) {
    *layout = PeLayout();
    layout->fileSize = fileSize;
    uint8_t dos[64];
    if (fileSize < sizeof dos || !ReadAt(file, 0, dos, sizeof dos) || dos[0] != 'M' ||
        dos[1] != 'Z')
        return PeCheck::kNotPe;
    const uint64_t peOffset = ReadLe32(dos + 0x3C);
    uint8_t coff[24];  // signature and file header
    // peOffset is held in 64 bits, so this addition cannot wrap even for an offset of 0xFFFFFFFF.
    if (peOffset + sizeof coff > fileSize || !ReadAt(file, peOffset, coff, sizeof coff) ||
        ReadLe32(coff) != kPeSignature)
        return PeCheck::kNotPe;

    const uint16_t optionalSize = ReadLe16(coff + 20);
    const uint64_t optionalOffset = peOffset + sizeof coff;
    if (optionalSize < 2 || optionalOffset + optionalSize > fileSize) {
        *error = "its optional header runs past the end of the file";
        return PeCheck::kBroken;
    }
    std::vector<uint8_t> optional(optionalSize);
    if (!ReadAt(file, optionalOffset, optional.data(), optional.size())) {
        *error = "its headers cannot be read";
        return PeCheck::kBroken;
    }
    const uint16_t magic = ReadLe16(optional.data());
    uint32_t countOffset, directoriesOffset;
    if (magic == kMagicPe32) {
        countOffset = 92;
        directoriesOffset = 96;
    } else if (magic == kMagicPe32Plus) {
        countOffset = 108;
        directoriesOffset = 112;
    } else {
        char text[64];
        snprintf(text, sizeof text, "its optional header has the unknown magic 0x%X", magic);
        *error = text;
        return PeCheck::kBroken;
    }
    // Directory entries take 8 bytes each, so the entry starts at 96 + 32 = 128 in a PE32 header
    // and at 112 + 32 = 144 in a PE32+ one.
    const uint32_t securityEntry = directoriesOffset + kSecurityDirectory * 8;
    // The size test comes first, so the count is read only when it lies inside the buffer. Index 4
    // needs a count of at least 5.
    if (optionalSize < securityEntry + 8 ||
        ReadLe32(optional.data() + countOffset) <= kSecurityDirectory) {
        *error = "its optional header has no security directory entry";
        return PeCheck::kBroken;
    }
    layout->checksumOffset = static_cast<uint32_t>(optionalOffset + 64);
    layout->securityEntryOffset = static_cast<uint32_t>(optionalOffset + securityEntry);
    layout->headersEnd = layout->securityEntryOffset + 8;
    const uint32_t tableOffset = ReadLe32(optional.data() + securityEntry);
    const uint32_t tableSize = ReadLe32(optional.data() + securityEntry + 4);
    if (tableOffset == 0 && tableSize == 0)
        return PeCheck::kPe;
    // The security directory holds a file offset, not a memory address as other directories do, so
    // it compares directly with the file size. The sum is widened because two 32-bit values could
    // wrap.
    if (tableOffset < layout->headersEnd || tableSize < kWinCertificateHeaderSize ||
        static_cast<uint64_t>(tableOffset) + tableSize > fileSize) {
        *error = "its certificate table (offset " + std::to_string(tableOffset) + ", " +
                 std::to_string(tableSize) + " bytes) lies outside the file (" +
                 std::to_string(fileSize) + " bytes)";
        return PeCheck::kBroken;
    }
    layout->tableOffset = tableOffset;
    layout->tableSize = tableSize;
    return PeCheck::kPe;
}

void PeChecksum_feed(PeChecksum* checksum, const uint8_t* data, size_t length) {
    checksum->length += length;
    size_t i = 0;
    uint64_t sum = checksum->sum;
    // The byte held back from an earlier call is the low half of a word, so the first new byte
    // becomes its high half: 0x34 pending, then 0x12, adds 0x1234.
    if (checksum->odd && length > 0) {
        sum += static_cast<uint64_t>(checksum->pending) | static_cast<uint64_t>(data[0]) << 8;
        checksum->odd = false;
        i = 1;
    }
    // Plain sums without a carry step in the loop, so the compiler can vectorise it; the end-around
    // carry is folded in afterwards, which gives the same ones'-complement sum.
    const size_t words = (length - i) / 2;
    const uint8_t* p = data + i;
    uint64_t block = 0;
    for (size_t k = 0; k < words; ++k)
        block += static_cast<uint64_t>(p[2 * k]) | static_cast<uint64_t>(p[2 * k + 1]) << 8;
    sum += block;
    // Folding keeps the running sum below 2^32 between calls: 0x100000001 becomes 0x1 + 0x10000 =
    // 0x10001.
    while (sum >> 32)
        sum = (sum & 0xFFFF) + (sum >> 16);
    i += 2 * words;
    if (i < length) {
        checksum->pending = data[i];
        checksum->odd = true;
    }
    checksum->sum = sum;
}

uint32_t PeChecksum_value(const PeChecksum& checksum) {
    uint64_t sum = checksum.sum;
    if (checksum.odd)
        sum += checksum.pending;  // a last odd byte counts as a word with a zero high byte
    // One fold may carry again, hence the loop: 0x1FFFF gives 0x10000, which gives 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + checksum.length);
}
