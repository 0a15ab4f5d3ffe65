#include "signature.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "fs.h"
#include "log.h"

struct PublicKey {
    rsa_key key;
};

namespace {

const char kAsterisks[] =
    "***********************************************************************\n";

// A stable number for the log: the first four bytes of SHA-256 of the DER text, never 0.
uint32_t KeyIdOf(const uint8_t* der, unsigned long length) {
    hash_state md;
    uint8_t digest[32];
    sha256_init(&md);
    sha256_process(&md, der, length);
    sha256_done(&md, digest);
    uint32_t id = (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) |
                  (uint32_t{digest[2]} << 8) | digest[3];
    return id == 0 ? 1 : id;
}

// -1 when the verification call fails (or there is no key), else 1 valid / 0 invalid.
int VerifyBytes(const uint8_t digest[kMixedDigestSize], const uint8_t* signature, int length,
                const PublicKey* key) {
    if (key == nullptr)
        return -1;
    int hashIndex = RegisterArchiveHashes();
    if (hashIndex < 0)
        return -1;
    int valid = 0;
    // Verification only reads the key; this libtomcrypt's prototype lacks the const.
    int err = rsa_verify_hash_ex(signature, static_cast<unsigned long>(length), digest,
                                 kMixedDigestSize, LTC_PKCS_1_PSS, hashIndex, kMixedDigestSize,
                                 &valid, const_cast<rsa_key*>(&key->key));
    if (err != CRYPT_OK)
        return -1;
    return valid ? 1 : 0;
}

std::vector<uint8_t> DecodeHex(const char* hexText, int* count) {
    int capacity = static_cast<int>(strlen(hexText) / 2 + 2);
    std::vector<uint8_t> bytes(capacity, 0);
    *count = HexToBytes(bytes.data(), capacity, hexText);
    return bytes;
}

}  // namespace

void UseLibTomMath() {
    static std::once_flag once;
    std::call_once(once, [] { ltc_mp = ltm_desc; });
}

int HexToBytes(uint8_t* output, int capacity, const char* hexText) {
    int length = static_cast<int>(strlen(hexText));
    int stored = 0;
    for (int i = 0; i < length; i += 2) {
        unsigned int value = 0;
        if (sscanf(hexText + i, "%2x", &value) != 1)
            break;
        if (stored >= capacity - 1) {
            // Where the log's copy goes, not into the log file.
            char line[96];
            snprintf(line, sizeof line, "[Utils] ERROR - HexToBytes is writing too far! %d %d\n",
                     (length + 1) / 2, capacity);
            LogConsoleText(line);
            break;
        }
        output[stored++] = static_cast<uint8_t>(value);
    }
    if (capacity > 0)
        output[stored] = 0;
    return stored;
}

PublicKey* ImportPublicKey(const uint8_t* derBytes, unsigned long length) {
    UseLibTomMath();
    std::unique_ptr<PublicKey> key(new PublicKey());
    // rsa_import reads a SubjectPublicKeyInfo as well as a bare PKCS #1 key, and frees what it
    // allocated when it fails.
    if (derBytes == nullptr || length == 0 || rsa_import(derBytes, length, &key->key) != CRYPT_OK) {
        LogConsoleText("ERROR - unable to import public key.\n");
        return nullptr;
    }
    return key.release();
}

void ReleasePublicKey(PublicKey* key) {
    if (key == nullptr)
        return;
    rsa_free(&key->key);
    delete key;
}

Result LoadSignatureKey(const char* hexText, ArchiveKey* key) {
    key->key.reset();
    key->id = 0;
    if (hexText == nullptr) {
        LogMessage("[Extractor] Public key empty (no public key)\n");
        return Result::Ok();
    }
    if (hexText[0] == '\0') {
        LogMessage("[Extractor] Public key length %d (no public key)\n", 0);
        return Result::Ok();
    }
    int count = 0;
    std::vector<uint8_t> der = DecodeHex(hexText, &count);
    LogMessage("[Extractor] Processed public key of length %d\n", count);
    LogMessage("[Extractor] Hex: %s\n", hexText);
    key->key.reset(ImportPublicKey(der.data(), static_cast<unsigned long>(count)));
    if (!key->key) {
        // A key that is there but unusable must not count as no key: that would switch
        // verification off and let an unsigned archive install.
        LogError(
            "[Extractor] ERROR: the archive signature key in the wrapper cannot be imported; "
            "refusing to install anything without verification.\n");
        return Result::Failed();
    }
    key->id = KeyIdOf(der.data(), static_cast<unsigned long>(count));
    return Result::Ok();
}

int CheckSignature(const uint8_t digest[kMixedDigestSize], const char* signatureHex,
                   PublicKey* key) {
    if (key == nullptr || signatureHex == nullptr)
        return -1;
    int count = 0;
    std::vector<uint8_t> signature = DecodeHex(signatureHex, &count);
    return VerifyBytes(digest, signature.data(), count, key);
}

Result VerifyArchiveSignature(MixedHash* hash, const char* signatureHex, const PublicKey* key,
                              const std::string& targetFolder) {
    LogMessage("[Unarchiver] Verifying signature\n");
    uint8_t digest[kMixedDigestSize];
    MixedHash_finish(hash, digest);
    int count = 0;
    std::vector<uint8_t> signature = DecodeHex(signatureHex != nullptr ? signatureHex : "", &count);
    LogMessage("[Unarchiver] Produced a signature of length %d\n", count);
    // Without a key the archive cannot be verified; that counts as a failed verification call.
    int result = VerifyBytes(digest, signature.data(), count, key);
    if (result == 1) {
        LogMessage("[Unarchiver] Archive signature verified.\n");
        return Result::Ok();
    }
    if (result < 0) {
        LogConsoleText("ERROR - signature verification failed.\n");
    }
    LogMessage("%s", kAsterisks);
    LogMessage("[Unarchiver] ERROR - unable to verify signature of hash of archive.\n");
    LogMessage("[Unarchiver] Brimvale will disregard this update.\n");
    DeleteFolder(targetFolder);
    LogMessage("%s", kAsterisks);
    return Result::Failed();
}
