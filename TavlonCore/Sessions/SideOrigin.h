#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

#include "Support/JsonDecoding.h"

namespace tavlon {

// Where the file shown on one side of a comparison came from. Only a file the user (or an
// outside tool) named may be edited in place.
enum class SideOrigin {
    userNamed, // named by the user or an outside tool
    materialized, // a copy git wrote out for the comparison, deleted later
    snapshot, // the "before" snapshot a review is built on
    placeholder, // no real file: an empty file stands in
};

QString rawValue(SideOrigin origin);
// Exactly one of the four raw values (case-sensitive), else nothing.
std::optional<SideOrigin> sideOriginFromRawValue(const QString& text);
inline bool isUserNamed(SideOrigin origin)
{
    return origin == SideOrigin::userNamed;
}

// Encoded as the raw value; any other string, or a non-string, fails.
QJsonValue toJson(SideOrigin origin);
JsonDecoded<SideOrigin> sideOriginFromJson(const QJsonValue& value);

size_t qHash(SideOrigin origin, size_t hashSeed = 0);

// The origin of each side of a session.
struct SideOrigins {
    SideOrigin left = SideOrigin::userNamed;
    SideOrigin right = SideOrigin::userNamed;

    // Both sides userNamed: what everything the user or an outside tool opens gets.
    static constexpr SideOrigins userNamed() { return {}; }
    SideOrigins swapped() const { return { right, left }; }

    bool operator==(const SideOrigins&) const = default;
};

size_t qHash(const SideOrigins& origins, size_t hashSeed = 0);

} // namespace tavlon
