// The maker's side: key generation, key files, signing, and the signature record.
#include "signer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "log_testing.h"
#include "test_keys.h"
#include "test_support.h"

namespace {

using cryptotest::SharedKey;

std::vector<uint8_t> Der(std::initializer_list<uint8_t> header, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(header);
    size_t n = body.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// PKCS #8 PrivateKeyInfo around a PKCS #1 key, as `openssl genrsa` writes it.
std::vector<uint8_t> WrapPkcs8(const std::vector<uint8_t>& pkcs1) {
    std::vector<uint8_t> body = {0x02, 0x01, 0x00, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86,
                                 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
    std::vector<uint8_t> octets = Der({0x04}, pkcs1);
    body.insert(body.end(), octets.begin(), octets.end());
    return Der({0x30}, body);
}

std::string Base64(const std::vector<uint8_t>& data) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = data[i] << 16;
        if (i + 1 < data.size())
            v |= data[i + 1] << 8;
        if (i + 2 < data.size())
            v |= data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[v & 63] : '=';
        if ((i / 3 + 1) % 16 == 0)
            out += '\n';
    }
    return out + "\n";
}

void Digest(const std::string& data, uint8_t out[kMixedDigestSize]) {
    MixedDigest(data.data(), data.size(), out);
}

PublicKeyPtr PublicOf(PrivateKey* key) {
    std::string error;
    PublicKeyPtr pub = ImportPublicKeyHex(ExportPublicKeyHex(key), &error);
    EXPECT_TRUE(pub) << error;
    return pub;
}

bool IsUpperHex(const std::string& text) {
    for (char c : text)
        if (!isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F'))
            return false;
    return !text.empty();
}

TEST(Signer, GeneratedKeyHasTheLauncherFormats) {
    // Always a new key here, so that every run exercises the generation; the other tests reuse it.
    std::string error;
    PrivateKeyPtr fresh = GenerateSigningKey(kSigningKeyBits, &error);
    ASSERT_TRUE(fresh) << error;
    PrivateKey* key = fresh.get();
    EXPECT_EQ(PrivateKeyBits(key), 4096);
    std::vector<uint8_t> der = ExportPublicKeyDer(key);
    ASSERT_EQ(der.size(), 550u);
    // SubjectPublicKeyInfo with rsaEncryption, ending with the exponent 65537.
    const uint8_t algorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
    EXPECT_EQ(memcmp(der.data() + 4, algorithm, sizeof algorithm), 0);
    const uint8_t exponent[] = {0x02, 0x03, 0x01, 0x00, 0x01};
    EXPECT_EQ(memcmp(der.data() + der.size() - 5, exponent, 5), 0);

    std::string hex = ExportPublicKeyHex(key);
    EXPECT_EQ(hex.size(), 1100u);
    EXPECT_TRUE(IsUpperHex(hex));
    EXPECT_EQ(hex, BytesToHex(der.data(), der.size()));
    cryptotest::StoreSharedKey(key);
}

TEST(Signer, SignatureVerifiesAndEveryAlterationFails) {
    PrivateKey* key = SharedKey();
    ASSERT_NE(key, nullptr);
    PublicKeyPtr pub = PublicOf(key);
    ASSERT_TRUE(pub);
    uint8_t digest[kMixedDigestSize];
    Digest("the covered bytes", digest);

    std::string signature, again, error;
    ASSERT_EQ(SignDigest(key, digest, &signature, &error), 0) << error;
    EXPECT_EQ(signature.size(), 1024u);
    EXPECT_TRUE(IsUpperHex(signature));
    EXPECT_EQ(CheckSignature(digest, signature.c_str(), pub.get()), 1);
    // The salt comes from the key and the digest: signing again gives the same bytes (a rebuilt
    // archive is identical), another digest another valid signature.
    ASSERT_EQ(SignDigest(key, digest, &again, &error), 0) << error;
    EXPECT_EQ(again, signature);
    uint8_t otherDigest[kMixedDigestSize];
    Digest("other covered bytes", otherDigest);
    ASSERT_EQ(SignDigest(key, otherDigest, &again, &error), 0) << error;
    EXPECT_NE(again, signature);
    EXPECT_EQ(CheckSignature(otherDigest, again.c_str(), pub.get()), 1);

    uint8_t flipped[kMixedDigestSize];
    for (int byte : {0, 31, 32, 63}) {  // both halves of the digest count
        memcpy(flipped, digest, sizeof flipped);
        flipped[byte] ^= 0x01;
        EXPECT_EQ(CheckSignature(flipped, signature.c_str(), pub.get()), 0) << byte;
    }
    std::string changed = signature;
    changed[600] = changed[600] == '0' ? '1' : '0';
    EXPECT_NE(CheckSignature(digest, changed.c_str(), pub.get()), 1);
    EXPECT_EQ(CheckSignature(digest, signature.substr(0, 1022).c_str(), pub.get()), -1);

    // Another key of the same size (made by openssl) rejects it, and ours rejects that key's.
    std::string importError;
    PublicKeyPtr other = ImportPublicKeyHex(cryptotest::kReferencePublicHex, &importError);
    ASSERT_TRUE(other) << importError;
    EXPECT_NE(CheckSignature(digest, signature.c_str(), other.get()), 1);
    Digest(cryptotest::kReferenceMessage, digest);
    EXPECT_NE(CheckSignature(digest, cryptotest::kReferenceSignatureHex, pub.get()), 1);
}

TEST(Signer, PrivateKeyFormatsRoundTrip) {
    PrivateKey* key = SharedKey();
    ASSERT_NE(key, nullptr);
    std::string publicHex = ExportPublicKeyHex(key);
    std::vector<uint8_t> pkcs1 = ExportPrivateKeyDer(key);
    ASSERT_FALSE(pkcs1.empty());
    std::string pem = ExportPrivateKeyPem(key);
    ASSERT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    ASSERT_NE(pem.find("\n-----END RSA PRIVATE KEY-----\n"), std::string::npos);

    std::vector<uint8_t> pkcs8 = WrapPkcs8(pkcs1);
    std::string pkcs8Pem =
        "-----BEGIN PRIVATE KEY-----\n" + Base64(pkcs8) + "-----END PRIVATE KEY-----\n";
    struct Form {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Form forms[] = {
        {"PEM PKCS#1", std::vector<uint8_t>(pem.begin(), pem.end())},
        {"DER PKCS#1", pkcs1},
        {"DER PKCS#8", pkcs8},
        {"PEM PKCS#8", std::vector<uint8_t>(pkcs8Pem.begin(), pkcs8Pem.end())},
    };
    uint8_t digest[kMixedDigestSize];
    Digest("round trip", digest);
    PublicKeyPtr pub = PublicOf(key);
    ASSERT_TRUE(pub);
    for (const Form& form : forms) {
        std::string error, signature;
        PrivateKeyPtr loaded = ImportPrivateKey(form.bytes.data(), form.bytes.size(), &error);
        ASSERT_TRUE(loaded) << form.name << ": " << error;
        EXPECT_EQ(ExportPublicKeyHex(loaded.get()), publicHex) << form.name;
        ASSERT_EQ(SignDigest(loaded.get(), digest, &signature, &error), 0) << error;
        EXPECT_EQ(CheckSignature(digest, signature.c_str(), pub.get()), 1) << form.name;
    }

    bvtest::TempDir dir;
    ASSERT_TRUE(bvtest::WriteFile(dir / "k.key", pem));
    std::string error;
    PrivateKeyPtr fromFile = LoadPrivateKeyFile(dir / "k.key", &error);
    ASSERT_TRUE(fromFile) << error;
    EXPECT_EQ(ExportPublicKeyHex(fromFile.get()), publicHex);
}

TEST(Signer, UnusableKeyFilesAreRejectedWithAReason) {
    ASSERT_NE(SharedKey(), nullptr);
    std::vector<uint8_t> publicDer = ExportPublicKeyDer(SharedKey());
    std::string encrypted =
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n";
    std::string brokenBody =
        "-----BEGIN RSA PRIVATE KEY-----\n#!!#\n-----END RSA PRIVATE KEY-----\n";
    struct Bad {
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Bad bad[] = {
        {publicDer, "public key only"},
        {std::vector<uint8_t>(encrypted.begin(), encrypted.end()), "ENCRYPTED PRIVATE KEY"},
        {std::vector<uint8_t>(brokenBody.begin(), brokenBody.end()), "broken PEM body"},
        {{0x30, 0x03, 0x02, 0x01, 0x00}, "not an RSA key"},
        {{}, "not an RSA key"},
    };
    for (const Bad& b : bad) {
        std::string error;
        EXPECT_FALSE(ImportPrivateKey(b.bytes.data(), b.bytes.size(), &error));
        EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    }
    bvtest::TempDir dir;
    std::string error;
    EXPECT_FALSE(LoadPrivateKeyFile(dir / "missing.key", &error));
    EXPECT_NE(error.find("missing.key"), std::string::npos) << error;

    // The line goes where the log's copy goes (off standard output on Linux unless asked).
    testing::internal::CaptureStdout();
    SetLogStdoutForTesting(stdout);
    EXPECT_FALSE(ImportPublicKeyHex("  \n", &error));
    EXPECT_FALSE(ImportPublicKeyHex("0011ZZ", &error));
    SetLogStdoutForTesting(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR - unable to import public key.\n");
}

TEST(Signer, SignatureRecordLayout) {
    std::string record = BuildSignatureRecord(1234, "ABCD");
    EXPECT_EQ(record, std::string("0\0bvArcSpBlock_DigitalSignature1\0"
                                  "10\0"
                                  "1234\0ABCD\0",
                                  46));
    // The length field counts the two body fields with their NULs: here 4+1 and 1024+1.
    record = BuildSignatureRecord(0, std::string(1024, 'F'));
    EXPECT_NE(record.find(std::string("\0"
                                      "1027\0"
                                      "0\0",
                                      8)),
              std::string::npos);
}

}  // namespace
