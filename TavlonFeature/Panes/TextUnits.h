#pragma once

#include <QtCore/QChar>

namespace tavlon {

// A character of a word for double-click selection, word moves and word deletion, and for where
// typing starts a new undo step: letters, digits, combining marks and the underscore.
inline bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

// The same for a whole code point (a letter outside the Basic Multilingual Plane is a letter).
inline bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || c == U'_' || QChar::isMark(c);
}

} // namespace tavlon
