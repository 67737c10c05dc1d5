#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>

#include <optional>

namespace tavlon {

// Reads JSON that people write by hand: strict JSON first; only when that fails, again without
// "//" and "/* */" comments and without commas before "}" or "]" (outside strings). Language
// definitions and colour themes are read through it.
namespace LenientJSONReader {

// The document (a top-level object or array), or none when neither reading succeeds.
std::optional<QJsonDocument> jsonObject(const QByteArray& data);
// The bytes without comments and trailing commas; accepts any bytes.
QByteArray stripCommentsAndTrailingCommas(const QByteArray& data);

} // namespace LenientJSONReader

} // namespace tavlon
