/*
 * Makes, loads, exports and uses the RSA keys that sign archives, on top of libtomcrypt. A key
 * comes from GenerateSigningKey, or from LoadPrivateKeyFile, which hands the file's bytes to
 * ImportPrivateKey; both routes call UseLibTomMath before any RSA work, so the exporters, which
 * need a finished key, do not repeat it. SignDigest turns a digest into hexadecimal signature
 * text, and BuildSignatureRecord frames such text for the archive. Failures come back as a null
 * pointer, -1 or an empty result, with a message where the function takes `error`.
 */
#include "signer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive_format.h"
#include "base64.h"
#include "scoped.h"

// Holds the libtomcrypt key by value; the deleter below needs this complete type to free it.
struct PrivateKey {
    rsa_key key;
};

void PrivateKeyDeleter::operator()(PrivateKey* key) const {
    if (key == nullptr)
        return;
    // The big numbers inside the key are separate allocations that `delete` would not release, so
    // they go first.
    rsa_free(&key->key);
    delete key;
}

namespace {

// Marks the PKCS #1 form: ExportPrivateKeyPem writes this label, and ImportPrivateKey picks the
// parser by comparing with it.
const char kPemLabel[] = "RSA PRIVATE KEY";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes three bytes at a time into four characters, padding a short last group with "=". The
// single byte 0x4D gives group 0x4D0000, indexes 19 and 16, and so "TQ==".
std::string Base64Lines(const uint8_t* data, size_t length) {
    std::string text;
    size_t column = 0;
    for (size_t i = 0; i < length; i += 3) {
        uint32_t group = uint32_t{data[i]} << 16;
        if (i + 1 < length)
            group |= uint32_t{data[i + 1]} << 8;
        if (i + 2 < length)
            group |= data[i + 2];
        char quad[4] = {kBase64Alphabet[(group >> 18) & 63], kBase64Alphabet[(group >> 12) & 63],
                        i + 1 < length ? kBase64Alphabet[(group >> 6) & 63] : '=',
                        i + 2 < length ? kBase64Alphabet[group & 63] : '='};
        text.append(quad, 4);
        column += 4;
        // 64 characters are 16 groups, or 48 input bytes. Resetting the column keeps an input of
        // exactly 48 bytes from getting a second, empty line after the loop.
        if (column == 64) {
            text += '\n';
            column = 0;
        }
    }
    if (column != 0)
        text += '\n';
    return text;
}

// Returns the index by which libtomcrypt knows the system generator, or -1. Registering it again
// is harmless: the library returns the existing index.
int SystemRandom(prng_state* state) {
    int index = register_prng(&sprng_desc);
    if (index < 0)
        return -1;
    return sprng_start(state) == CRYPT_OK ? index : -1;
}

// The salt source of a signature: a ChaCha20 stream keyed by SHA-256 over the private key and the
// digest. The same key and content give the same signature, so a rebuild gives the same archive
// bytes; the salt still differs between contents and stays unknown to anyone without the key.
int SaltSource(PrivateKey* key, const uint8_t digest[kMixedDigestSize], prng_state* state) {
    int index = register_prng(&chacha20_prng_desc);
    const std::vector<uint8_t> der = ExportPrivateKeyDer(key);
    if (index < 0 || der.empty())
        return -1;
    static const char kLabel[] = "brimvale archive signature salt";
    hash_state sha;
    uint8_t seed[32];
    sha256_init(&sha);
    // `sizeof` counts the terminating NUL, so 32 bytes are hashed. Changing the label, its length
    // or the order of these three inputs changes the salt, and with it the signature of unchanged
    // content.
    sha256_process(&sha, reinterpret_cast<const uint8_t*>(kLabel), sizeof kLabel);
    sha256_process(&sha, der.data(), static_cast<unsigned long>(der.size()));
    sha256_process(&sha, digest, kMixedDigestSize);
    sha256_done(&sha, seed);
    // The generator takes entropy only after the start and gives output only after the ready call.
    // On success the state is left running for SignDigest, which ends it.
    if (chacha20_prng_start(state) != CRYPT_OK ||
        chacha20_prng_add_entropy(seed, sizeof seed, state) != CRYPT_OK ||
        chacha20_prng_ready(state) != CRYPT_OK)
        return -1;
    return index;
}

// Parses one DER key as PKCS #8 or PKCS #1, as the caller says, and accepts it only if it has the
// private part.
PrivateKeyPtr ImportDer(const uint8_t* der, size_t length, bool pkcs8, std::string* error) {
    if (der == nullptr || length == 0) {  // libtomcrypt aborts on a null input
        *error = "not an RSA key (empty)";
        return nullptr;
    }
    rsa_key imported;
    unsigned long size = static_cast<unsigned long>(length);
    int err = pkcs8 ? rsa_import_pkcs8(der, size, nullptr, 0, &imported)
                    : rsa_import(der, size, &imported);
    if (err != CRYPT_OK) {  // the import frees what it allocated when it fails
        *error = std::string("not an RSA key (") + error_to_string(err) + ")";
        return nullptr;
    }
    // The struct copy takes over the numbers that `imported` points to, so `imported` must not be
    // freed as well. From here the deleter releases them, also when a public key is refused below.
    PrivateKeyPtr key(new PrivateKey{imported});
    if (key->key.type != PK_PRIVATE) {
        *error = "the file holds a public key only";
        return nullptr;
    }
    return key;
}

}  // namespace

PrivateKeyPtr GenerateSigningKey(int bits, std::string* error) {
    UseLibTomMath();
    prng_state prng;
    int prngIndex = SystemRandom(&prng);
    if (prngIndex < 0) {
        *error = "the system's random source is not available";
        return nullptr;
    }
    rsa_key made;
    // The library wants the modulus size in bytes: 3072 bits become 384. The division drops a
    // remainder, so 3076 asks for 384 too.
    int err = rsa_make_key(&prng, prngIndex, bits / 8, kSigningKeyExponent, &made);
    if (err != CRYPT_OK) {  // rsa_make_key cleans up after itself
        *error = std::string("key generation failed: ") + error_to_string(err);
        return nullptr;
    }
    return PrivateKeyPtr(new PrivateKey{made});
}

std::vector<uint8_t> ExportPrivateKeyDer(PrivateKey* key) {
    // Eight numbers of at most the modulus size each, plus their DER headers.
    std::vector<uint8_t> der(static_cast<size_t>(rsa_get_size(&key->key)) * 8 + 256);
    // Goes in as the buffer's capacity and comes back as the bytes written, hence the resize after
    // the export.
    unsigned long length = static_cast<unsigned long>(der.size());
    if (rsa_export(der.data(), &length, PK_PRIVATE, &key->key) != CRYPT_OK)
        return {};
    der.resize(length);
    return der;
}

std::string ExportPrivateKeyPem(PrivateKey* key) {
    std::vector<uint8_t> der = ExportPrivateKeyDer(key);
    if (der.empty())
        return std::string();
    return std::string("-----BEGIN ") + kPemLabel + "-----\n" +
           Base64Lines(der.data(), der.size()) + "-----END " + kPemLabel + "-----\n";
}

// Exports only the modulus and exponent; PK_STD wraps them in a SubjectPublicKeyInfo instead of
// the bare PKCS #1 sequence. The 128 spare bytes hold the exponent and the headers.
std::vector<uint8_t> ExportPublicKeyDer(PrivateKey* key) {
    std::vector<uint8_t> der(static_cast<size_t>(rsa_get_size(&key->key)) + 128);
    unsigned long length = static_cast<unsigned long>(der.size());
    if (rsa_export(der.data(), &length, PK_PUBLIC | PK_STD, &key->key) != CRYPT_OK)
        return {};
    der.resize(length);
    return der;
}

// A failed export gives an empty string, since no bytes make no digits.
std::string ExportPublicKeyHex(PrivateKey* key) {
    std::vector<uint8_t> der = ExportPublicKeyDer(key);
    return BytesToHex(der.data(), der.size());
}

// Counts whole modulus bytes, so the result is a multiple of 8.
int PrivateKeyBits(PrivateKey* key) {
    return rsa_get_size(&key->key) * 8;
}

// Looks for a PEM header anywhere in the data and otherwise treats it as raw DER. Only the first
// PEM block is considered, so a file that starts with a certificate is refused even if a key
// follows.
PrivateKeyPtr ImportPrivateKey(const uint8_t* data, size_t length, std::string* error) {
    UseLibTomMath();
    std::string text(reinterpret_cast<const char*>(data), length);
    size_t begin = text.find("-----BEGIN ");
    if (begin == std::string::npos) {
        // Raw DER: PKCS #1 (which also takes a public key, refused there), then PKCS #8.
        PrivateKeyPtr key = ImportDer(data, length, false, error);
        std::string pkcs8Error;
        // The message prefix tells a parse failure from a public key, which needs no second try.
        // If both parses fail, the PKCS #1 message stays; if the second succeeds, `error` still
        // holds that message, so callers must test the pointer, not the text.
        if (!key && error->rfind("not an RSA key", 0) == 0)
            key = ImportDer(data, length, true, &pkcs8Error);
        return key;
    }
    size_t labelStart = begin + strlen("-----BEGIN ");
    size_t labelEnd = text.find("-----", labelStart);
    if (labelEnd == std::string::npos) {
        *error = "broken PEM header";
        return nullptr;
    }
    std::string label = text.substr(labelStart, labelEnd - labelStart);
    size_t bodyStart = labelEnd + 5;
    size_t end = text.find("-----END ", bodyStart);
    if (label != kPemLabel && label != "PRIVATE KEY") {
        *error = "PEM block '" + label + "' is not an unencrypted RSA private key";
        return nullptr;
    }
    DecodedBytes der;
    const Base64Rules pemBody{/*skipWhiteSpace=*/true, /*strict=*/true};
    // The missing-footer test must come first, because `end - bodyStart` is meaningless without a
    // footer.
    if (end == std::string::npos || DecodeBase64(text.data() + bodyStart, end - bodyStart, pemBody,
                                                 &der) != Base64Result::kOk) {
        *error = "broken PEM body";
        return nullptr;
    }
    // "RSA PRIVATE KEY" holds PKCS #1 and "PRIVATE KEY" holds PKCS #8, so the label settles the
    // format without a second attempt.
    return ImportDer(der.bytes.get(), static_cast<size_t>(der.size), label != kPemLabel, error);
}

PrivateKeyPtr LoadPrivateKeyFile(const std::string& path, std::string* error) {
    platform::FileOwner file(fopen(path.c_str(), "rb"));
    if (!file) {
        *error = "cannot open key file '" + path + "': " + strerror(errno);
        return nullptr;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file.get())) > 0)
        data.insert(data.end(), chunk, chunk + got);
    PrivateKeyPtr key = ImportPrivateKey(data.data(), data.size(), error);
    if (key)
        return key;
    // keygen writes the public half beside the key as hexadecimal text: a common mix-up.
    std::string why;
    // Runs only after the private import has failed, and only to choose the better message; `why`
    // is discarded.
    if (ImportPublicKeyHex(std::string(data.begin(), data.end()), &why))
        *error = "key file '" + path +
                 "' is the public half of a key (hexadecimal text, as keygen writes it to "
                 "NAME.pub.hex); give the private key, the NAME.key file beside it";
    else
        *error = "key file '" + path + "': " + *error;
    return nullptr;
}

// Trims surrounding white space first, so the line end of a text file does not count as part of
// the key.
PublicKeyPtr ImportPublicKeyHex(const std::string& hexText, std::string* error) {
    size_t first = hexText.find_first_not_of(" \t\r\n");
    size_t last = hexText.find_last_not_of(" \t\r\n");
    std::string trimmed = first == std::string::npos ? "" : hexText.substr(first, last - first + 1);
    if (trimmed.empty()) {
        *error = "the public key text is empty";
        return nullptr;
    }
    std::vector<uint8_t> der(trimmed.size() / 2 + 2, 0);
    int count = HexToBytes(der.data(), static_cast<int>(der.size()), trimmed.c_str());
    PublicKeyPtr key(ImportPublicKey(der.data(), static_cast<unsigned long>(count)));
    if (!key)
        *error = "the public key text is not a hexadecimal DER RSA key";
    return key;
}

// Signs with RSA-PSS. The array parameter is really a pointer, so the caller must supply
// kMixedDigestSize bytes. `signatureHex` is written only on success, when the result is 0;
// otherwise it is -1.
int SignDigest(PrivateKey* key, const uint8_t digest[kMixedDigestSize], std::string* signatureHex,
               std::string* error) {
    UseLibTomMath();
    int hashIndex = RegisterArchiveHashes();
    prng_state prng;
    int prngIndex = SaltSource(key, digest, &prng);
    if (hashIndex < 0 || prngIndex < 0) {
        *error = "cannot register the hash or the salt source";
        return -1;
    }
    std::vector<uint8_t> signature(static_cast<size_t>(rsa_get_size(&key->key)));
    unsigned long length = static_cast<unsigned long>(signature.size());
    // The second kMixedDigestSize is the salt length, equal to the digest's. The signature is as
    // long as the modulus: 256 bytes, or 512 hexadecimal digits, for a 2048-bit key.
    int err = rsa_sign_hash_ex(digest, kMixedDigestSize, signature.data(), &length, LTC_PKCS_1_PSS,
                               &prng, prngIndex, hashIndex, kMixedDigestSize, &key->key);
    if (err != CRYPT_OK) {
        *error = std::string("signing failed: ") + error_to_string(err);
        return -1;
    }
    chacha20_prng_done(&prng);
    *signatureHex = BytesToHex(signature.data(), length);
    return 0;
}

std::string BytesToHex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 15];
    }
    return text;
}

// Builds NUL-terminated fields: "0", the block path and the body size, then the body. With 1000
// covered bytes and signature "AB" the body is "1000", NUL, "AB", NUL, so the size field reads
// "8": both NULs count.
std::string BuildSignatureRecord(uint64_t coveredBytes, const std::string& signatureHex) {
    std::string body = std::to_string(coveredBytes);
    // Appended as a character, since a string literal holding only a NUL would add nothing.
    body += '\0';
    body += signatureHex;
    body += '\0';
    std::string record = "0";
    record += '\0';
    record += kSignatureBlockPath;
    record += '\0';
    record += std::to_string(body.size());
    record += '\0';
    return record + body;
}
