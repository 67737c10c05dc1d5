// Rendering a merge document: resolutions, conflict blocks, line endings, and the two cases where
// the merged text must not lose or damage what the user wrote (lines without a line break before
// more output, and whitespace-only edits hidden by a whitespace rule).
#include <gtest/gtest.h>

#include "MergeDocument.h"
#include "MergeTestSupport.h"

using namespace tavlon;
using tavlon::testing::lfText;
using tavlon::testing::textOf;

namespace {

MergeDocument merged(std::string_view base, std::string_view local, std::string_view remote, DiffOptions options = {},
    MergeMarkerLabels labels = { "LOCAL", "BASE", "REMOTE" })
{
    return MergeDocument::merge(
        textOf(base), textOf(local), textOf(remote), DiffEngine::Algorithm::histogram, options, std::move(labels)).value();
}

// x, o, y against x, a, y and x, b, y: one conflict (id 0) on the middle line.
MergeDocument xoy(const char* eol = "\n")
{
    return merged(std::string("x") + eol + "o" + eol + "y" + eol, std::string("x") + eol + "a\ny" + eol,
        std::string("x") + eol + "b\ny" + eol);
}

} // namespace

TEST(MergeRender, UnresolvedConflictGetsMarkersWithoutABaseSection)
{
    const MergeDocument document = xoy();
    ASSERT_EQ(document.conflicts().size(), 1u);
    EXPECT_EQ(document.render(), "x\n<<<<<<< LOCAL\na\n=======\nb\n>>>>>>> REMOTE\ny\n");
}

TEST(MergeRender, MarkerLinesUseTheDefaultEndingWhileLinesKeepTheirOwn)
{
    const MergeDocument document = xoy("\r\n");
    EXPECT_EQ(document.defaultEnding, LineEnding::crlf);
    EXPECT_EQ(document.render(), "x\r\n<<<<<<< LOCAL\r\na\n=======\r\nb\n>>>>>>> REMOTE\r\ny\r\n");
}

TEST(MergeRender, EachResolutionWritesItsLines)
{
    using Source = ComposedLine::Source;
    const struct {
        const char* name;
        Resolution resolution;
        const char* expected;
    } cases[] = {
        { "take local", Resolution::takeLocal(), "x\na\ny\n" },
        { "take remote", Resolution::takeRemote(), "x\nb\ny\n" },
        { "take base", Resolution::takeBase(), "x\no\ny\n" },
        { "take both, local first", Resolution::takeBoth(true), "x\na\nb\ny\n" },
        { "take both, remote first", Resolution::takeBoth(false), "x\nb\na\ny\n" },
        { "custom text is written as it is", Resolution::custom("one\r\ntwo\n"), "x\none\r\ntwo\ny\n" },
        { "custom text without a line break runs into what follows", Resolution::custom("z"), "x\nzy\n" },
        { "empty custom text", Resolution::custom(""), "x\ny\n" },
        { "composed lines in list order",
            Resolution::composed({ { Source::remote, 1 }, { Source::base, 0 }, { Source::local, 1 } }),
            "x\nb\nx\na\ny\n" },
        { "composed entries outside their text are skipped",
            Resolution::composed({ { Source::base, 3 }, { Source::local, -1 }, { Source::remote, 1 } }), "x\nb\ny\n" },
        { "empty composed list", Resolution::composed({}), "x\ny\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MergeDocument document = xoy();
        document.resolve(0, c.resolution);
        EXPECT_EQ(document.render(), c.expected);
    }
}

TEST(MergeRender, AutoMergedRegionsFollowTheirResolution)
{
    // Local changes b, remote changes d: two automatically merged regions.
    MergeDocument document = merged("a\nb\nc\nd\ne\n", "a\nB\nc\nd\ne\n", "a\nb\nc\nD\ne\n");
    ASSERT_EQ(document.autoMergedRegions().size(), 2u);
    EXPECT_EQ(document.render(), "a\nB\nc\nD\ne\n");
    // An automatically merged region set to unresolved writes its local lines, without markers.
    document.resolve(1, Resolution::unresolved());
    EXPECT_EQ(document.render(), "a\nB\nc\nd\ne\n");
    document.resolve(0, Resolution::takeBase());
    EXPECT_EQ(document.render(), "a\nb\nc\nd\ne\n");
    document.restoreAutoMerge(0);
    document.restoreAutoMerge(1);
    EXPECT_EQ(document.render(), "a\nB\nc\nD\ne\n");
}

TEST(MergeRender, ConflictBlocksWithEmptySidesOrLabels)
{
    // Local deleted the line: the "<<<<<<< " line is directly followed by "=======".
    EXPECT_EQ(merged("x\no\ny\n", "x\ny\n", "x\nb\ny\n").render(), "x\n<<<<<<< LOCAL\n=======\nb\n>>>>>>> REMOTE\ny\n");
    // Both inserted different lines at the end.
    EXPECT_EQ(merged("x\n", "x\na\n", "x\nb\nc\n").render(), "x\n<<<<<<< LOCAL\na\n=======\nb\nc\n>>>>>>> REMOTE\n");
    // Empty labels keep the space after the marker; the base label is never written.
    EXPECT_EQ(merged("o\n", "a\n", "b\n", {}, { "", "BASE", "" }).render(), "<<<<<<< \na\n=======\nb\n>>>>>>> \n");
}

TEST(MergeRender, DocumentWithoutDecisionsIsTheBaseAsDecoded)
{
    for (const char* text : { "", "one line", "a\r\nb\rc\n\nlast", "caf\xC3\xA9\n" }) {
        SCOPED_TRACE(text);
        const MergeDocument document = merged(text, text, text);
        EXPECT_EQ(document.decisionCount(), 0);
        EXPECT_EQ(document.render(), text);
    }
    // From bytes: the byte-order mark is not part of the merged text.
    const auto fromData = MergeDocument::mergeData(
        "\xEF\xBB\xBFx\n", "\xEF\xBB\xBFx\n", "\xEF\xBB\xBFx\n", DiffEngine::Algorithm::histogram, {}, {});
    ASSERT_TRUE(fromData.has_value());
    EXPECT_EQ(fromData->render(), "x\n");
}

// A line without a line break can only end its text; anything written after it must start a line
// of its own, or a marker would land at the end of a content line and stop being a marker.
TEST(MergeRender, LineWithoutALineBreakIsEndedWhenMoreOutputFollows)
{
    const struct {
        const char* name;
        const char *base, *local, *remote;
        std::optional<Resolution> resolution;
        const char* expected;
        std::int64_t resolvedId = 0;
    } cases[] = {
        { "local's last line inside a conflict", "x\no\n", "x\na", "x\nb\n", std::nullopt,
            "x\n<<<<<<< LOCAL\na\n=======\nb\n>>>>>>> REMOTE\n" },
        { "remote's last line inside a conflict", "x\no\n", "x\na\n", "x\nb", std::nullopt,
            "x\n<<<<<<< LOCAL\na\n=======\nb\n>>>>>>> REMOTE\n" },
        { "take both: the other side follows", "x\no\n", "x\na", "x\nb", Resolution::takeBoth(true), "x\na\nb" },
        { "composed: the next picked line follows", "x\no\n", "x\na", "x\nb",
            Resolution::composed({ { ComposedLine::Source::local, 1 }, { ComposedLine::Source::local, 1 } }),
            "x\na\na" },
        { "custom text follows", "a\nb\n", "a\nb", "a\nb\nc\n", Resolution::custom("z"), "a\nb\nz", 1 },
        // Local drops the last line break, remote adds a line after it: the regions only touch.
        { "a later region follows", "a\nb\n", "a\nb", "a\nb\nc\n", std::nullopt, "a\nb\nc\n" },
        { "nothing follows: no line break is added", "x\no\n", "x\na", "x\nb\n", Resolution::takeLocal(), "x\na" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MergeDocument document = merged(c.base, c.local, c.remote);
        if (c.resolution)
            document.resolve(c.resolvedId, *c.resolution);
        EXPECT_EQ(document.render(), c.expected);
    }

    // The added break is the document's default ending.
    EXPECT_EQ(merged("x\r\no\r\n", "x\r\na", "x\r\nb\r\n").render(),
        "x\r\n<<<<<<< LOCAL\r\na\r\n=======\r\nb\r\n>>>>>>> REMOTE\r\n");
}

TEST(MergeRender, MarkersStartALineAfterCustomTextWithoutALineBreak)
{
    // Local changes a and c, remote rewrites b and c: an automatically merged region right
    // before a conflict.
    MergeDocument document = merged("a\nb\nc\nd\n", "A\nb\nC\nd\n", "a\nB2\nC2\nd\n");
    ASSERT_EQ(tavlon::testing::describe(document), "L 0-1/0-1/0-1 | C 1-3/1-3/1-3 | = 3-4");
    document.resolve(0, Resolution::custom("z"));
    EXPECT_EQ(document.render(), "z\n<<<<<<< LOCAL\nb\nC\n=======\nB2\nC2\n>>>>>>> REMOTE\nd\n");
    // A custom text that ends in a line break of its own gets no second one.
    document.resolve(0, Resolution::custom("z\r\n"));
    EXPECT_EQ(document.render(), "z\r\n<<<<<<< LOCAL\nb\nC\n=======\nB2\nC2\n>>>>>>> REMOTE\nd\n");
}

// Under a whitespace rule a line that one side changed only in spacing lies in an unchanged
// segment. Writing the base's bytes there would silently drop that edit (re-indented Python or
// YAML changes meaning), so the line comes from the side whose bytes differ; where both sides
// respelled it differently it is a conflict.
TEST(MergeRender, WhitespaceOnlyEditsHiddenByTheRuleAreKept)
{
    const struct {
        const char* name;
        DiffOptions::Whitespace rule;
        const char *base, *local, *remote;
        const char* expectedSegments;
        const char* expected;
    } cases[] = {
        { "local re-indents under ignoreAll", DiffOptions::Whitespace::ignoreAll, "if x:\n    a()\nb\nc\nd\n",
            "if x:\n  a()\nb\nc\nd\n", "if x:\n    a()\nb\nc\nD\n", "= 0-4 | R 4-5/4-5/4-5",
            "if x:\n  a()\nb\nc\nD\n" },
        { "remote re-indents under ignoreAll", DiffOptions::Whitespace::ignoreAll, "k:\n  v: 1\nb\nc\n",
            "K:\n  v: 1\nb\nc\n", "k:\n    v: 1\nb\nc\n", "L 0-1/0-1/0-1 | = 1-4", "K:\n    v: 1\nb\nc\n" },
        { "both re-indent differently: a conflict", DiffOptions::Whitespace::ignoreAll, "a\n b\nc\nd\n",
            "a\n  b\nc\nd\n", "a\n\tb\nc\nD\n", "= 0-1 | C 1-2/1-2/1-2 | = 2-3 | R 3-4/3-4/3-4",
            "a\n<<<<<<< LOCAL\n  b\n=======\n\tb\n>>>>>>> REMOTE\nc\nD\n" },
        { "a changed line break under ignoreAll", DiffOptions::Whitespace::ignoreAll, "a\r\nb\r\nc\r\n",
            "a\r\nb\nc\r\n", "a\r\nb\r\nC\r\n", "= 0-2 | R 2-3/2-3/2-3", "a\r\nb\nC\r\n" },
        { "trailing blanks under ignoreTrailing", DiffOptions::Whitespace::ignoreTrailing, "a\nb\nc\nd\n",
            "a \t\nb\nc\nd\n", "a\nb\nc\nD\n", "= 0-3 | R 3-4/3-4/3-4", "a \t\nb\nc\nD\n" },
        { "untouched lines still come from the base", DiffOptions::Whitespace::ignoreAll, "a\nb\n", "a\nB\n", "a\nb\n",
            "= 0-1 | L 1-2/1-2/1-2", "a\nB\n" },
        // Line offsets after an insertion still pair the right lines.
        { "after an insertion", DiffOptions::Whitespace::ignoreAll, "a\nb\nc\n", "N\na\nb\n c\n", "a\nb\nc\n",
            "L 0-0/0-1/0-0 | = 0-3", "N\na\nb\n c\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiffOptions options;
        options.whitespace = c.rule;
        const MergeDocument document = merged(c.base, c.local, c.remote, options);
        EXPECT_EQ(tavlon::testing::describe(document), c.expectedSegments);
        EXPECT_EQ(document.render(), c.expected);
    }
}

// Both sides respell base lines that no diff under the rule sees change. Under every rule the two
// spellings conflict, as they do in git merge-file, so the user decides; a respelling by one side
// alone, or by both alike, is kept without a conflict.
TEST(MergeRender, DifferentRespellingsOfALineConflictUnderEveryRule)
{
    const struct {
        const char* name;
        const char *base, *local, *remote;
        std::size_t conflicts;
        const char* expected;
    } cases[] = {
        { "indentation", "a\n    return 1\nz\n", "a\n  return 1\nz\n", "a\n\treturn 1\nz\n", 1,
            "a\n<<<<<<< LOCAL\n  return 1\n=======\n\treturn 1\n>>>>>>> REMOTE\nz\n" },
        { "trailing blanks", "a\nb\nz\n", "a\nb \nz\n", "a\nb\t\nz\n", 1,
            "a\n<<<<<<< LOCAL\nb \n=======\nb\t\n>>>>>>> REMOTE\nz\n" },
        { "two lines in a row make one conflict", "a\n x\n y\nz\n", "a\n  x\n  y\nz\n", "a\n\tx\n\ty\nz\n", 1,
            "a\n<<<<<<< LOCAL\n  x\n  y\n=======\n\tx\n\ty\n>>>>>>> REMOTE\nz\n" },
        { "local alone", "a\n    return 1\nz\n", "a\n  return 1\nz\n", "a\n    return 1\nz\n", 0,
            "a\n  return 1\nz\n" },
        { "remote alone", "a\nb\nz\n", "a\nb\nz\n", "a\nb \nz\n", 0, "a\nb \nz\n" },
        { "both alike", "a\n    return 1\nz\n", "a\n\treturn 1\nz\n", "a\n\treturn 1\nz\n", 0,
            "a\n\treturn 1\nz\n" },
    };
    for (const DiffOptions::Whitespace rule : allWhitespaceRules) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", rule " + std::to_string(static_cast<int>(rule)));
            DiffOptions options;
            options.whitespace = rule;
            MergeDocument document = merged(c.base, c.local, c.remote, options);
            tavlon::testing::expectMergeInvariants(document, rule == DiffOptions::Whitespace::exact);
            ASSERT_EQ(document.conflicts().size(), c.conflicts);
            EXPECT_EQ(document.render(), c.expected);
            if (c.conflicts == 1) {
                // The user's choice decides which spelling is kept.
                document.resolve(document.conflicts().front().id, Resolution::takeRemote());
                EXPECT_EQ(document.render(), c.remote);
            }
        }
    }
}
