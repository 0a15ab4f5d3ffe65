// What the maker's tool needs of a Windows executable's headers: where the checksum and the
// security directory entry lie, and where the attribute-certificate table (the Authenticode
// signature) is. Also the image checksum that Windows tools compute over a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// WIN_CERTIFICATE: dwLength (4), wRevision (2), wCertificateType (2), then the certificate.
constexpr uint32_t kWinCertificateHeaderSize = 8;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;

struct PeLayout {
    uint64_t fileSize = 0;
    uint32_t checksumOffset = 0;       // file offset of the optional header's CheckSum
    uint32_t securityEntryOffset = 0;  // file offset of the security directory entry
    uint32_t headersEnd = 0;           // end of the headers that hold both fields
    uint32_t tableOffset = 0;          // the attribute-certificate table; 0 when unsigned
    uint32_t tableSize = 0;
    bool signedFile() const { return tableSize != 0; }
};

enum class PeCheck { kPe, kNotPe, kBroken };

// Reads the headers of `file` (`fileSize` bytes). kNotPe: no MZ header leading to a PE signature.
// kBroken, with `error`: a PE whose headers or security directory cannot be right (too short, an
// unknown optional-header magic, a certificate table that lies outside the file).
PeCheck ReadPeLayout(FILE* file, uint64_t fileSize, PeLayout* layout, std::string* error);

// The image checksum: 16-bit little-endian words summed with end-around carry, then the file
// length added. Feed the whole file with its CheckSum field read as zero.
struct PeChecksum {
    uint64_t sum = 0;
    uint64_t length = 0;
    bool odd = false;  // a byte is waiting for its partner
    uint8_t pending = 0;
};
void PeChecksum_feed(PeChecksum* checksum, const uint8_t* data, size_t length);
uint32_t PeChecksum_value(const PeChecksum& checksum);

inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline void WriteLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void WriteLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
