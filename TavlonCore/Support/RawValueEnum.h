#pragma once

#include <QtCore/QLatin1StringView>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace tavlon {

// Enumerations whose cases are stored or sent as a fixed text, their raw value (user
// defaults, JSON). The texts are a persistent format: exact, letter case significant,
// never localised. Each such enumeration specialises RawValueTable with every case in
// declaration order, which is also the order of allCases:
//
//   template <> struct RawValueTable<DiffViewMode> {
//       static constexpr std::array<RawValueCase<DiffViewMode>, 3> cases{{
//           {DiffViewMode::blocks, "blocks"}, {DiffViewMode::fluid, "fluid"}, {DiffViewMode::unified, "unified"}}};
//   };
template <class E> struct RawValueCase {
    E value;
    const char* rawValue; // ASCII
};

template <class E> struct RawValueTable;

// The case's raw value; empty for a value outside the enumeration.
template <class E> QString rawValue(E value)
{
    for (const RawValueCase<E>& c : RawValueTable<E>::cases) {
        if (c.value == value)
            return QString::fromLatin1(c.rawValue);
    }
    return {};
}

// The case whose raw value equals `text` as a whole, letter case significant, without any
// trimming; none for every other text, the empty text included.
template <class E> std::optional<E> fromRawValue(QStringView text)
{
    for (const RawValueCase<E>& c : RawValueTable<E>::cases) {
        if (text == QLatin1StringView(c.rawValue))
            return c.value;
    }
    return std::nullopt;
}

// Every case in declaration order.
template <class E> constexpr auto allCases()
{
    constexpr auto& table = RawValueTable<E>::cases;
    std::array<E, table.size()> values {};
    for (std::size_t i = 0; i < table.size(); ++i)
        values[i] = table[i].value;
    return values;
}

} // namespace tavlon
