/*
 * Checks three building blocks of the syntax code: how LineScanner splits a line into characters
 * and matches markers, how token classes map to raw numbers, and when two LineState values are
 * equal. The scanner tests address a line by character index, while the offsets they expect count
 * UTF-16 units. Each test builds its own values, so no order between them matters.
 */
#include <gtest/gtest.h>

#include "Syntax/LineScanner.h"
#include "Syntax/LineState.h"
#include "Syntax/TokenClass.h"

#include <vector>

using namespace tavlon;

namespace {

// The loop includes size() itself, so the list holds one entry more than the line has characters,
// and the last entry is the end of the line. An empty line therefore gives { 0 }.
std::vector<std::int32_t> offsets(const QString& text)
{
    const LineScanner scanner(text);
    std::vector<std::int32_t> result;
    for (int i = 0; i <= scanner.size(); ++i)
        result.push_back(scanner.offset(i));
    return result;
}

} // namespace

TEST(LineScannerTest, CharactersAreGraphemeClustersWithTheirUtf16Offsets)
{
    struct Case {
        const char* name;
        QString line;
        std::vector<std::int32_t> offsets;
    };
    // In "a\U0001F600b" the emoji takes two UTF-16 units, so b starts at 3 and the line ends at 4.
    // CR LF counts as one character, but a CR alone is a character of its own.
    const std::vector<Case> cases {
        { "empty", QString(), { 0 } },
        { "ascii", QStringLiteral("ab c"), { 0, 1, 2, 3, 4 } },
        { "emoji outside the BMP", QStringLiteral("a\U0001F600b"), { 0, 1, 3, 4 } },
        { "letter with combining accent", QStringLiteral("e\u0301x"), { 0, 2, 3 } },
        { "CR LF inside a line", QStringLiteral("a\r\nb"), { 0, 1, 3, 4 } },
        { "lone CR", QStringLiteral("a\rb"), { 0, 1, 2, 3 } },
        { "Latin-1 letters", QStringLiteral("\u00e9\u00df"), { 0, 1, 2 } },
        { "flag of two regional indicators", QStringLiteral("\U0001F1E9\U0001F1EA!"), { 0, 4, 5 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(offsets(c.line), c.offsets) << c.name;
}

TEST(LineScannerTest, MarkersMatchWholeCharactersOnly)
{
    const LineScanner plain(QStringLiteral("x//y"));
    EXPECT_TRUE(plain.matches(ScanMarker(QStringLiteral("//")), 1));
    EXPECT_FALSE(plain.matches(ScanMarker(QStringLiteral("//")), 2)) << "runs past the end";
    EXPECT_FALSE(plain.matches(ScanMarker(QString()), 0)) << "an empty marker never matches";

    // The second slash carries a combining mark: a different character.
    const LineScanner accented(QStringLiteral("//\u0301"));
    EXPECT_FALSE(accented.matches(ScanMarker(QStringLiteral("//")), 0));
    EXPECT_TRUE(accented.matches(ScanMarker(QStringLiteral("/")), 0));
    EXPECT_TRUE(accented.matches(ScanMarker(QStringLiteral("/\u0301")), 1));
}

TEST(LineScannerTest, LettersAndNumbersAreUnicodeProperties)
{
    // Every character here is a single UTF-16 unit, so index and offset agree: the underscore is
    // 4, the space 5 and the Cyrillic capital 6.
    const LineScanner line(QStringLiteral("a\u00e9\u0663\u00bd_ \u0416"));
    EXPECT_TRUE(line.isLetter(0));
    EXPECT_TRUE(line.isLetter(1));
    EXPECT_TRUE(line.isNumber(2)) << "Arabic-Indic three";
    EXPECT_TRUE(line.isNumber(3)) << "vulgar fraction one half";
    EXPECT_FALSE(line.isLetter(4));
    EXPECT_TRUE(line.isSpaceOrTab(5));
    EXPECT_TRUE(line.isUppercase(6));
}

TEST(TokenClassTest, RawValuesRoundTripAndStopAtTwelve)
{
    // A raw value is the position in allTokenClasses, so reordering that list changes the numbers.
    // Thirteen classes use 0 to 12, which makes 13 the first value without a class.
    EXPECT_EQ(allTokenClasses.size(), 13u);
    for (std::size_t i = 0; i < allTokenClasses.size(); ++i)
        EXPECT_EQ(rawValue(allTokenClasses[i]), int(i));
    EXPECT_EQ(tokenClassFromRaw(12), TokenClass::punctuationQuiet);
    EXPECT_EQ(tokenClassFromRaw(13), std::nullopt);
    EXPECT_EQ(tokenClassFromRaw(255), std::nullopt);
}

TEST(LineStateTest, IslandsCompareKindAndInnerStateRecursively)
{
    const LineState js = LineState::island(IslandKind::javascript, LineState::normal());
    EXPECT_EQ(js, LineState::island(IslandKind::javascript, LineState::normal()));
    EXPECT_NE(js, LineState::island(IslandKind::typescript, LineState::normal()));
    EXPECT_NE(js, LineState::island(IslandKind::javascript, LineState::blockComment(1)));
    // Both sides are built separately and nested two deep, so equality has to follow the inner
    // states by value.
    EXPECT_EQ(LineState::island(IslandKind::css, LineState::island(IslandKind::scss, LineState::blockComment(2))),
        LineState::island(IslandKind::css, LineState::island(IslandKind::scss, LineState::blockComment(2))));
    EXPECT_NE(LineState::blockComment(1), LineState::blockComment(2));
    // The same delimiter text in two kinds of state must stay unequal, or a string could be
    // continued as a template span.
    EXPECT_NE(LineState::multilineString(QStringLiteral("\"")), LineState::templateSpan(QStringLiteral("\"")));
    EXPECT_EQ(LineState(), LineState::normal());
}
