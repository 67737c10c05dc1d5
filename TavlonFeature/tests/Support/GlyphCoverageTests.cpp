// Every character the interface draws as text must be in the fonts a Debian desktop is sure to
// have (fonts-dejavu-core is the floor): anything else shows as an empty box. The test reads
// the widgets' sources for the text in their string literals, so that a symbol drawn with
// QPainter::drawText is checked as well as a label's.

#include <gtest/gtest.h>

#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontDatabase>
#include <QtGui/QRawFont>

#include <algorithm>
#include <string>

#include "BuildLocations.h"
#include "Support/InterfaceSources.h"

namespace {

// Where each non-ASCII character of the string literals in `text` is, as "line N".
void collectLiteralCharacters(const QString& text, const QString& file, QMap<char32_t, QStringList>& found)
{
    enum class State { code, lineComment, blockComment, string, character } state = State::code;
    int line = 1;
    const auto add = [&](char32_t c) {
        if (c >= 0x80) {
            QStringList& where = found[c];
            if (where.size() < 3)
                where.append(QStringLiteral("%1:%2").arg(file).arg(line));
        }
    };
    const QList<uint> ucs4 = text.toUcs4();
    const std::u32string points(ucs4.cbegin(), ucs4.cend());
    for (qsizetype i = 0; i < qsizetype(points.size()); ++i) {
        const char32_t c = points[i];
        const char32_t next = i + 1 < qsizetype(points.size()) ? points[i + 1] : 0;
        if (c == '\n')
            ++line;
        switch (state) {
        case State::code:
            if (c == '/' && next == '/')
                state = State::lineComment;
            else if (c == '/' && next == '*')
                state = State::blockComment, ++i;
            else if (c == '"' && i > 0 && points[i - 1] == 'R') {
                // A raw string: R"delimiter( … )delimiter".
                qsizetype open = i + 1;
                QString delimiter;
                while (open < qsizetype(points.size()) && points[open] != '(')
                    delimiter += QChar(char16_t(points[open++]));
                const QString close = QLatin1Char(')') + delimiter + QLatin1Char('"');
                qsizetype at = open + 1;
                for (; at < qsizetype(points.size()); ++at) {
                    if (points[at] == '\n')
                        ++line;
                    if (QString::fromUcs4(points.data() + at, std::min<qsizetype>(close.size(), qsizetype(points.size()) - at)) == close)
                        break;
                    add(points[at]);
                }
                i = at + close.size() - 1;
            } else if (c == '"')
                state = State::string;
            else if (c == '\'' && !(i > 0 && QChar::isLetterOrNumber(points[i - 1])))
                state = State::character;
            break;
        case State::lineComment:
            if (c == '\n')
                state = State::code;
            break;
        case State::blockComment:
            if (c == '*' && next == '/')
                state = State::code, ++i;
            break;
        case State::string:
        case State::character:
            if (c == '\\') {
                // \uXXXX and \UXXXXXXXX name characters; other escapes are ASCII.
                const int digits = next == 'u' ? 4 : next == 'U' ? 8 : 0;
                if (digits > 0 && i + 1 + digits < qsizetype(points.size())) {
                    const QString hex = QString::fromUcs4(points.data() + i + 2, digits);
                    add(char32_t(hex.toUInt(nullptr, 16)));
                    i += 1 + digits;
                } else {
                    ++i;
                }
            } else if ((state == State::string && c == '"') || (state == State::character && c == '\'') || c == '\n') {
                state = State::code;
            } else {
                add(c);
            }
            break;
        }
    }
}

QMap<char32_t, QStringList> charactersInTheSources()
{
    QMap<char32_t, QStringList> found;
    const QString root = tavlon::testing::sourcePath("");
    for (const char* module : { "TavlonFeature", "Tavlon", "OrbApps", "OrbChangelog" }) {
        tavlon::testing::forEachSourceFile(root + QLatin1Char('/') + QLatin1String(module),
            [&](const QString& path, const QString& text) { collectLiteralCharacters(text, path.mid(root.size() + 1), found); });
    }
    return found;
}

} // namespace

TEST(GlyphCoverage, EveryCharacterTheInterfaceDrawsIsInTheFontsEveryDesktopHas)
{
    const QMap<char32_t, QStringList> used = charactersInTheSources();
    // The scan reads literals: an ellipsis, a dash and the escape form of a symbol are found.
    for (const char32_t sample : { U'\u2026', U'\u2014', U'\u2039' })
        EXPECT_TRUE(used.contains(sample)) << std::hex << uint(sample);

    // fonts-dejavu-core: DejaVu Sans, DejaVu Sans Mono and DejaVu Serif.
    QList<QRawFont> floor;
    for (const char* family : { "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif" }) {
        const QRawFont font = QRawFont::fromFont(QFont(QLatin1String(family)));
        ASSERT_TRUE(font.isValid() && font.familyName() == QLatin1String(family))
            << family << " is not installed (package fonts-dejavu-core)";
        floor.append(font);
    }
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        const char32_t c = it.key();
        // Line and paragraph separators, controls and format marks are matched, never drawn.
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            continue;
        const bool covered
            = std::any_of(floor.cbegin(), floor.cend(), [c](const QRawFont& font) { return font.supportsCharacter(c); });
        EXPECT_TRUE(covered) << "U+" << QString::number(uint(c), 16).toUpper().toStdString() << " ("
                             << QString::fromUcs4(&c, 1).toStdString() << ") has no glyph in the DejaVu fonts, at "
                             << it.value().join(QStringLiteral(", ")).toStdString();
    }
    // The key glyphs of another platform never show: keys read "Ctrl", "Alt", "Shift".
    for (const char32_t key : { U'\u2318', U'\u2325', U'\u2303' })
        EXPECT_FALSE(used.contains(key)) << used.value(key).join(QStringLiteral(", ")).toStdString();
}
