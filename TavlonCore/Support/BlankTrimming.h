#pragma once

#include <QtCore/QString>

namespace tavlon {

// A tab or any space separator (U+0020, U+00A0, U+3000, …): the blanks people type around a
// filter, a name or a message line. Line breaks are not among them.
inline bool isHorizontalBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Only U+0020 and the tab, for formats that define blanks that way.
inline bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The text without the characters `isBlank` accepts at either end.
template <typename IsBlank>
QString trimmedOf(const QString& text, IsBlank isBlank)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace tavlon
