#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <algorithm>

namespace tavlon {

// Orders UTF-16 code units as their code points order: surrogates (U+D800–U+DFFF) encode code points
// above U+FFFF, so they must sort after U+E000–U+FFFF rather than before.
constexpr char16_t codePointOrderKey(char16_t unit)
{
    if (unit >= 0xE000)
        return static_cast<char16_t>(unit - 0x800);
    if (unit >= 0xD800)
        return static_cast<char16_t>(unit + 0x2000);
    return unit;
}

// True when `a` sorts before `b` by code points (git's and the file system's byte order for UTF-8),
// unlike QString's own comparison, which orders by UTF-16 code units.
inline bool precedesInCodePointOrder(QStringView a, QStringView b)
{
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](QChar x, QChar y) {
        return codePointOrderKey(x.unicode()) < codePointOrderKey(y.unicode());
    });
}

} // namespace tavlon
