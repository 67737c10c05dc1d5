#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavlon::testing {

// The text of each of a row's lines, from where they start.
inline QStringList lineTextsOf(const QString& text, const std::vector<std::int64_t>& starts)
{
    QStringList lines;
    for (std::size_t i = 0; i < starts.size(); ++i)
        lines.append(text.mid(starts[i], (i + 1 < starts.size() ? starts[i + 1] : text.size()) - starts[i]));
    return lines;
}

// The first and last of a row's lines whose text differs before and after an edit (a line that is
// only on one side differs); -1 and -1 when none does.
inline std::pair<int, int> differingLines(const QStringList& before, const QStringList& after)
{
    int first = -1;
    int last = -1;
    for (int i = 0; i < std::max(before.size(), after.size()); ++i) {
        if (i >= before.size() || i >= after.size() || before[i] != after[i]) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    return { first, last };
}

// Words of varied lengths (1 to 9 letters, a comma after about one in five), as code and prose
// have, the same every run, until the text is at least `length` long.
inline QString variedWords(qsizetype length)
{
    QString text;
    for (std::uint32_t state = 17; text.size() < length;) {
        state = state * 1103515245u + 12345u;
        text += QString(int(1 + (state >> 16) % 9), QChar(u'a' + int((state >> 8) % 26)));
        text += (state >> 4) % 5 == 0 ? QStringLiteral(", ") : QStringLiteral(" ");
    }
    return text;
}

} // namespace tavlon::testing
