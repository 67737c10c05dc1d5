// The merge editor's value code: segment models, the result pane's text, the merged file's bytes,
// segment spans through edits, and the region layouts the views draw from.

#include "Merge/MergeRegionLayout.h"
#include "Merge/MergeResultRenderer.h"
#include "Merge/MergeResultSerializer.h"
#include "Merge/MergeSegmentModel.h"
#include "Merge/SegmentSpanTracker.h"

#include "DiffEngine/tests/LineDiffTestSupport.h"
#include "Limits.h"

#include <gtest/gtest.h>

namespace tavlon {
namespace {

using testing::textOf;

// The merge call and the serializer input both take these labels, so the marker lines they write
// can be compared byte for byte.
const MergeMarkerLabels labels { "LOCAL", "BASE", "REMOTE" };

// Holds the three decoded inputs of one merge. The order base, local, remote matters, because the
// members are filled by position here, in decoded() and in texts().
struct Triple {
    TextFile base;
    TextFile local;
    TextFile remote;
    MergeTexts texts() const { return { base, local, remote }; }
};

// Decodes in the same order, so a swapped argument would still compile and silently exchange the
// sides of the merge.
Triple decoded(std::string_view base, std::string_view local, std::string_view remote)
{
    return { textOf(base), textOf(local), textOf(remote) };
}

// Runs the real engine, for the tests that compare with its segments or its render; the others
// build segments by hand. A failed merge has no value to return, so value() stops the test there
// instead of handing back an empty document.
MergeDocument merged(const Triple& t, DiffOptions::Whitespace rule = DiffOptions::Whitespace::exact)
{
    DiffOptions options;
    options.whitespace = rule;
    return MergeDocument::merge(t.base, t.local, t.remote, DiffEngine::Algorithm::histogram, options, labels).value();
}

// The defaults write UTF-8 with LF and no byte-order mark. Segments marked edited need editedText,
// which is asked for the pane's text by segment index. On failure the helper records the failed
// expectation and returns a text that matches no expected bytes, so the caller's comparison fails
// too; ASSERT_TRUE cannot be used here because it needs a function returning void.
std::string serialize(const std::vector<MergeSegmentModel>& segments, const Triple& t,
    LineEnding ending = LineEnding::lf, TextEncoding encoding = TextEncoding::utf8, bool bom = false,
    std::function<QString(std::size_t)> editedText = {})
{
    const MergeResultSerializer::Input input { segments, t.texts(), labels, ending, std::move(editedText) };
    auto bytes = MergeResultSerializer::serialize(input, encoding, bom);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("<failed>");
}

// The region counts as an addition exactly when its base range is empty, so { 1, 1 } is one and {
// 0, 1 } is not. The conflict id is fixed at 0; a test that checks ids has to overwrite the kind
// afterwards.
MergeSegmentModel conflict(LineRange base, LineRange local, LineRange remote, Resolution resolution = Resolution::unresolved())
{
    MergeSegmentModel model;
    model.kind = MergeRegionKind::conflict(0);
    model.baseRange = base;
    model.localRange = local;
    model.remoteRange = remote;
    model.resolution = std::move(resolution);
    model.isAddition = base.isEmpty();
    return model;
}

// Sets the base range alone. The kind keeps its default, which the layout test below reads as an
// unchanged region, and the side ranges stay at their defaults as well.
MergeSegmentModel unchanged(LineRange base)
{
    MergeSegmentModel model;
    model.baseRange = base;
    return model;
}

TEST(MergeSegmentModels, CarryEachEngineSegmentsRangesAndResolutions)
{
    // Local changes b and appends L, remote changes d and appends R. The two changes are apart and
    // merge by themselves, while both appends land after the last base line and collide.
    const Triple t = decoded("a\nb\nc\nd\ne\n", "a\nB\nc\nd\ne\nL\n", "a\nb\nc\nD\ne\nR\n");
    const MergeDocument document = merged(t);
    const auto models = MergeSegmentModel::models(document);
    ASSERT_EQ(models.size(), document.segments.size());
    ASSERT_EQ(models.size(), 6u); // a | B | c | D | e | conflict at the end
    EXPECT_EQ(models[0].kind, MergeRegionKind::unchanged());
    EXPECT_EQ(models[0].baseRange, (LineRange { 0, 1 }));
    // Auto-merged regions and conflicts draw their ids from one sequence that skips unchanged
    // regions: B gets 0, D gets 1 and the conflict at the end gets 2.
    EXPECT_EQ(models[1].kind, MergeRegionKind::autoMerged(MergeSide::local, 0));
    EXPECT_EQ(models[1].autoResolution, Resolution::takeLocal());
    EXPECT_FALSE(models[1].isAddition);
    EXPECT_EQ(models[3].kind, MergeRegionKind::autoMerged(MergeSide::remote, 1));
    EXPECT_EQ(models[5].kind, MergeRegionKind::conflict(2));
    EXPECT_EQ(models[5].resolution, Resolution::unresolved());
    // A conflict has no automatic answer, whereas the auto-merged B carries takeLocal. It is also
    // an addition, because the base has no line where L and R were inserted.
    EXPECT_FALSE(models[5].autoResolution.has_value());
    EXPECT_TRUE(models[5].isAddition);
    EXPECT_FALSE(models[5].isResolved());
    for (const auto& model : models)
        EXPECT_FALSE(model.edited);
}

TEST(MergeResultRendering, RowsSpansAndPlaceholders)
{
    const Triple t = decoded("a\n", "a\nl\n", "a\nr\n");
    // Unchanged a, an addition conflict with no base lines, then an empty decision.
    std::vector<MergeSegmentModel> segments { unchanged({ 0, 1 }), conflict({ 1, 1 }, { 1, 2 }, { 1, 2 }),
        conflict({ 1, 1 }, { 2, 2 }, { 2, 2 }, Resolution::takeLocal()) };
    const MergeResultBuild build = MergeResultRenderer::render(segments, t.texts());
    EXPECT_EQ(build.text, QStringLiteral("a\n\n"));
    // Each span is a start and a length in the text. "a" with its line feed gives { 0, 2 }; the
    // open conflict has no base line to show, so one blank row stands in for it as { 2, 1 }; the
    // decision that took an empty local range adds nothing and gives { 3, 0 }. Its row start, 2,
    // therefore equals the row count.
    EXPECT_EQ(build.spans, (std::vector<TextRange> { { 0, 2 }, { 2, 1 }, { 3, 0 } }));
    EXPECT_EQ(build.segmentRowStart, (std::vector<std::int64_t> { 0, 1, 2 }));
    EXPECT_EQ(build.rowCount, 2);

    // The flag says whether local comes first, so false puts r before l. Once the conflict has an
    // answer, its blank placeholder row is gone.
    segments[1].resolution = Resolution::takeBoth(false);
    EXPECT_EQ(MergeResultRenderer::render(segments, t.texts()).text, QStringLiteral("a\nr\nl\n"));
    segments[1].resolution = Resolution::custom("x\ny");
    EXPECT_EQ(MergeResultRenderer::resultLines(segments[1], t.texts()), (QStringList { "x", "y" }));
    // Each composed entry names a side and a line index counted from zero in that whole file, not
    // within the conflict's range. Remote 1 is r and base 0 is a. Local has two lines, so index 9
    // is out of range and shows as an empty line in the pane.
    segments[1].resolution = Resolution::composed({ { ComposedLine::Source::remote, 1 }, { ComposedLine::Source::base, 0 },
        { ComposedLine::Source::local, 9 } });
    EXPECT_EQ(MergeResultRenderer::resultLines(segments[1], t.texts()), (QStringList { "r", "a", "" }));

    const MergeResultBuild empty = MergeResultRenderer::render({}, t.texts());
    EXPECT_TRUE(empty.text.isEmpty());
    EXPECT_TRUE(empty.spans.empty());
    EXPECT_EQ(empty.rowCount, 0);
}

TEST(MergeResultSerializer, WritesTheExpectedBytes)
{
    // The local line ends in CRLF, the other two in LF. That makes it visible that copied lines
    // keep their own ending while marker lines use the default one: switching the default to CRLF
    // changes the three markers and leaves the b line with LF.
    const Triple t = decoded("o\n", "a\r\n", "b\n");
    const std::vector<MergeSegmentModel> open { conflict({ 0, 1 }, { 0, 1 }, { 0, 1 }) };
    EXPECT_EQ(serialize(open, t), "<<<<<<< LOCAL\na\r\n=======\nb\n>>>>>>> REMOTE\n");
    EXPECT_EQ(serialize(open, t, LineEnding::crlf), "<<<<<<< LOCAL\r\na\r\n=======\r\nb\n>>>>>>> REMOTE\r\n");

    // A side without lines writes nothing between its markers, not even a blank line.
    const std::vector<MergeSegmentModel> noLocal { conflict({ 0, 1 }, { 0, 0 }, { 0, 1 }) };
    EXPECT_EQ(serialize(noLocal, t), "<<<<<<< LOCAL\n=======\nb\n>>>>>>> REMOTE\n");

    struct Case {
        Resolution resolution;
        std::string expected;
    };
    const Case cases[] = {
        { Resolution::takeLocal(), "a\r\n" },
        { Resolution::takeRemote(), "b\n" },
        { Resolution::takeBase(), "o\n" },
        { Resolution::takeBoth(true), "a\r\nb\n" },
        { Resolution::takeBoth(false), "b\na\r\n" },
        { Resolution::custom(""), "" },
        { Resolution::custom("x\n"), "x\n" },
        { Resolution::custom("x"), "x\n" },
        { Resolution::composed({ { ComposedLine::Source::base, 0 }, { ComposedLine::Source::local, 7 } }), "o\n" },
    };
    for (const Case& c : cases) {
        const std::vector<MergeSegmentModel> segments { conflict({ 0, 1 }, { 0, 1 }, { 0, 1 }, c.resolution) };
        EXPECT_EQ(serialize(segments, t), c.expected) << c.expected;
    }

    // Empty segment lists: nothing but the byte-order mark.
    EXPECT_EQ(serialize({}, t, LineEnding::lf, TextEncoding::utf8, true), "\xEF\xBB\xBF");
}

TEST(MergeResultSerializer, EncodesInTheOutputEncoding)
{
    const Triple t = decoded("o\n", "a\r\n", "b\n");
    const std::vector<MergeSegmentModel> segments { conflict({ 0, 1 }, { 0, 1 }, { 0, 1 }, Resolution::takeBoth(true)) };
    // The length is given because UTF-16 bytes contain zeros, at which a plain string literal
    // would be cut off. It is 2 bytes for the mark plus 5 code units of 2 bytes each: a, CR, LF,
    // b, LF.
    EXPECT_EQ(serialize(segments, t, LineEnding::lf, TextEncoding::utf16BE, true),
        std::string("\xFE\xFF\x00\x61\x00\x0D\x00\x0A\x00\x62\x00\x0A", 12));
    EXPECT_EQ(serialize(segments, t, LineEnding::lf, TextEncoding::utf16LE, true),
        std::string("\xFF\xFE\x61\x00\x0D\x00\x0A\x00\x62\x00\x0A\x00", 12));
    // A byte-order mark is requested here too, but none is written for Latin-1.
    EXPECT_EQ(serialize(segments, t, LineEnding::lf, TextEncoding::latin1, true), "a\r\nb\n");

    // Latin-1 holds U+00E9 as one byte; a character beyond it fails the whole write.
    const Triple accents = decoded("o\n", "\xC3\xA9\n", "\xE2\x82\xAC\n");
    // The remote line cannot be written in Latin-1, yet this succeeds, because only the lines that
    // reach the output are encoded.
    const std::vector<MergeSegmentModel> local { conflict({ 0, 1 }, { 0, 1 }, { 0, 1 }, Resolution::takeLocal()) };
    EXPECT_EQ(serialize(local, accents, LineEnding::lf, TextEncoding::latin1), "\xE9\n");
    const std::vector<MergeSegmentModel> both { conflict({ 0, 1 }, { 0, 1 }, { 0, 1 }, Resolution::takeBoth(true)) };
    // Calls the serializer directly, since the serialize() helper expects success. The error names
    // the character that did not fit and leaves out U+00E9, which did.
    const MergeResultSerializer::Input input { both, accents.texts(), labels, LineEnding::lf, {} };
    const auto failed = MergeResultSerializer::serialize(input, TextEncoding::latin1, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().characters, std::vector<char32_t> { 0x20AC });
    EXPECT_EQ(failed.error().firstLine, 1);
}

TEST(MergeResultSerializer, LineStructureAroundLinesWithoutABreak)
{
    // A side's last line without a line break, followed by more output: the default ending goes
    // in between, so the next line and every marker start a line.
    const Triple t = decoded("x\n", "l", "r\n");
    const std::vector<MergeSegmentModel> both { conflict({ 0, 1 }, { 0, 1 }, { 0, 1 }, Resolution::takeBoth(true)) };
    EXPECT_EQ(serialize(both, t), "l\nr\n");
    const std::vector<MergeSegmentModel> open { conflict({ 0, 1 }, { 0, 1 }, { 0, 1 }) };
    EXPECT_EQ(serialize(open, t), "<<<<<<< LOCAL\nl\n=======\nr\n>>>>>>> REMOTE\n");
    // At the very end it stays without a break.
    const std::vector<MergeSegmentModel> local { conflict({ 0, 1 }, { 0, 1 }, { 0, 1 }, Resolution::takeLocal()) };
    EXPECT_EQ(serialize(local, t), "l");

    // An edited segment that lost its last line feed continues on the line of what follows; before
    // a marker and at the end it gets the default ending; an empty edit writes nothing.
    const Triple three = decoded("a\nb\nc\n", "a\nb\nc\n", "a\nb\nc\n");
    // All three sides are equal, so any difference in the output comes from the edited texts.
    std::vector<MergeSegmentModel> segments { unchanged({ 0, 1 }), unchanged({ 1, 2 }), unchanged({ 2, 3 }) };
    segments[0].edited = true;
    std::vector<QString> texts { "a", "b\n", "c\n" };
    // Captures texts by reference, so each later change to an entry is seen by the next serialize
    // call. The entries of segments not marked edited must still match their source lines here, as
    // the expected bytes rely on neither source differing.
    const auto editedText = [&](std::size_t i) { return texts[i]; };
    EXPECT_EQ(serialize(segments, three, LineEnding::lf, TextEncoding::utf8, false, editedText), "ab\nc\n");
    segments[2].edited = true;
    texts[2] = "c";
    // The joined line ends as the line it joined ended; the edited last line gets the default.
    EXPECT_EQ(serialize(segments, three, LineEnding::crlf, TextEncoding::utf8, false, editedText), "ab\nc\r\n");
    texts[0] = "";
    EXPECT_EQ(serialize(segments, three, LineEnding::lf, TextEncoding::utf8, false, editedText), "b\nc\n");
    // Backspace joined the lines, Return split them again: no blank line appears.
    texts[0] = "a";
    segments[1].edited = true;
    // The line feed that now opens segment 1 ends the line "a" left open by segment 0. Treating
    // each segment as starting a fresh line would write a blank line between a and b.
    texts[1] = "\nb\n";
    EXPECT_EQ(serialize(segments, three, LineEnding::lf, TextEncoding::utf8, false, editedText), "a\nb\nc\n");
    const Triple conflicted = decoded("a\nb\n", "a\nL\n", "a\nR\n");
    std::vector<MergeSegmentModel> beforeMarker { unchanged({ 0, 1 }), conflict({ 1, 2 }, { 1, 2 }, { 1, 2 }) };
    // The callback answers "a" for whatever index it is given, but the conflict is not marked
    // edited, so its lines still come from the two sides.
    beforeMarker[0].edited = true;
    EXPECT_EQ(serialize(beforeMarker, conflicted, LineEnding::lf, TextEncoding::utf8, false,
                  [](std::size_t) { return QStringLiteral("a"); }),
        "a\n<<<<<<< LOCAL\nL\n=======\nR\n>>>>>>> REMOTE\n");

    // Looks at the same state before encoding, with text and ending held apart. The ending of a
    // comes from the start of segment 1, and that of c is the default, because its edited text has
    // none.
    const auto lines = MergeResultSerializer::outputLines(
        { segments, three.texts(), labels, LineEnding::lf, editedText });
    EXPECT_EQ(lines, (std::vector<OutLine> { { "a", LineEnding::lf }, { "b", LineEnding::lf }, { "c", LineEnding::lf } }));
}

TEST(MergeResultSerializer, KeepsWhitespaceOnlyEditsOfUnchangedLines)
{
    // Under a whitespace rule the changed spacing of a line counts as unchanged; the pane and the
    // file show it from the side that made it, not the base's.
    const Triple t = decoded("a\nb\nc\n", "a  \nb\nX\n", "a\nb \nc\n");
    for (const auto rule : { DiffOptions::Whitespace::ignoreTrailing, DiffOptions::Whitespace::ignoreAll }) {
        // Local respaced a and replaced c, remote respaced b. Each expected line thus comes from
        // the side that differs from the base: a and X from local, b from remote.
        const MergeDocument document = merged(t, rule);
        const auto segments = MergeSegmentModel::models(document);
        EXPECT_EQ(serialize(segments, t), "a  \nb \nX\n");
        EXPECT_EQ(MergeResultRenderer::render(segments, t.texts()).text, QStringLiteral("a  \nb \nX\n"));
    }
}

// A random whitespace change here and there, so the whitespace rules see unchanged lines that differ.
std::vector<std::string> respaced(testing::FixedRandom& random, std::vector<std::string> lines)
{
    // The lines were passed by value, so the caller's copy is untouched. A line gets two spaces at
    // its end or a tab at its front, never both.
    for (auto& line : lines) {
        if (random.chance(8))
            line += "  ";
        else if (random.chance(4))
            line = "\t" + line;
    }
    return lines;
}

TEST(MergeResultSerializer, UntouchedMergesAgreeWithTheEngineRender)
{
    // A fixed seed yields the same 150 triples on each run, so the number in a failure message
    // leads back to the same input. Adding or removing a random draw anywhere in the loop changes
    // all the triples that follow.
    testing::FixedRandom random(0x6d72);
    for (int i = 0; i < 150; ++i) {
        const auto baseLines = testing::sourceLikeLines(random, 3 + random.below(8));
        std::string local = testing::joinLines(respaced(random, testing::editedLines(random, baseLines)));
        std::string remote = testing::joinLines(respaced(random, testing::editedLines(random, baseLines)));
        // Taking off the last character leaves local without a final line break. The check for
        // empty text is needed, because editing may have removed all lines and pop_back on an
        // empty string is undefined.
        if (random.chance(10) && !local.empty())
            local.pop_back();
        // Turns the final LF of remote into CRLF, to mix endings within one file. On an empty text
        // size() - 1 would wrap around, hence the check.
        if (random.chance(10) && !remote.empty())
            remote.replace(remote.size() - 1, 1, "\r\n");
        const Triple t = decoded(testing::joinLines(baseLines), local, remote);
        for (const auto rule : allWhitespaceRules) {
            const MergeDocument document = merged(t, rule);
            const auto segments = MergeSegmentModel::models(document);
            // The engine's own default ending is passed on, since markers and lines lacking a
            // break would otherwise end differently in the two outputs. The assertion stops at the
            // first mismatch, so one broken rule does not flood the log.
            ASSERT_EQ(serialize(segments, t, document.defaultEnding), document.render()) << "triple " << i;
        }
    }
}

TEST(MergeResultSerializer, IdenticalInputsRoundTripByteForByte)
{
    const std::string text = "caf\xC3\xA9\r\nsecond\r\nlast";
    // The UTF-16 forms give their length because they contain zero bytes. Their literals are split
    // in places because a hex escape takes in all hex digits after it, so an a or b written
    // directly behind one would become part of the escape.
    const std::vector<std::string> forms {
        text,
        "\xEF\xBB\xBF" + text,
        std::string("\xFF\xFE" "a\x00\r\x00\n\x00\x3D\xD8\x00\xDE\n\x00" "b\x00\x00\xD8", 18), // lone surrogate at the end
        std::string("\xFE\xFF\x00" "a\x00\n\x00\xE9", 8),
        "caf\xE9\nna\xEFve\n", // Latin-1
    };
    for (const std::string& bytes : forms) {
        const TextFile file = TextFile::fromBytes(bytes, maxComparisonInputBytes).value();
        // With the same file on all sides there is nothing to decide, so this exercises the path
        // for unchanged lines. Writing back with the detected encoding, mark and default ending
        // checks the detection as well: a wrong guess would change the bytes.
        const Triple t { file, file, file };
        const MergeDocument document = merged(t);
        const auto segments = MergeSegmentModel::models(document);
        EXPECT_EQ(serialize(segments, t, document.defaultEnding, file.encoding, file.hadBOM), bytes)
            << textEncodingName(file.encoding);
    }
}

TEST(SegmentSpans, MoveWithEdits)
{
    struct Case {
        std::vector<TextRange> before;
        // An edit is where it starts, how long the new text is and by how much the total length
        // changed, so the removed length is length minus change. { 3, 0, -6 } removes the six
        // characters from 3 to 9; { 2, 2, -2 } removes four and inserts two. The owner, if given,
        // is the segment that receives text typed at a boundary.
        std::int64_t location, length, change;
        std::optional<std::size_t> owner;
        std::vector<TextRange> after;
        std::vector<std::size_t> touched;
    };
    const Case cases[] = {
        // Typing at a boundary goes to the later segment, or to the owner.
        { { { 0, 5 }, { 5, 0 }, { 5, 4 } }, 5, 1, 1, std::nullopt, { { 0, 5 }, { 5, 0 }, { 5, 5 } }, { 2 } },
        { { { 0, 5 }, { 5, 0 }, { 5, 4 } }, 5, 1, 1, 1, { { 0, 5 }, { 5, 1 }, { 6, 4 } }, { 1 } },
        // A deletion across segments empties the middle one.
        { { { 0, 4 }, { 4, 4 }, { 8, 4 } }, 3, 0, -6, std::nullopt, { { 0, 3 }, { 3, 0 }, { 3, 3 } }, { 0, 1, 2 } },
        // A replacement: the new text goes to the segment starting at the removal point.
        { { { 0, 4 }, { 4, 4 }, { 8, 4 } }, 2, 2, -2, std::nullopt, { { 0, 2 }, { 2, 4 }, { 6, 4 } }, { 0, 1 } },
        // Typing after the end grows the last segment.
        { { { 0, 2 }, { 2, 2 } }, 4, 3, 3, std::nullopt, { { 0, 2 }, { 2, 5 } }, { 1 } },
    };
    for (const Case& c : cases) {
        // applyEdit changes the ranges in place and returns the indices of the segments it
        // touched, so each case starts from fresh spans.
        SegmentSpans spans { c.before };
        EXPECT_EQ(spans.applyEdit(c.location, c.length, c.change, c.owner), c.touched);
        EXPECT_EQ(spans.ranges, c.after);
    }
    // Without segments there is nothing to find. A position past the end, such as 9 in a text of
    // length 4, belongs to the last segment, as typing after the end does.
    EXPECT_FALSE(SegmentSpans {}.index(0).has_value());
    EXPECT_EQ((SegmentSpans { { { 0, 2 }, { 2, 2 } } }.index(9)), 1u);
}

TEST(SegmentSpans, TrackerMarksHandEditsOnly)
{
    SegmentSpanTracker tracker(SegmentSpans { { { 0, 5 }, { 5, 0 }, { 5, 4 } } });
    std::vector<std::vector<std::size_t>> reports;
    tracker.onEdit = [&](const std::vector<std::size_t>& touched) { reports.push_back(touched); };
    // While an owner is set, text inserted at 5 goes to the empty segment 1 instead of segment 2,
    // and it does not count as a hand edit. It is still reported, as the first entry in reports
    // shows. The owner has to be reset before the next edit, or that one would go unmarked too.
    tracker.suppressMarkingOwner = 1;
    tracker.textDidChange(5, 0, 2);
    EXPECT_EQ(tracker.edited, (std::vector<bool> { false, false, false }));
    tracker.suppressMarkingOwner.reset();
    // The arguments are position, characters removed and characters added: one character goes from
    // segment 0, which is now marked as edited.
    tracker.textDidChange(0, 1, 0);
    EXPECT_EQ(tracker.edited, (std::vector<bool> { true, false, false }));
    tracker.textDidChange(3, 0, 0); // nothing changed: no report
    EXPECT_EQ(reports, (std::vector<std::vector<std::size_t>> { { 1 }, { 0 } }));
    tracker.setEdited(false, 0);
    // An index beyond the three segments is ignored, and the list of marks does not grow.
    tracker.setEdited(true, 7);
    EXPECT_EQ(tracker.edited, (std::vector<bool> { false, false, false }));
}

TEST(SegmentSpans, CountsRowsInPlace)
{
    const QString text = QStringLiteral("a\nb\nc\n");
    EXPECT_EQ(newlineCount(text), 3);
    EXPECT_EQ((SegmentSpans { { { 0, 2 }, { 2, 4 } } }.rowStarts(text)), (std::vector<std::int64_t> { 0, 1 }));
    // A span's row is the number of line feeds before its start. The empty span at 2 shares row 1
    // with the one after it, and the empty span at 6, the end of the text, gets row 3.
    EXPECT_EQ((SegmentSpans { { { 0, 2 }, { 2, 0 }, { 2, 4 }, { 6, 0 } } }.rowStarts(text)),
        (std::vector<std::int64_t> { 0, 1, 1, 3 }));
    // The line break is not counted, and the last line counts even without one.
    EXPECT_EQ(longestLineLength(QStringLiteral("ab\ncdef")), 4);
    EXPECT_EQ(longestLineLength(QString()), 0);
}

TEST(MergeRegionLayouts, RolesFollowKindResolutionAndHandEdits)
{
    MergeSegmentModel addition;
    addition.kind = MergeRegionKind::autoMerged(MergeSide::remote, 0);
    addition.baseRange = { 1, 1 };
    addition.remoteRange = { 1, 3 };
    addition.isAddition = true;
    // Made into a deletion by local: one base line and no lines on either side. It therefore
    // contributes from neither side although local decided it, which shows that the flags follow
    // the ranges and not the winner.
    MergeSegmentModel change = addition;
    change.kind = MergeRegionKind::autoMerged(MergeSide::local, 1);
    change.baseRange = { 1, 2 };
    change.localRange = { 1, 1 };
    change.remoteRange = { 1, 1 };
    change.isAddition = false;
    MergeSegmentModel open = conflict({ 2, 3 }, { 2, 3 }, { 2, 2 });
    open.kind = MergeRegionKind::conflict(2);
    MergeSegmentModel taken = open;
    taken.resolution = Resolution::takeLocal();
    MergeSegmentModel edited = open;
    // The resolution stays unresolved here; the hand edit alone makes the conflict count as
    // resolved.
    edited.edited = true;

    struct Row {
        MergeSegmentModel segment;
        MergeDecisionRole role;
        bool resolved;
        std::optional<std::int64_t> decision, conflictID;
        bool local, remote;
    };
    // Each decision has a decision id, while the conflict id is set for conflicts alone and stays
    // set after they are resolved.
    const Row rows[] = {
        { unchanged({ 0, 1 }), MergeDecisionRole::unchanged, true, std::nullopt, std::nullopt, false, false },
        { addition, MergeDecisionRole::addition, true, 0, std::nullopt, false, true },
        { change, MergeDecisionRole::change, true, 1, std::nullopt, false, false },
        { open, MergeDecisionRole::conflictUnresolved, false, 2, 2, true, false },
        { taken, MergeDecisionRole::conflictResolved, true, 2, 2, true, false },
        { edited, MergeDecisionRole::conflictResolved, true, 2, 2, true, false },
    };
    for (const Row& row : rows) {
        const MergeRegionLayout layout = MergeRegionLayout::of(row.segment, { 4, 6 });
        EXPECT_EQ(layout.role, row.role);
        EXPECT_EQ(layout.resolved, row.resolved);
        EXPECT_EQ(layout.decisionID, row.decision);
        EXPECT_EQ(layout.conflictID, row.conflictID);
        EXPECT_EQ(layout.contributesLocal, row.local);
        EXPECT_EQ(layout.contributesRemote, row.remote);
    }
    // Each region ends at the row where the next one starts, and the last ends at the total of 3.
    // The deletion starts at row 1 like its successor, so it covers no rows, and the open conflict
    // takes rows 1 and 2.
    const auto layouts = MergeRegionLayout::layouts({ unchanged({ 0, 1 }), change, open }, { 0, 1, 1 }, 3);
    EXPECT_EQ(layouts[1].rows, (RowRange { 1, 1 }));
    EXPECT_EQ(layouts[2].rows, (RowRange { 1, 3 }));
}

} // namespace
} // namespace tavlon
