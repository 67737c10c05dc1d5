#include <gtest/gtest.h>

#include "Diff.h"
#include "LineDiffTestSupport.h"
#include "Slider.h"

using namespace tavlon;
using Mode = DiffOptions::SliderMode;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Lines written as letters; '_' stands for a blank line.
std::vector<Token> tokensOf(std::string_view letters)
{
    std::vector<Token> tokens;
    for (char c : letters)
        tokens.push_back(Token { static_cast<std::uint32_t>(c) });
    return tokens;
}

Bytes blanksOf(std::string_view letters)
{
    Bytes blank;
    for (char c : letters)
        blank.push_back(c == '_' ? 1 : 0);
    return blank;
}

Bytes slide(std::string_view letters, Bytes changed, const Bytes& other, Mode mode)
{
    const auto tokens = tokensOf(letters);
    const auto blank = blanksOf(letters);
    Slider::Postprocessor(changed, other, tokens, blank, mode).run();
    return changed;
}

std::vector<DiffHunk> diffLetters(std::string_view before, std::string_view after, Mode mode)
{
    std::string a, b;
    for (char c : before)
        a += (c == '_' ? std::string() : std::string(1, c)) + "\n";
    for (char c : after)
        b += (c == '_' ? std::string() : std::string(1, c)) + "\n";
    DiffOptions options;
    options.slider = mode;
    return Diff::compute(
        tavlon::testing::textOf(a), tavlon::testing::textOf(b), DiffEngine::Algorithm::histogram, options).value()
        .hunks;
}

} // namespace

TEST(Slider, GroupEndsAsLowAsItCan)
{
    for (Mode mode : { Mode::git, Mode::blankLines }) {
        EXPECT_EQ(slide("axab", { 1, 1, 0, 0 }, { 0, 0 }, mode), (Bytes { 0, 1, 1, 0 }));
        EXPECT_EQ(slide("axab", { 0, 1, 1, 0 }, { 0, 0 }, mode), (Bytes { 0, 1, 1, 0 }));
    }
}

TEST(Slider, BlankLineModePlacesGroupsUnderABlankLine)
{
    struct Case {
        const char* before;
        const char* after;
        std::vector<DiffHunk> git, blankLines;
    };
    const Case cases[] = {
        { "c_fd", "c_f_fd", { { 3, 0, 3, 2 } }, { { 2, 0, 2, 2 } } },
        // Moves all the way up to the blank line, stopping at no place in between.
        { "c_xyzd", "c_xyzxyzd", { { 5, 0, 5, 3 } }, { { 2, 0, 2, 3 } } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diffLetters(c.before, c.after, Mode::git), c.git) << c.after;
        EXPECT_EQ(diffLetters(c.before, c.after, Mode::blankLines), c.blankLines) << c.after;
    }
}

TEST(Slider, GroupStopsAtTheLowestPlaceFacingAChange)
{
    // After lines s a a a e with the first a inserted; the before side s a X a e has X changed,
    // which the group faces when it stands on the second a; it could go lower but stops there.
    for (Mode mode : { Mode::git, Mode::blankLines })
        EXPECT_EQ(slide("saaae", { 0, 1, 0, 0, 0 }, { 0, 0, 1, 0, 0 }, mode), (Bytes { 0, 0, 1, 0, 0 }));
}

TEST(Slider, TouchingGroupsMergeAndSlideAgain)
{
    EXPECT_EQ(slide("aaba", { 1, 0, 1, 0 }, { 0, 0 }, Mode::git), (Bytes { 0, 0, 1, 1 }));
}

TEST(Slider, SideWithoutChangesIsLeftAlone)
{
    EXPECT_EQ(slide("aaa", { 0, 0, 0 }, { 0, 1, 0, 0 }, Mode::blankLines), (Bytes { 0, 0, 0 }));
    EXPECT_EQ(slide("", {}, { 1 }, Mode::git), Bytes {});
}

TEST(Slider, BlankLineTargetStaysPutInGitMode)
{
    const auto tokens = tokensOf("_aa");
    const auto blank = blanksOf("_aa");
    Bytes changed { 0, 0, 1 };
    const Bytes other { 0, 0 };
    Slider::Postprocessor git(changed, other, tokens, blank, Mode::git);
    ASSERT_TRUE(git.nextGroup());
    EXPECT_EQ(git.blankLineTarget(2), 3);
    Slider::Postprocessor blankLines(changed, other, tokens, blank, Mode::blankLines);
    ASSERT_TRUE(blankLines.nextGroup());
    EXPECT_EQ(blankLines.blankLineTarget(2), 2);
}

// Flags whose unchanged lines do not pair up (three unchanged-or-changed lines against one changed
// line) must not make the walk along the other side loop for ever: a debug build stops at the
// assertion, a release build stops at the other side's end and finishes the pass.
TEST(Slider, FlagsThatDoNotPairUpEndThePass)
{
    EXPECT_DEBUG_DEATH(slide("aab", { 0, 0, 1 }, { 1 }, Mode::git), "do not pair up");
#ifdef NDEBUG
    EXPECT_EQ(slide("aab", { 0, 0, 1 }, { 1 }, Mode::git), (Bytes { 0, 0, 1 }));
    EXPECT_EQ(slide("aaab", { 0, 1, 0, 1 }, { 1 }, Mode::blankLines).size(), 4u);
#endif
}
