// The params block inside an Authenticode signature. The PKCS #7 SignedData of the first
// WIN_CERTIFICATE is read and written with OpenSSL; the block rides in an unauthenticated
// attribute of the first signer, so it can change without breaking the signature:
//
//   Attribute { type 0.0.0.0.0.0.0 (six zero content bytes),
//               values SET { [0] { [0] IMPLICIT primitive: marker, pairs, filler } } }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The size of the attribute's content: marker, count, pairs and zero filler.
constexpr size_t kSignedParamsContentSize = 204928;

struct SignatureInfo {
    std::string subject;  // of the first signer's certificate; empty when it is absent
    int signers = 0;
    int unauthenticatedAttributes = 0;  // of the first signer, the params attribute included
    bool haveParams = false;            // the first signer carries the params attribute
    std::string paramsContent;          // its [0] content
};

// Reads the PKCS #7 SignedData at the start of `der` (trailing padding is ignored). False with
// `error` when it is no SignedData with a signer.
bool ReadSignature(const uint8_t* der, size_t length, SignatureInfo* info, std::string* error);

// The SignedData re-encoded with the first signer's params attribute set to `content` (an
// earlier one is replaced; other attributes are kept). Refuses (false with `error`) a signature
// that OpenSSL does not encode back to the same bytes, since the signed parts would change.
bool SetParamsAttribute(const uint8_t* der, size_t length, const std::string& content,
                        std::string* out, std::string* error);
