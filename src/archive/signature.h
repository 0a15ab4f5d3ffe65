// Archive signatures: RSA-PSS over the `mixed` digest, hash and MGF1 "mixed", salt length 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mixed_hash.h"
#include "result.h"

// Converts hexadecimal text two digits at a time into `output`, never storing at or beyond
// capacity - 1; writes a NUL after the last byte. Returns the number of bytes stored.
int HexToBytes(uint8_t* output, int capacity, const char* hexText);

// Selects libtommath as libtomcrypt's big-number library; safe to call from any thread, any
// number of times. Every RSA entry point here calls it first.
void UseLibTomMath();

// Imports a DER public key (SubjectPublicKeyInfo or PKCS #1). Null on failure, after writing
// "ERROR - unable to import public key.\n" to standard output. The key is heap-owned: release it
// with ReleasePublicKey.
struct PublicKey;
PublicKey* ImportPublicKey(const uint8_t* derBytes, unsigned long length);
void ReleasePublicKey(PublicKey* key);

// The archive key of a run, imported from the wrapper tail's hexadecimal DER text; empty when
// the tail names none (archives are then not required to be signed).
struct ArchiveKey {
    std::unique_ptr<PublicKey, void (*)(PublicKey*)> key{nullptr, ReleasePublicKey};
    uint32_t id = 0;  // identifies the key in the log; 0 when there is none
    bool loaded() const { return key != nullptr; }
};

// Imports the archive key from its hexadecimal DER text into *key (replaced; null or empty text:
// no key). A non-empty text that does not import fails (logged, no key), and the run must end:
// it never counts as "no key", which would switch verification off.
Result LoadSignatureKey(const char* hexText, ArchiveKey* key);

// Finishes `hash` and checks `signatureHex` against `key` (null: none, which cannot verify).
// kOk when the signature is valid; otherwise logs the failure, deletes `targetFolder` and fails.
Result VerifyArchiveSignature(MixedHash* hash, const char* signatureHex, const PublicKey* key,
                              const std::string& targetFolder);
// The check alone, without side effects: 1 valid, 0 invalid, -1 the verification call failed or
// no key. For the maker's tool and tests.
int CheckSignature(const uint8_t digest[kMixedDigestSize], const char* signatureHex,
                   PublicKey* key);
