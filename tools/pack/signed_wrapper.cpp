/*
 * Reads what a file's Authenticode signature says, in steps that each rely on the one before.
 * ReadPeLayout finds the certificate table, the table is loaded whole, its first entry's header is
 * checked, and the bytes after that header go to ReadSignature. The result is filled along the
 * way, so after a failure it may hold only the earlier parts.
 */
#include "signed_wrapper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "scoped.h"

namespace {

// A signature table beyond this is no signature of ours (the params attribute and a certificate
// chain take a few hundred kilobytes).
constexpr uint32_t kMaxTableSize = 64u << 20;

}  // namespace

bool ReadFileSignature(const std::string& path, FileSignature* signature, std::string* error) {
    *signature = FileSignature();
    platform::FileOwner owned(platform::OpenFile(path.c_str(), "rb"));
    FILE* file = owned.get();
    if (!file) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    int64_t size = -1;
    if (platform::Seek64(file, 0, SEEK_END) == 0)
        size = platform::Tell64(file);
    if (size < 0) {
        *error = "cannot read " + path;
        return false;
    }
    std::string why;
    signature->pe = ReadPeLayout(file, static_cast<uint64_t>(size), &signature->layout, &why);
    if (signature->pe == PeCheck::kBroken) {
        *error = path + " is a broken Windows executable: " + why;
        return false;
    }
    const PeLayout& layout = signature->layout;
    // A file that is no PE or carries no signature is a valid answer here: table, entryLength and
    // info keep their defaults.
    if (signature->pe != PeCheck::kPe || !layout.signedFile())
        return true;
    // The size comes from the file itself, so it is limited before resize allocates that much.
    if (layout.tableSize > kMaxTableSize) {
        *error = path + " has a certificate table of " + std::to_string(layout.tableSize) +
                 " bytes, more than a signature takes";
        return false;
    }
    signature->table.resize(layout.tableSize);
    bool read = platform::Seek64(file, layout.tableOffset, SEEK_SET) == 0 &&
                fread(signature->table.data(), 1, layout.tableSize, file) == layout.tableSize;
    if (!read) {
        *error = "cannot read the certificate table of " + path;
        return false;
    }
    // ReadPeLayout accepts no table shorter than 8 bytes, so these header reads stay inside it.
    const uint8_t* entry = signature->table.data();
    signature->entryLength = ReadLe32(entry);
    const uint16_t revision = ReadLe16(entry + 4), type = ReadLe16(entry + 6);
    // The length counts its own 8-byte header, so a value of 8 would leave no certificate. A
    // length of 4100 in a table of 4104 passes and hands 4092 bytes to ReadSignature.
    if (signature->entryLength <= kWinCertificateHeaderSize ||
        signature->entryLength > layout.tableSize) {
        *error = path + ": the first certificate's length (" +
                 std::to_string(signature->entryLength) + ") does not fit its table (" +
                 std::to_string(layout.tableSize) + " bytes)";
        return false;
    }
    if (type != kWinCertTypePkcsSignedData || revision != kWinCertRevision2) {
        char found[48];
        snprintf(found, sizeof found, "revision 0x%04X, type %u", revision, type);
        *error = path + ": the first certificate is no Authenticode signature (" + found + ")";
        return false;
    }
    if (!ReadSignature(entry + kWinCertificateHeaderSize,
                       signature->entryLength - kWinCertificateHeaderSize, &signature->info,
                       &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}
