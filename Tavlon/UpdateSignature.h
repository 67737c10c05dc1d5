#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tavlon {

// Ed25519 signature check of the update feed: `publicKey` is the raw 32-byte key in Base64,
// `signature` the raw 64-byte signature. False for a malformed key or signature.
bool verifyUpdateSignature(const QString& publicKey, const QByteArray& data, const QByteArray& signature);

} // namespace tavlon
