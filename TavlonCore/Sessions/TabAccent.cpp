/*
 * Converts tab accents to and from text, with the switch in rawValue as the one table of
 * spellings: lookup, JSON, display name and hash all go through it, so a string changed there also
 * changes which JSON decodes.
 */
#include "Sessions/TabAccent.h"

namespace tavlon {

QString rawValue(TabAccent accent)
{
    switch (accent) {
    case TabAccent::red:
        return QStringLiteral("red");
    case TabAccent::orange:
        return QStringLiteral("orange");
    case TabAccent::yellow:
        return QStringLiteral("yellow");
    case TabAccent::green:
        return QStringLiteral("green");
    case TabAccent::blue:
        return QStringLiteral("blue");
    case TabAccent::purple:
        return QStringLiteral("purple");
    case TabAccent::pink:
        return QStringLiteral("pink");
    case TabAccent::graphite:
        return QStringLiteral("graphite");
    }
    // Reached only by a value that is no enumerator, since the switch returns for all eight.
    return {};
}

QString displayName(TabAccent accent)
{
    QString name = rawValue(accent);
    name[0] = name.at(0).toUpper();
    return name;
}

std::optional<TabAccent> tabAccentFromRawValue(const QString& text)
{
    // An accent missing from allTabAccents would still encode through rawValue but never decode
    // here.
    for (TabAccent accent : allTabAccents) {
        if (rawValue(accent) == text)
            return accent;
    }
    return std::nullopt;
}

QJsonValue toJson(TabAccent accent)
{
    return rawValue(accent);
}

JsonDecoded<TabAccent> tabAccentFromJson(const QJsonValue& value)
{
    // Without this check a number would become an empty string below and be reported as
    // dataCorrupted, not typeMismatch.
    if (!value.isString())
        return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::typeMismatch, {} });
    if (auto accent = tabAccentFromRawValue(value.toString()))
        return *accent;
    return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::dataCorrupted, {},
        QStringLiteral("Cannot initialize TabAccent from invalid String value %1").arg(value.toString()) });
}

size_t qHash(TabAccent accent, size_t hashSeed)
{
    return qHash(rawValue(accent), hashSeed);
}

} // namespace tavlon
