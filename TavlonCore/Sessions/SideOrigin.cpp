/*
 * Converts side origins to and from text and JSON and hashes them, with rawValue() as the single
 * source of the spellings that the other functions build on.
 */
#include "Sessions/SideOrigin.h"

namespace tavlon {

QString rawValue(SideOrigin origin)
{
    switch (origin) {
    case SideOrigin::userNamed:
        return QStringLiteral("userNamed");
    case SideOrigin::materialized:
        return QStringLiteral("materialized");
    case SideOrigin::snapshot:
        return QStringLiteral("snapshot");
    case SideOrigin::placeholder:
        return QStringLiteral("placeholder");
    }
    // Reached only by a value outside the enumerators, for instance from a cast.
    return {};
}

std::optional<SideOrigin> sideOriginFromRawValue(const QString& text)
{
    // A new enumerator must be added to this list too, or its text will not be read back. The
    // match is exact, including case.
    for (SideOrigin origin :
        { SideOrigin::userNamed, SideOrigin::materialized, SideOrigin::snapshot, SideOrigin::placeholder }) {
        if (rawValue(origin) == text)
            return origin;
    }
    return std::nullopt;
}

QJsonValue toJson(SideOrigin origin)
{
    return rawValue(origin);
}

JsonDecoded<SideOrigin> sideOriginFromJson(const QJsonValue& value)
{
    // A non-string is a type mismatch; a string naming no origin is corrupted data.
    if (!value.isString())
        return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::typeMismatch, {} });
    if (auto origin = sideOriginFromRawValue(value.toString()))
        return *origin;
    return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::dataCorrupted, {},
        QStringLiteral("Cannot initialize SideOrigin from invalid String value %1").arg(value.toString()) });
}

size_t qHash(SideOrigin origin, size_t hashSeed)
{
    return qHash(rawValue(origin), hashSeed);
}

// Left and right enter in order, so swapped sides generally hash differently.
size_t qHash(const SideOrigins& origins, size_t hashSeed)
{
    return qHashMulti(hashSeed, rawValue(origins.left), rawValue(origins.right));
}

} // namespace tavlon
