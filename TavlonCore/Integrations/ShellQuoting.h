#pragma once

#include <QtCore/QString>

namespace tavlon {

// `text` as one word for a POSIX shell: in single quotes, each single quote written as '\''.
QString shellQuoted(const QString& text);

// `text` for the inside of a double-quoted shell word: $ ` " and \ get a backslash before them,
// so the shell expands nothing in it.
QString shellEscapedForDoubleQuotes(const QString& text);

} // namespace tavlon
