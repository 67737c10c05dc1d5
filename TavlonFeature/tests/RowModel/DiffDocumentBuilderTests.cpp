#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "DocumentTestSupport.h"
#include "RowModel/CollapsePlans.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/LineText.h"
#include "RowModel/UnifiedDocument.h"

using namespace tavlon;
using tavlon::testing::documentLines;
using tavlon::testing::documentText;
using tavlon::testing::histogramDiff;

namespace {

std::vector<DisplayRow> contextRows(std::int64_t count)
{
    std::vector<DisplayRow> rows;
    for (std::int64_t i = 0; i < count; ++i)
        rows.push_back(DisplayRow::source(i, RowKind::context));
    return rows;
}

// Lines "line 0", "line 1", ...
TextFile numberedLines(std::int64_t count)
{
    std::vector<std::string> lines;
    for (std::int64_t i = 0; i < count; ++i)
        lines.push_back("line " + std::to_string(i));
    return documentLines(lines);
}

// Checks the invariants every document keeps: one offset and one ending per row, each row's text
// followed by one line feed, and the longest row.
template <typename Document> void expectConsistent(const Document& document)
{
    ASSERT_EQ(document.charStartOffsets.size(), document.rows.size());
    ASSERT_EQ(document.lineEndings.size(), document.rows.size());
    std::int64_t longest = 0;
    for (std::size_t i = 0; i < document.rows.size(); ++i) {
        const std::int64_t start = document.charStartOffsets[i];
        const std::int64_t next
            = i + 1 < document.rows.size() ? document.charStartOffsets[i + 1] : document.text.size();
        ASSERT_LT(start, next);
        EXPECT_EQ(document.text.at(next - 1), QChar(u'\n')) << "row " << i;
        longest = std::max(longest, next - 1 - start);
    }
    EXPECT_EQ(document.maxLineLength, longest);
    EXPECT_EQ(document.text.isEmpty(), document.rows.empty());
}

// A pair of 240,000-line files, line i ending in `tail(i)`: every 5,003rd line missing from the
// first, every 3,001st from the second and a line inserted before every 7,001st, so that fillers fall on
// every side of the parts a long document is written in.
std::pair<TextFile, TextFile> longPair(const std::function<const char*(int)>& tail)
{
    std::vector<std::string> beforeLines;
    std::vector<std::string> afterLines;
    for (int i = 0; i < 240'000; ++i) {
        std::string line = "line " + std::to_string(i) + tail(i);
        if (i % 5003 != 0)
            beforeLines.push_back(line);
        if (i % 7001 == 0)
            afterLines.push_back("inserted " + std::to_string(i));
        if (i % 3001 != 0)
            afterLines.push_back(std::move(line));
    }
    return { documentLines(beforeLines), documentLines(afterLines) };
}

} // namespace

TEST(DiffDocumentBuilder, PaneDocumentShowsEachRowOnOneLine)
{
    const TextFile file = documentText("ab\r\nc");
    const std::vector<DisplayRow> rows
        = { DisplayRow::source(0, RowKind::changed), DisplayRow::filler(), DisplayRow::source(1, RowKind::context) };
    const PaneDocument document = DiffDocumentBuilder::paneDocument(rows, file, SyntaxLanguage { {}, "swift" });

    EXPECT_EQ(document.text, QStringLiteral("ab\n\nc\n"));
    EXPECT_EQ(document.charStartOffsets, (std::vector<std::int64_t> { 0, 3, 4 }));
    EXPECT_EQ(document.maxLineLength, 2);
    EXPECT_EQ(document.lineEndings, (std::vector<LineEnding> { LineEnding::crlf, LineEnding::none, LineEnding::none }));
    EXPECT_EQ(document.rows, rows);
    EXPECT_EQ(document.language, (SyntaxLanguage { {}, "swift" }));
    EXPECT_TRUE(document.folds.empty());
    EXPECT_TRUE(document.openFolds.empty());
}

TEST(DiffDocumentBuilder, PaneDocumentCountsUTF16Units)
{
    struct Case {
        const char* name;
        std::string bytes; // one line, no ending
        QString text;
    };
    const Case cases[] = {
        { "two-byte character", "\xC3\xA9t\xC3\xA9", QString::fromUtf8("\xC3\xA9t\xC3\xA9") },
        { "outside the BMP",
            "a\xF0\x9F\x98\x80"
            "b",
            QString::fromUtf8("a\xF0\x9F\x98\x80"
                              "b") },
        { "invalid byte",
            "a\xFF"
            "b",
            QStringLiteral("a\uFFFDb") },
        // As the engine reads a line: one U+FFFD for the whole truncated sequence.
        { "cut sequence", "a\xE2\x82", QStringLiteral("a\uFFFD") },
        { "encoded surrogate", "\xED\xA0\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD") },
        // Qt drops a leading U+FEFF by default; a line that starts with one must keep it.
        { "leading zero-width no-break space", "\xEF\xBB\xBFx", QStringLiteral("\uFEFFx") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFile file = documentText(c.bytes + "\nz\n");
        const PaneDocument document = DiffDocumentBuilder::paneDocument(
            std::vector { DisplayRow::source(0, RowKind::context), DisplayRow::source(1, RowKind::context) }, file,
            std::nullopt);
        EXPECT_EQ(document.text, c.text + "\nz\n");
        EXPECT_EQ(document.charStartOffsets, (std::vector<std::int64_t> { 0, c.text.size() + 1 }));
        EXPECT_EQ(document.maxLineLength, c.text.size());
    }
}

TEST(DiffDocumentBuilder, PaneDocumentEdgeRows)
{
    const TextFile file = documentText("only\n");
    const PaneDocument empty = DiffDocumentBuilder::paneDocument({}, file, std::nullopt);
    EXPECT_TRUE(empty.text.isEmpty());
    EXPECT_TRUE(empty.charStartOffsets.empty());
    EXPECT_EQ(empty.maxLineLength, 0);

    // A line index beyond the file, or below 0, shows as an empty line with no ending.
    const std::vector<DisplayRow> rows = { DisplayRow::source(5, RowKind::added),
        DisplayRow::source(-1, RowKind::removed), DisplayRow::source(0, RowKind::context) };
    const PaneDocument document = DiffDocumentBuilder::paneDocument(rows, file, std::nullopt);
    EXPECT_EQ(document.text, QStringLiteral("\n\nonly\n"));
    EXPECT_EQ(document.lineEndings, (std::vector<LineEnding> { LineEnding::none, LineEnding::none, LineEnding::lf }));
    expectConsistent(document);
}

TEST(DiffDocumentBuilder, PaneDocumentsAskForCancellationEvery16384Rows)
{
    const TextFile before = numberedLines(40000);
    const std::vector<DisplayRow> left = contextRows(40000);

    std::atomic<int> calls = 0;
    const PaneDocumentPair whole = DiffDocumentBuilder::paneDocuments(left, {}, before, TextFile {}, std::nullopt, [&] {
        ++calls;
        return false;
    });
    // Before rows 0, 16384 and 32768 of the left pane; an empty right pane has no row to ask at.
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(whole.left, DiffDocumentBuilder::paneDocument(left, before, std::nullopt));
    EXPECT_TRUE(whole.right.text.isEmpty());

    calls = 0;
    const PaneDocumentPair cut
        = DiffDocumentBuilder::paneDocuments(left, {}, before, TextFile {}, std::nullopt, [&] { return ++calls == 2; });
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(cut.left.rows.size(), 40000u); // rows complete, the rest stops at row 16384
    EXPECT_EQ(cut.left.charStartOffsets.size(), 16384u);
    EXPECT_EQ(cut.left.lineEndings.size(), 16384u);
    EXPECT_EQ(cut.left.text, whole.left.text.left(whole.left.charStartOffsets[16384]));
}

TEST(DiffDocumentBuilder, AllDocumentsMatchTheOneByOneBuilds)
{
    const TextFile before = documentLines({ "a", "b", "old", "c", "d" });
    const TextFile after = documentLines({ "new top", "a", "b", "new", "c", "d", "tail" });
    const FileDiff diff = histogramDiff(before, after);
    const AlignmentMap alignment(diff);
    const FluidMap fluid(diff);
    const UnifiedMap unified(diff);
    const std::optional<SyntaxLanguage> language = SyntaxLanguage { {}, "python" };

    const DiffDocuments documents = DiffDocumentBuilder::documents(alignment, fluid, unified, before, after, language);
    EXPECT_EQ(documents.blocksLeft, DiffDocumentBuilder::paneDocument(alignment.leftRows, before, language));
    EXPECT_EQ(documents.blocksRight, DiffDocumentBuilder::paneDocument(alignment.rightRows, after, language));
    EXPECT_EQ(documents.fluidLeft, DiffDocumentBuilder::paneDocument(fluid.leftRows, before, language));
    EXPECT_EQ(documents.fluidRight, DiffDocumentBuilder::paneDocument(fluid.rightRows, after, language));
    EXPECT_EQ(documents.unified, UnifiedDocumentBuilder::build(unified.rows, unified.blocks, before, after, language));
    expectConsistent(documents.blocksLeft);
    expectConsistent(documents.unified);
}

// Documents built from another layout's text are the documents decoded from the files: CR LF and
// lone CR endings, non-ASCII, ill-formed UTF-8 shown as U+FFFD, a line with no line break, fillers,
// and lines the source does not show (decoded from the file).
TEST(DiffDocumentBuilder, DocumentsCopiedFromAnotherLayoutMatchTheDocumentsDecodedFromTheFiles)
{
    const TextFile before = documentText("a\r\nb\xc3\xa9\rold \xff\xfe line\nc\nd");
    const TextFile after = documentText("new top\na\r\nb\xc3\xa9\rnew \xe2\x82\nc\nd\ntail");
    const FileDiff diff = histogramDiff(before, after);
    const AlignmentMap alignment(diff);
    const FluidMap fluid(diff);
    const std::optional<SyntaxLanguage> language = SyntaxLanguage { {}, "c" };
    const PaneDocumentPair blocks
        = DiffDocumentBuilder::paneDocuments(alignment.leftRows, alignment.rightRows, before, after, language, {});
    const PaneDocumentPair decoded
        = DiffDocumentBuilder::paneDocuments(fluid.leftRows, fluid.rightRows, before, after, language, {});

    const PaneDocumentPair copied = DiffDocumentBuilder::paneDocuments(
        fluid.leftRows, fluid.rightRows, before, after, language, {}, &blocks.left, &blocks.right);
    EXPECT_EQ(copied, decoded);
    expectConsistent(copied.left);
    expectConsistent(copied.right);

    // A source showing only some lines: the rest are decoded.
    const std::vector<DisplayRow> someRows = { DisplayRow::filler(), DisplayRow::source(3, RowKind::context) };
    const PaneDocument some = DiffDocumentBuilder::paneDocument(someRows, after, language);
    const PaneDocumentPair partly = DiffDocumentBuilder::paneDocuments(
        fluid.leftRows, fluid.rightRows, before, after, language, {}, nullptr, &some);
    EXPECT_EQ(partly, decoded);

    // The unified column copies each side's lines from that side's pane.
    const UnifiedMap unified(diff);
    const UnifiedDocument unifiedDecoded
        = UnifiedDocumentBuilder::build(unified.rows, unified.blocks, before, after, language);
    EXPECT_EQ(UnifiedDocumentBuilder::build(
                  unified.rows, unified.blocks, before, after, language, {}, &blocks.left, &blocks.right),
        unifiedDecoded);
    EXPECT_EQ(UnifiedDocumentBuilder::build(unified.rows, unified.blocks, before, after, language, {}, nullptr, &some),
        unifiedDecoded);
}

// A long document is copied in parts on several threads; every part boundary must land on the
// row the decoded document has there, whatever runs of fillers and changes surround it.
TEST(DiffDocumentBuilder, ALongDocumentCopiedInPartsMatchesTheDecodedOne)
{
    const auto [before, after] = longPair([](int i) { return i % 997 == 0 ? " caf\xc3\xa9" : ""; });
    const FileDiff diff = histogramDiff(before, after);
    const AlignmentMap alignment(diff);
    const FluidMap fluid(diff);
    const PaneDocumentPair blocks
        = DiffDocumentBuilder::paneDocuments(alignment.leftRows, alignment.rightRows, before, after, std::nullopt, {});
    const PaneDocumentPair copied = DiffDocumentBuilder::paneDocuments(
        fluid.leftRows, fluid.rightRows, before, after, std::nullopt, {}, &blocks.left, &blocks.right);
    EXPECT_TRUE(copied
        == DiffDocumentBuilder::paneDocuments(fluid.leftRows, fluid.rightRows, before, after, std::nullopt, {}));
    expectConsistent(copied.left);
    expectConsistent(copied.right);
}

// A long document is decoded in parts on several threads, each into its own stretch of one text
// sized for the bytes; parts whose lines decode to fewer code units than bytes (accents, ill-formed
// bytes) are moved down after. Every row must still show its line as decoded on its own, for the
// side panes and for the unified column (which must equal the one copied from the side panes).
TEST(DiffDocumentBuilder, ALongDocumentDecodedInPartsShowsEveryLineAsDecodedAlone)
{
    // Lines of one to four bytes a character, ill-formed bytes, a line feed alone and CR LF, with
    // more of them near the start so that the parts' stretches shrink by different amounts.
    const char* const tails[] = { "", " caf\xc3\xa9", " \xe2\x82\xac", " \xf0\x9f\x98\x80", " \xe2\x82\x41", "\r" };
    const auto [before, after] = longPair([&tails](int i) { return tails[i < 60'000 ? i % 6 : i % 61 == 0 ? i % 6 : 0]; });
    const FileDiff diff = histogramDiff(before, after);
    const AlignmentMap alignment(diff);
    const UnifiedMap unified(diff);

    const PaneDocumentPair blocks
        = DiffDocumentBuilder::paneDocuments(alignment.leftRows, alignment.rightRows, before, after, std::nullopt, {});
    for (const auto& [document, file] : { std::pair { &blocks.left, &before }, { &blocks.right, &after } }) {
        expectConsistent(*document);
        LineDecoder decoder;
        for (std::int64_t row = 0; row < document->rowCount(); ++row) {
            const std::optional<std::int64_t> line = document->rows[static_cast<std::size_t>(row)].line();
            const QString expected
                = line ? decoder.decoded(file->contentBytes(file->lines[static_cast<std::size_t>(*line)])) : QString();
            ASSERT_EQ(document->rowText(row), expected) << "row " << row;
            ASSERT_EQ(document->lineEndings[static_cast<std::size_t>(row)],
                line ? file->lines[static_cast<std::size_t>(*line)].ending() : LineEnding::none)
                << "row " << row;
        }
    }

    const UnifiedDocument decoded
        = UnifiedDocumentBuilder::build(unified.rows, unified.blocks, before, after, std::nullopt, {});
    EXPECT_TRUE(decoded
        == UnifiedDocumentBuilder::build(
            unified.rows, unified.blocks, before, after, std::nullopt, {}, &blocks.left, &blocks.right));
    expectConsistent(decoded);

    // Each side cancelled at its second question (row 16,384 of its first part): the text stops
    // after the rows that part reached, and the other part stops with it.
    std::mutex mutex;
    std::map<std::thread::id, int> calls;
    const PaneDocument cut = DiffDocumentBuilder::paneDocuments(alignment.leftRows, alignment.rightRows, before,
        after, std::nullopt, [&] {
            const std::lock_guard lock(mutex);
            return ++calls[std::this_thread::get_id()] > 1;
        })
                                 .left;
    ASSERT_EQ(cut.charStartOffsets.size(), 16'384u);
    EXPECT_EQ(cut.lineEndings.size(), 16'384u);
    const auto reached = static_cast<std::ptrdiff_t>(cut.charStartOffsets.size());
    EXPECT_TRUE(std::equal(cut.charStartOffsets.begin(), cut.charStartOffsets.end(),
        blocks.left.charStartOffsets.begin()));
    EXPECT_EQ(cut.text, blocks.left.text.left(blocks.left.charStartOffsets[static_cast<std::size_t>(reached)]));
}

// A document is kept as long as it is shown, so the room it holds is what it costs: a decoded text
// is not rounded up to a power of two, and a folded document does not keep the room of the
// unfolded one.
TEST(DiffDocumentBuilder, DocumentsHoldNoMoreRoomThanTheirText)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 150'000; ++i)
        lines.push_back("line " + std::to_string(i));
    const TextFile file = documentLines(lines);
    for (const std::int64_t count : { std::int64_t(30'000), std::int64_t(150'000) }) {
        SCOPED_TRACE(count);
        const PaneDocument document = DiffDocumentBuilder::paneDocument(contextRows(count), file, std::nullopt);
        EXPECT_EQ(document.text.capacity(), document.text.size()) << "ASCII decodes to one unit a byte";

        const CollapsePlan plan(std::vector<CollapseRun> { { { 10, count - 10 }, 0 } });
        const PaneDocument folded = DiffDocumentBuilder::collapsed(document, plan, {});
        ASSERT_EQ(folded.rowText(0), QStringLiteral("line 0"));
        EXPECT_LE(folded.text.capacity(), folded.text.size() + 16);
        EXPECT_EQ(folded.charStartOffsets.capacity(), folded.charStartOffsets.size());
    }
}

// A switch of layout hands the texts it let go to the new side panes: a text nothing else shares
// and that is large enough is written over (no new memory); one still shared (a pane or a search
// holding it) or too small is left exactly as it was.
TEST(DiffDocumentBuilder, RecycledTextsAreReusedOnlyWhenUnsharedAndLargeEnough)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back("line " + std::to_string(i) + (i % 7 == 0 ? " caf\xc3\xa9" : ""));
    const TextFile file = documentLines(lines);
    const PaneDocument expected = DiffDocumentBuilder::paneDocument(contextRows(1000), file, std::nullopt);

    // Room for every byte and line feed of the file: what a build asks before it decodes.
    const auto room = static_cast<qsizetype>(file.bytes.size());
    RecycledTexts recycled;
    recycled.left = QString(room, QChar(u'x'));
    recycled.right = QString(room, QChar(u'y'));
    const QString heldElsewhere = recycled.right; // shared, as by a search
    const QChar* const unshared = recycled.left.constData();
    PaneDocumentPair built = DiffDocumentBuilder::paneDocuments(
        contextRows(1000), contextRows(1000), file, file, std::nullopt, {}, nullptr, nullptr, &recycled);
    EXPECT_EQ(built.left.text.constData(), unshared) << "the unshared text's room is reused";
    EXPECT_EQ(built.left, expected);
    EXPECT_EQ(built.right, expected);
    EXPECT_EQ(heldElsewhere, QString(room, QChar(u'y'))) << "a shared text is never written";

    RecycledTexts small;
    small.left = QStringLiteral("short");
    built = DiffDocumentBuilder::paneDocuments(
        contextRows(1000), contextRows(1000), file, file, std::nullopt, {}, nullptr, nullptr, &small);
    EXPECT_EQ(built.left, expected);
}

TEST(DiffDocumentBuilder, CollapsedKeepsVisibleRowsAndBandsTheRun)
{
    // Row 50 is the longest row; it sits inside the run, so it no longer counts once folded.
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i)
        lines.push_back(i == 50 ? std::string(40, 'x') : "r" + std::to_string(i));
    const TextFile file = documentLines(lines);
    const PaneDocument document = DiffDocumentBuilder::paneDocument(contextRows(100), file, std::nullopt);
    ASSERT_EQ(document.maxLineLength, 40);
    const CollapsePlan plan(std::vector<CollapseRun> { { { 10, 90 }, 0 } });

    const PaneDocument folded = DiffDocumentBuilder::collapsed(document, plan, {});
    ASSERT_EQ(folded.rows.size(), 23u);
    ASSERT_EQ(folded.folds.size(), 1u);
    EXPECT_EQ(folded.folds[0].row, 11);
    EXPECT_EQ(folded.folds[0].hiddenRows, (RowRange { 10, 90 }));
    EXPECT_EQ(folded.folds[0].lineCount, 80);
    EXPECT_EQ(folded.maxLineLength, 3);
    for (int row = 0; row < 23; ++row) {
        SCOPED_TRACE(row);
        const bool band = row >= 10 && row < 13;
        const int source = row < 10 ? row : row + 77;
        EXPECT_EQ(folded.rowText(row), band ? QString() : QString::fromStdString("r" + std::to_string(source)));
        EXPECT_EQ(folded.rows[static_cast<std::size_t>(row)].isFiller(), band);
        EXPECT_EQ(folded.lineEndings[static_cast<std::size_t>(row)], band ? LineEnding::none : LineEnding::lf);
    }
    expectConsistent(folded);

    const CollapsedText text
        = DiffDocumentBuilder::collapsedText(document.text, document.charStartOffsets, 100, folded.folds);
    EXPECT_EQ(text.sourceRows[9], 9);
    EXPECT_EQ(text.sourceRows[10], -1);
    EXPECT_EQ(text.sourceRows[12], -1);
    EXPECT_EQ(text.sourceRows[13], 90);
}

TEST(DiffDocumentBuilder, CollapsedWithoutRuns)
{
    const PaneDocument document = DiffDocumentBuilder::paneDocument(contextRows(30), numberedLines(30), std::nullopt);
    EXPECT_EQ(DiffDocumentBuilder::collapsed(document, CollapsePlan::empty(), {}), document);

    // An opened run leaves the text alone and is offered for folding again.
    const std::vector<CollapseRun> open = { { { 5, 25 }, 3 } };
    const PaneDocument opened = DiffDocumentBuilder::collapsed(document, CollapsePlan::empty(), open);
    EXPECT_EQ(opened.text, document.text);
    ASSERT_EQ(opened.openFolds.size(), 1u);
    EXPECT_EQ(opened.openFolds[0], (OpenFold { { 5, 25 }, 20, 3 }));
}

TEST(DiffDocumentBuilder, CollapsedTextOfADocumentCutShort)
{
    // Offsets for 2 of 4 rows (a cancelled build): rows past them become empty lines.
    const QString text = QStringLiteral("ab\ncd\n");
    const std::vector<std::int64_t> offsets = { 0, 3 };
    const CollapsedText folded = DiffDocumentBuilder::collapsedText(text, offsets, 4, {});
    EXPECT_EQ(folded.text, QStringLiteral("ab\ncd\n\n\n"));
    EXPECT_EQ(folded.charStartOffsets, (std::vector<std::int64_t> { 0, 3, 6, 7 }));
    EXPECT_EQ(folded.sourceRows, (std::vector<std::int64_t> { 0, 1, 2, 3 }));
    EXPECT_EQ(folded.maxLineLength, 2);
}

// A folded document decoded straight from the files is the unfolded one folded: every pane of both
// side-by-side layouts and the unified column of a long pair (fillers, non-ASCII and ill-formed lines, CR LF, folded text
// long enough to be written in parts), with every fold closed, every other fold opened, and none.
TEST(DiffDocumentBuilder, AFoldedDocumentDecodedFromTheFilesIsTheUnfoldedOneFolded)
{
    const char* const tails[] = { "", " caf\xc3\xa9", " \xe2\x82\xac", " \xf0\x9f\x98\x80", " \xe2\x82\x41", "\r" };
    const auto [before, after] = longPair([&tails](int i) { return tails[i % 6]; });
    const FileDiff diff = histogramDiff(before, after);
    const AlignmentMap alignment(diff);
    const FluidMap fluid(diff);
    const FluidMap::Outline fluidOutline = FluidMap::outline(diff);
    const UnifiedMap::Outline unifiedOutline = UnifiedMap::outline(diff);
    // A long context, so that the folded panes keep over 100,000 rows.
    const CollapsePlans plans(&alignment, &fluidOutline, &unifiedOutline, 1'000, 10);
    std::unordered_set<std::int64_t> everyOther;
    for (const std::int64_t id : plans.runIDs())
        if (id % 2 == 0)
            everyOther.insert(id);
    ASSERT_FALSE(everyOther.empty());

    struct Pane {
        const char* name;
        const std::vector<DisplayRow>* rows;
        const TextFile* file;
        const CollapsePlan* plan;
    };
    const Pane panes[] = { { "blocks left", &alignment.leftRows, &before, &plans.blocksLeft },
        { "blocks right", &alignment.rightRows, &after, &plans.blocksRight },
        { "fluid left", &fluid.leftRows, &before, &plans.fluidLeft },
        { "fluid right", &fluid.rightRows, &after, &plans.fluidRight } };
    const CollapsePlans openedEveryOther = plans.removingRuns(everyOther);
    const CollapsePlans openedAll = plans.removingRuns(plans.runIDs());
    for (const Pane& pane : panes) {
        const PaneDocument unfolded = DiffDocumentBuilder::paneDocument(*pane.rows, *pane.file, std::nullopt);
        ASSERT_GT(pane.plan->runs().size(), 2u) << pane.name;
        for (const auto& [opened, ids] : { std::pair { &plans, std::unordered_set<std::int64_t>() },
                 { &openedEveryOther, everyOther }, { &openedAll, plans.runIDs() } }) {
            const CollapsePlan& active = pane.plan == &plans.blocksLeft ? opened->blocksLeft
                : pane.plan == &plans.blocksRight                       ? opened->blocksRight
                : pane.plan == &plans.fluidLeft                         ? opened->fluidLeft
                                                                        : opened->fluidRight;
            const std::vector<CollapseRun> openRuns = CollapsePlans::runs(pane.plan->runs(), ids);
            SCOPED_TRACE(std::string(pane.name) + ", open folds " + std::to_string(openRuns.size()));
            const PaneDocument expected = DiffDocumentBuilder::collapsed(unfolded, active, openRuns);
            const PaneDocument decoded
                = DiffDocumentBuilder::collapsedPane(*pane.rows, active, openRuns, *pane.file, std::nullopt);
            EXPECT_TRUE(decoded == expected);
            EXPECT_EQ(decoded.text, expected.text);
            EXPECT_EQ(decoded.folds.size(), active.runs().size());
            expectConsistent(decoded);
        }
    }

    // The unified column, its blocks moved up by the rows folded above them.
    const UnifiedMap unified(diff);
    const UnifiedDocument unfolded = UnifiedDocumentBuilder::build(unified.rows, unified.blocks, before, after, std::nullopt);
    ASSERT_GT(plans.unified.runs().size(), 2u);
    for (const auto& [active, ids] : { std::pair { &plans.unified, std::unordered_set<std::int64_t>() },
             { &openedEveryOther.unified, everyOther }, { &openedAll.unified, plans.runIDs() } }) {
        const std::vector<CollapseRun> openRuns = CollapsePlans::runs(plans.unified.runs(), ids);
        SCOPED_TRACE("unified, open folds " + std::to_string(openRuns.size()));
        const UnifiedDocument expected = DiffDocumentBuilder::collapsedUnified(unfolded, *active, openRuns);
        const UnifiedDocument decoded = DiffDocumentBuilder::collapsedUnifiedDocument(
            unified.rows, unified.blocks, *active, openRuns, before, after, std::nullopt);
        EXPECT_TRUE(decoded == expected);
        EXPECT_EQ(decoded.text, expected.text);
        EXPECT_EQ(decoded.gutterRows, expected.gutterRows);
        EXPECT_EQ(decoded.blocks, expected.blocks);
        expectConsistent(decoded);
    }
}

TEST(DiffDocumentBuilder, CollapsedUnifiedMovesBlocksAndBlanksBandRows)
{
    // Two changes 40 lines apart, with 30 unchanged lines above the first and 19 below the last.
    std::vector<std::string> beforeLines, afterLines;
    for (int i = 0; i < 90; ++i) {
        beforeLines.push_back("line " + std::to_string(i));
        afterLines.push_back(i == 30 || i == 70 ? "changed " + std::to_string(i) : beforeLines.back());
    }
    const TextFile before = documentLines(beforeLines);
    const TextFile after = documentLines(afterLines);
    const UnifiedMap map(histogramDiff(before, after));
    const UnifiedDocument document = UnifiedDocumentBuilder::build(map.rows, map.blocks, before, after, std::nullopt);
    ASSERT_EQ(document.blocks.size(), 2u);
    ASSERT_EQ(document.blocks[0].rows, (RowRange { 30, 32 }));
    ASSERT_EQ(document.blocks[1].rows, (RowRange { 71, 73 }));

    const UnifiedMap::Outline outline = UnifiedMap::outline(histogramDiff(before, after));
    const CollapsePlans plans(nullptr, nullptr, &outline, 3, 10);
    ASSERT_EQ(plans.unified.runs().size(), 3u); // 0..27, 35..68, 76..92
    const UnifiedDocument folded = DiffDocumentBuilder::collapsedUnified(document, plans.unified, {});
    EXPECT_EQ(folded.rowCount(), document.rowCount() - plans.unified.hiddenRowCount());
    EXPECT_EQ(folded.blocks[0].rows, (RowRange { 6, 8 }));
    EXPECT_EQ(folded.blocks[1].rows, (RowRange { 17, 19 }));
    for (const UnifiedBlock& block : folded.blocks)
        for (std::int64_t row = block.rows.lowerBound; row < block.rows.upperBound; ++row)
            EXPECT_EQ(folded.gutterRows[static_cast<std::size_t>(row)].kind, RowKind::changed);
    EXPECT_EQ(folded.gutterRows[6], document.gutterRows[30]);
    for (const FoldRow& fold : folded.folds)
        for (std::int64_t row = fold.gapRows.lowerBound; row < fold.gapRows.upperBound; ++row) {
            EXPECT_EQ(folded.gutterRows[static_cast<std::size_t>(row)],
                (UnifiedRow { std::nullopt, std::nullopt, RowKind::filler, std::nullopt }));
            EXPECT_EQ(folded.lineEndings[static_cast<std::size_t>(row)], LineEnding::none);
            EXPECT_TRUE(folded.rows[static_cast<std::size_t>(row)].isFiller());
        }
    EXPECT_EQ(folded.rowCount(), static_cast<std::int64_t>(folded.gutterRows.size()));
    expectConsistent(folded);

    // Opening the middle run puts its rows back and lists it as an open fold.
    const std::unordered_set<std::int64_t> opened = { 1 };
    const UnifiedDocument partly = DiffDocumentBuilder::collapsedUnified(
        document, plans.unified.removingRuns(opened), CollapsePlans::runs(plans.unified.runs(), opened));
    ASSERT_EQ(partly.openFolds.size(), 1u);
    EXPECT_EQ(partly.openFolds[0].rows, (RowRange { 11, 44 }));
    EXPECT_EQ(partly.blocks[1].rows, (RowRange { 47, 49 }));
    expectConsistent(partly);
}

TEST(CollapsePlans, OnePlanPerPaneOfEachLayout)
{
    // An insertion at the very top, and one change further down.
    std::vector<std::string> beforeLines, afterLines = { "inserted" };
    for (int i = 0; i < 60; ++i) {
        beforeLines.push_back("line " + std::to_string(i));
        afterLines.push_back(i == 40 ? "changed" : beforeLines.back());
    }
    const TextFile before = documentLines(beforeLines);
    const TextFile after = documentLines(afterLines);
    const FileDiff diff = histogramDiff(before, after);
    const AlignmentMap alignment(diff);
    const FluidMap::Outline fluidOutline = FluidMap::outline(diff);
    const UnifiedMap::Outline unifiedOutline = UnifiedMap::outline(diff);

    const CollapsePlans plans(&alignment, &fluidOutline, &unifiedOutline, 3, 10);
    // Side by side, both panes have 61 rows with changes at rows 0 and 41.
    EXPECT_EQ(plans.blocksLeft.runs(), (std::vector<CollapseRun> { { { 4, 38 }, 0 }, { { 45, 61 }, 1 } }));
    EXPECT_EQ(plans.blocksRight, plans.blocksLeft);
    // The fluid left pane has no row for the insertion: its first block is empty at row 0, and
    // the margin after it still holds.
    EXPECT_EQ(plans.fluidLeft.runs(), (std::vector<CollapseRun> { { { 3, 37 }, 0 }, { { 44, 60 }, 1 } }));
    EXPECT_EQ(plans.fluidRight, plans.blocksRight);
    EXPECT_EQ(plans.unified.runs(), (std::vector<CollapseRun> { { { 4, 38 }, 0 }, { { 46, 62 }, 1 } }));
    EXPECT_EQ(plans.maxHiddenRowCount(), 31 + 13);
    EXPECT_EQ(plans.runIDs(), (std::unordered_set<std::int64_t> { 0, 1 }));

    const CollapsePlans without = plans.removingRuns({ 0 });
    EXPECT_EQ(without.fluidLeft.runs(), (std::vector<CollapseRun> { { { 44, 60 }, 1 } }));
    EXPECT_EQ(without.unified.runs(), (std::vector<CollapseRun> { { { 46, 62 }, 1 } }));
    EXPECT_EQ(plans.removingRuns({}), plans);
    EXPECT_EQ(CollapsePlans::runs(plans.unified.runs(), { 1 }), (std::vector<CollapseRun> { { { 46, 62 }, 1 } }));
    EXPECT_TRUE(CollapsePlans::runs(plans.unified.runs(), {}).empty());

    const CollapsePlans none(nullptr, nullptr, nullptr, 3, 10);
    EXPECT_EQ(none, CollapsePlans {});
    EXPECT_EQ(none.maxHiddenRowCount(), 0);
    EXPECT_TRUE(none.runIDs().empty());
}
