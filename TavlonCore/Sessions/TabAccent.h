#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <array>
#include <optional>

#include "Support/JsonDecoding.h"

namespace tavlon {

// The colour mark a user can give a tab; no accent means an unmarked tab.
enum class TabAccent { red, orange, yellow, green, blue, purple, pink, graphite };

// The eight accents in the order the tab menu lists them.
inline constexpr std::array<TabAccent, 8> allTabAccents = {
    TabAccent::red,
    TabAccent::orange,
    TabAccent::yellow,
    TabAccent::green,
    TabAccent::blue,
    TabAccent::purple,
    TabAccent::pink,
    TabAccent::graphite,
};

// "red" … "graphite".
QString rawValue(TabAccent accent);
// "Red" … "Graphite".
QString displayName(TabAccent accent);
// Exactly one of the eight raw values (case-sensitive), else nothing: "Red" gives nothing.
std::optional<TabAccent> tabAccentFromRawValue(const QString& text);

// Encoded as the bare raw value string.
QJsonValue toJson(TabAccent accent);
JsonDecoded<TabAccent> tabAccentFromJson(const QJsonValue& value);

size_t qHash(TabAccent accent, size_t hashSeed = 0);

} // namespace tavlon
