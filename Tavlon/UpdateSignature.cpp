/*
 * Verifies a detached Ed25519 signature over a whole buffer with OpenSSL's one-shot call, and
 * reports every failure along the way as false.
 */
#include "UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace tavlon {

bool verifyUpdateSignature(const QString& publicKey, const QByteArray& data, const QByteArray& signature)
{
    const QByteArray key
        = QByteArray::fromBase64(publicKey.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding aborts to an empty array on bad Base64, so the length test rejects malformed text
    // too.
    if (key.size() != 32 || signature.size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size())),
        &EVP_PKEY_free);
    if (!pkey)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means a match: errors can come back negative, which a plain truth test would accept.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
        == 1;
}

} // namespace tavlon
