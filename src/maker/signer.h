// The maker's side of archive signatures: key generation, private key files, signing a `mixed`
// digest and the signature record that ends a compressed archive's stream.
//
// Formats:
// - private key file: PEM "RSA PRIVATE KEY" (PKCS #1 RSAPrivateKey, base64, 64-character lines);
//   loading also accepts PEM "PRIVATE KEY" (unencrypted PKCS #8) and either of them as raw DER;
// - public key: DER SubjectPublicKeyInfo (rsaEncryption) written as upper-case hexadecimal text,
//   1100 digits for a 4096-bit key;
// - signature: RSA-PSS, hash and MGF1 "mixed", salt length 64, as upper-case hexadecimal text
//   (1024 digits for a 4096-bit key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mixed_hash.h"
#include "signature.h"

constexpr int kSigningKeyBits = 4096;
constexpr long kSigningKeyExponent = 65537;

struct PrivateKey;
struct PrivateKeyDeleter {
    void operator()(PrivateKey* key) const;
};
using PrivateKeyPtr = std::unique_ptr<PrivateKey, PrivateKeyDeleter>;

struct PublicKeyDeleter {
    void operator()(PublicKey* key) const { ReleasePublicKey(key); }
};
using PublicKeyPtr = std::unique_ptr<PublicKey, PublicKeyDeleter>;

// A fresh RSA key of `bits` bits with exponent 65537 from the system's random source. Null on
// failure, with the reason in `error`.
PrivateKeyPtr GenerateSigningKey(int bits, std::string* error);

// The private key as PKCS #1 DER, and as the PEM text of the key file format above. Empty on
// failure.
std::vector<uint8_t> ExportPrivateKeyDer(PrivateKey* key);
std::string ExportPrivateKeyPem(PrivateKey* key);
// The matching public key as DER SubjectPublicKeyInfo, and as upper-case hexadecimal text.
std::vector<uint8_t> ExportPublicKeyDer(PrivateKey* key);
std::string ExportPublicKeyHex(PrivateKey* key);
// Modulus size in bits (4096 for the keys GenerateSigningKey makes by default).
int PrivateKeyBits(PrivateKey* key);

// Reads a private key from PEM or DER bytes / from a file. Null on failure (not a key, a public
// key only, unreadable file), with the reason in `error`.
PrivateKeyPtr ImportPrivateKey(const uint8_t* data, size_t length, std::string* error);
PrivateKeyPtr LoadPrivateKeyFile(const std::string& path, std::string* error);

// Reads public key hexadecimal text (white space around it is ignored) as HexToBytes does and
// imports it. Null on failure, with the reason in `error`.
PublicKeyPtr ImportPublicKeyHex(const std::string& hexText, std::string* error);

// Signs a 64-byte `mixed` digest. The salt is drawn from the key and the digest, so the same key
// and digest always give the same signature (rebuilt archives are byte-identical). 0 and the upper-case hexadecimal signature in
// `signatureHex`, or -1 with the reason in `error`.
int SignDigest(PrivateKey* key, const uint8_t digest[kMixedDigestSize], std::string* signatureHex,
               std::string* error);

// Upper-case hexadecimal text, two digits per byte.
std::string BytesToHex(const uint8_t* data, size_t length);

// The complete signature record: "0", the signature path, the byte count of the two fields that
// follow (NULs included), `coveredBytes` (the count of archive bytes before this record) and
// the signature text, each ending with a NUL.
std::string BuildSignatureRecord(uint64_t coveredBytes, const std::string& signatureHex);
