#include "authenticode.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr const char kParamsAttributeOid[] = "0.0.0.0.0.0.0";

struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct ObjectFree {
    void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
};
struct AttributeFree {
    void operator()(X509_ATTRIBUTE* p) const { X509_ATTRIBUTE_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Free>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, ObjectFree>;
using AttributePtr = std::unique_ptr<X509_ATTRIBUTE, AttributeFree>;

std::string OpenSslError() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(" (") + text + ")";
}

// The SignedData at the start of `der`, and how many bytes it took.
Pkcs7Ptr ParseSignedData(const uint8_t* der, size_t length, size_t* used, std::string* error) {
    const unsigned char* p = der;
    long max = length > static_cast<size_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(length);
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, max));
    if (!p7) {
        *error = "the certificate table holds no readable PKCS #7 structure" + OpenSslError();
        return nullptr;
    }
    *used = static_cast<size_t>(p - der);
    if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
        sk_PKCS7_SIGNER_INFO_num(p7->d.sign->signer_info) < 1) {
        *error = "the signature is no PKCS #7 SignedData with a signer";
        return nullptr;
    }
    return p7;
}

PKCS7_SIGNER_INFO* FirstSigner(PKCS7* p7) {
    return sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
}

std::string Subject(PKCS7* p7, PKCS7_SIGNER_INFO* signer) {
    if (signer->issuer_and_serial == nullptr)
        return "";
    X509* cert = X509_find_by_issuer_and_serial(p7->d.sign->cert, signer->issuer_and_serial->issuer,
                                                signer->issuer_and_serial->serial);
    if (cert == nullptr)
        return "";
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return "";
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0,
                       (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
    char* text = nullptr;
    long size = BIO_get_mem_data(bio.get(), &text);
    return size > 0 ? std::string(text, static_cast<size_t>(size)) : "";
}

// OpenSSL builds attributes from a registered identifier; ours has no name of its own.
int ParamsAttributeNid() {
    static const int nid = [] {
        int known = OBJ_txt2nid(kParamsAttributeOid);
        return known != NID_undef
                   ? known
                   : OBJ_create(kParamsAttributeOid, "bvParamsBlock", "brimvale params block");
    }();
    return nid;
}

// Index of the params attribute among the signer's unauthenticated attributes, or -1.
int FindParamsAttribute(PKCS7_SIGNER_INFO* signer, const ASN1_OBJECT* oid) {
    return X509at_get_attr_by_OBJ(signer->unauth_attr, oid, -1);
}

// The content of the [0] primitive inside the [0] that forms the attribute's value.
bool ParamsContent(X509_ATTRIBUTE* attribute, std::string* content) {
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (value == nullptr || value->type != V_ASN1_OTHER || value->value.asn1_string == nullptr)
        return false;
    const unsigned char* p = ASN1_STRING_get0_data(value->value.asn1_string);
    long remaining = ASN1_STRING_length(value->value.asn1_string);
    long length = 0;
    int tag = 0, xclass = 0;
    int header = ASN1_get_object(&p, &length, &tag, &xclass, remaining);
    if ((header & 0x80) || !(header & V_ASN1_CONSTRUCTED) || tag != 0 ||
        xclass != V_ASN1_CONTEXT_SPECIFIC)
        return false;
    header = ASN1_get_object(&p, &length, &tag, &xclass, length);
    if ((header & 0x80) || (header & V_ASN1_CONSTRUCTED) || tag != 0 ||
        xclass != V_ASN1_CONTEXT_SPECIFIC)
        return false;
    content->assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    return true;
}

// [0] { [0] IMPLICIT primitive content }, through OpenSSL's tag and length writer.
std::string EncodeParamsValue(const std::string& content) {
    const int contentLength = static_cast<int>(content.size());
    const int inner = ASN1_object_size(0, contentLength, 0);
    const int outer = ASN1_object_size(1, inner, 0);
    std::string der(static_cast<size_t>(outer), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(&der[0]);
    ASN1_put_object(&p, 1, inner, 0, V_ASN1_CONTEXT_SPECIFIC);
    ASN1_put_object(&p, 0, contentLength, 0, V_ASN1_CONTEXT_SPECIFIC);
    memcpy(p, content.data(), content.size());
    return der;
}

bool Encode(PKCS7* p7, std::string* out) {
    int size = i2d_PKCS7(p7, nullptr);
    if (size <= 0)
        return false;
    out->assign(static_cast<size_t>(size), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(&(*out)[0]);
    return i2d_PKCS7(p7, &p) == size;
}

}  // namespace

bool ReadSignature(const uint8_t* der, size_t length, SignatureInfo* info, std::string* error) {
    *info = SignatureInfo();
    size_t used = 0;
    Pkcs7Ptr p7 = ParseSignedData(der, length, &used, error);
    if (!p7)
        return false;
    PKCS7_SIGNER_INFO* signer = FirstSigner(p7.get());
    info->signers = sk_PKCS7_SIGNER_INFO_num(p7->d.sign->signer_info);
    info->subject = Subject(p7.get(), signer);
    // A signer without unauthenticated attributes has no list at all, which counts as -1.
    const int attributes = X509at_get_attr_count(signer->unauth_attr);
    info->unauthenticatedAttributes = attributes < 0 ? 0 : attributes;
    ObjectPtr oid(OBJ_txt2obj(kParamsAttributeOid, 1));
    int at = oid ? FindParamsAttribute(signer, oid.get()) : -1;
    if (at >= 0)
        info->haveParams =
            ParamsContent(X509at_get_attr(signer->unauth_attr, at), &info->paramsContent);
    return true;
}

bool SetParamsAttribute(const uint8_t* der, size_t length, const std::string& content,
                        std::string* out, std::string* error) {
    size_t used = 0;
    Pkcs7Ptr p7 = ParseSignedData(der, length, &used, error);
    if (!p7)
        return false;
    // Everything is re-encoded, the signed parts too: they must come out byte for byte.
    std::string again;
    if (!Encode(p7.get(), &again) || again.size() != used || memcmp(again.data(), der, used) != 0) {
        *error =
            "OpenSSL does not write this signature back unchanged (it is not in canonical DER), "
            "so changing it would break it";
        return false;
    }
    if (content.size() > static_cast<size_t>(INT_MAX / 2)) {
        *error = "the params block is too large";
        return false;
    }
    PKCS7_SIGNER_INFO* signer = FirstSigner(p7.get());
    ObjectPtr oid(OBJ_txt2obj(kParamsAttributeOid, 1));
    if (!oid) {
        *error = "OpenSSL cannot make the attribute's object identifier" + OpenSslError();
        return false;
    }
    for (int at; (at = FindParamsAttribute(signer, oid.get())) >= 0;)
        X509_ATTRIBUTE_free(X509at_delete_attr(signer->unauth_attr, at));

    // A value of type "other" is written as it stands, its own tag and length included.
    const std::string value = EncodeParamsValue(content);
    ASN1_STRING* encoded = ASN1_STRING_new();
    if (!encoded || !ASN1_STRING_set(encoded, value.data(), static_cast<int>(value.size()))) {
        ASN1_STRING_free(encoded);
        *error = "out of memory";
        return false;
    }
    AttributePtr attribute(X509_ATTRIBUTE_create(ParamsAttributeNid(), V_ASN1_OTHER, encoded));
    if (!attribute)
        ASN1_STRING_free(encoded);
    if (!attribute || !X509at_add1_attr(&signer->unauth_attr, attribute.get())) {
        *error = "OpenSSL cannot add the params attribute" + OpenSslError();
        return false;
    }
    if (!Encode(p7.get(), out)) {
        *error = "OpenSSL cannot encode the new signature" + OpenSslError();
        return false;
    }
    return true;
}
