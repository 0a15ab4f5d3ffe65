// Archive signatures: RSA-PSS over the `mixed` digest, hash and MGF1 "mixed", salt length 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mixed_hash.h"
#include "result.h"

// Converts hexadecimal text two digits at a time into `output`, never storing at or beyond
// capacity - 1; writes a NUL after the last byte. Returns the number of bytes stored.
int HexToBytes(uint8_t* output, int capacity, const char* hexText);

// Selects libtommath as libtomcrypt's big-number library; safe to call from any thread, any
// number of times. Every RSA entry point here calls it first.
void UseLibTomMath();

// Loads the process-wide archive key from its hexadecimal DER text (null or empty: no key). A
// non-empty text that does not import fails (logged, no key loaded), and the run must end: it
// never counts as "no key", which would switch verification off.
Result LoadSignatureKey(const char* hexText);
// Whether a key is loaded, and a number that identifies it (0 when none) for the log.
bool SignatureKeyLoaded();
uint32_t SignatureKeyId();
// Imports a DER public key (SubjectPublicKeyInfo or PKCS #1). Null on failure, after writing
// "ERROR - unable to import public key.\n" to standard output. The key is heap-owned: release it
// with ReleasePublicKey.
struct PublicKey;
PublicKey* ImportPublicKey(const uint8_t* derBytes, unsigned long length);
void ReleasePublicKey(PublicKey* key);

// Finishes `hash` and checks `signatureHex` against the process-wide key. kOk when the
// signature is valid; otherwise logs the failure, deletes `targetFolder` and fails.
Result VerifyArchiveSignature(MixedHash* hash, const char* signatureHex,
                              const std::string& targetFolder);
// The check alone, without side effects: 1 valid, 0 invalid, -1 the verification call failed or
// no key. For the maker's tool and tests.
int CheckSignature(const uint8_t digest[kMixedDigestSize], const char* signatureHex,
                   PublicKey* key);
