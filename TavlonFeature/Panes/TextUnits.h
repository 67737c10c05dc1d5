#pragma once

#include <QtCore/QChar>

namespace tavlon {

// A character of a word for double-click selection, word moves and word deletion, and for where
// typing starts a new undo step: letters, digits, combining marks and the underscore.
inline bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

} // namespace tavlon
