#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>

#include <optional>

namespace tavlon {

// Property lists (XML or binary) read through libplist into JSON values: dictionaries become
// objects, arrays arrays, strings, numbers and Booleans themselves; data and dates read as null.
// Input from users and the network is checked first: a list nested deeper than `maximumDepth`
// (libplist parses recursively and would run out of stack) or a binary list whose tables point
// outside it gives none. Debian's libplist reads no old-style text lists.
namespace PropertyList {

inline constexpr int maximumDepth = 256;

std::optional<QJsonValue> read(const QByteArray& data);
// Whether the list's nesting stays within the limit; false for a damaged binary list.
bool isWithinDepth(const QByteArray& data, int limit);

} // namespace PropertyList

} // namespace tavlon
