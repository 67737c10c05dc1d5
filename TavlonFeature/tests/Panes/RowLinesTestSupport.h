#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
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

// A row of tokens as minified files and code hold them: words, blanks, punctuation a line breaks
// after, tabs, runs too long for a line, accented, combining, wide and astral characters; with
// `lineBreaks`, a line break now and then. Never ends in half a surrogate pair.
inline QString randomRowText(std::mt19937& random, qsizetype length, bool lineBreaks = false)
{
    static const QString tokens[] = { QStringLiteral("alpha"), QStringLiteral("be"), QStringLiteral("gamma"),
        QStringLiteral(R"({"id":12,"ok":true})"), QStringLiteral(","), QStringLiteral(";"), QStringLiteral(" "),
        QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("["),
        QStringLiteral("]"), QStringLiteral("caf\u00E9"), QStringLiteral("e\u0301"), QStringLiteral("\u6F22\u5B57"),
        QStringLiteral("\U0001F600"), QStringLiteral("0123456789") };
    QString text;
    while (text.size() < length) {
        if (lineBreaks && random() % 30 == 0)
            text += u'\n';
        else if (random() % 40 == 0)
            text += QString(int(20 + random() % 120), u'x');
        else
            text += tokens[random() % std::size(tokens)];
    }
    text.truncate(length);
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

} // namespace tavlon::testing
