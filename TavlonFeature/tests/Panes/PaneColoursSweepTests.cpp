/*
 * Checks the syntax colours that diff panes draw against a separate tokenization of the whole
 * file. FileTokens supplies the expected ranges, while the helpers wait for the highlighter, work
 * out which file line a row stands for and compare the two. The first test takes random file pairs
 * through a chain of layouts and changes, the second places multi-line comments around a fold, and
 * the third scrolls a long folded file that is read in small portions. A view must be loaded, and
 * scrolled where needed, before its rows are compared.
 */
#include <gtest/gtest.h>

#include "../RowModel/DocumentTestSupport.h"
#include "PaneTestSupport.h"
#include "Panes/DiffSplitView.h"
#include "Panes/PaneSyntaxHighlighter.h"
#include "Panes/UnifiedPaneSyntaxHighlighter.h"
#include "Panes/UnifiedPaneView.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlans.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "RowModel/FluidMap.h"
#include "RowModel/UnifiedMap.h"
#include "Support/Appearance.h"
#include "Syntax/BuiltInLanguage.h"
#include "Syntax/LineScanner.h"
#include "Syntax/SyntaxHighlighter.h"
#include "Syntax/TextLines.h"
#include "TestSupport.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QUndoStack>
#include <QtWidgets/QScrollBar>

#include <random>
#include <tuple>

using namespace tavlon;
using tavlon::testing::DrawnRanges;
using tavlon::testing::drawn;
using tavlon::testing::waitUntil;

namespace {

// A file tokenized from its first line to its last, each line from the state the one before left.
struct FileTokens {
    FileTokens(const QStringList& fileLines, const SyntaxLanguage& language)
        : lines(fileLines)
    {
        const GrammarPointer grammar = SyntaxHighlighter::grammar(language);
        const auto text = TextLines::fromLines(lines);
        LineState state;
        for (qsizetype line = 0; line < text->size(); ++line) {
            std::vector<SyntaxToken> tokens;
            state = grammar->tokenize(LineScanner(text->line(line)), state, tokens);
            perLine.push_back(std::move(tokens));
        }
    }
    // What a view shows for line `line` of the file in a row `length` units long.
    DrawnRanges ranges(std::int64_t line, std::int64_t length, Appearance appearance) const
    {
        // Callers pass -1 for a row that stands for no line of the file, and the empty result then
        // says that nothing may be coloured there.
        if (line < 0 || line >= std::int64_t(perLine.size()))
            return {};
        // Tokens become colours through the active theme and the given appearance, so the expected
        // ranges follow the theme instead of being written into the tests.
        return drawn(SyntaxRowColors::formats(
            perLine[std::size_t(line)], length, appearance, SyntaxRowColors::activeThemeColors()));
    }
    QStringList lines;
    std::vector<std::vector<SyntaxToken>> perLine;
};

// A language with the UTF-8 fragments from which random lines are glued together. A fragment need
// not be valid code: an opener without its closer is what makes a state run on into later lines.
struct SweepLanguage {
    BuiltInLanguage language;
    std::vector<std::string> pieces;
};

// Openers and closers of the states that outlive a line in each language, and text around them.
std::vector<SweepLanguage> sweepLanguages()
{
    // The two escaped entries are a two-byte and a four-byte UTF-8 sequence. In a QString they
    // take one and two UTF-16 units, so offsets counted in bytes or in characters would shift the
    // colours that follow them.
    const std::vector<std::string> common { "x", " ", "ab", "12", "\t", "{", "}", "(", ")", "\xC3\xA9",
        "\xF0\x9F\x98\x80", "" };
    auto with = [&](std::vector<std::string> own) {
        own.insert(own.end(), common.begin(), common.end());
        return own;
    };
    return {
        { BuiltInLanguage::c, with({ "/*", "*/", "//", "\"", "'", "\\", "int ", "#define ", "R\"(", ")\"" }) },
        { BuiltInLanguage::python, with({ "\"\"\"", "'''", "#", "\"", "'", "def ", "\\" }) },
        { BuiltInLanguage::html, with({ "<!--", "-->", "<script>", "</script>", "<a href=\"", "\">", "/*", "*/" }) },
        { BuiltInLanguage::markdown, with({ "```", "# ", "`", "*", "<!--", "-->", "---", "> ", "    " }) },
        { BuiltInLanguage::yaml, with({ "- ", ": ", "#", "\"", "'", "|", "---", "key" }) },
        { BuiltInLanguage::json, with({ "\"", "\\\"", ":", ",", "[", "]", "true" }) },
    };
}

QStringList qtLines(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& line : lines)
        out.append(QString::fromStdString(line));
    return out;
}

// The lines of a folded run, read from the unfolded document of the pane.
QStringList hiddenLines(const PaneDocument& unfolded, const FoldRow& fold)
{
    // The fold's row range is half open and indexes the unfolded document, not the folded one on
    // show. Fillers are skipped because they hold no line of the file, and counting them would
    // push the tokenizer out of step with it.
    QStringList lines;
    for (std::int64_t row = fold.hiddenRows.lowerBound; row < fold.hiddenRows.upperBound; ++row) {
        if (!unfolded.rows[std::size_t(row)].isFiller())
            lines.append(unfolded.rowText(row));
    }
    return lines;
}

// The rows to check and whether the highlighter has been through them all.
template <class Highlighter>
bool settled(const DiffTextView& view, const Highlighter& highlighter, std::int64_t rowCount,
    const std::vector<RowRange>& hidden = {})
{
    // Only the rows from first up to, but not including, end are looked at, so rows out of view
    // may still be waiting. Any state other than none counts as done, and an empty range is
    // settled at once.
    const auto [first, end] = SyntaxRowColors::rowsToColor(view, view.rowGeometry(), rowCount);
    for (std::int64_t row = first; row < end; ++row) {
        const bool isHidden
            = std::any_of(hidden.begin(), hidden.end(), [row](const RowRange& range) { return range.contains(row); });
        if (!isHidden && highlighter.rows().state(row) == SyntaxRowColors::State::none)
            return false;
    }
    return true;
}

// Once the rows in view of a side pane are coloured, each draws the colours of its line of the
// file: an empty filler row none, a folded run's own row standing for the lines it hides.
void expectRowsInView(DiffPaneView& pane, const FileTokens& tokens, Appearance appearance)
{
    DiffTextView& view = *pane.textView();
    // The cast is unchecked, so this helper is only for panes whose highlighter is a
    // PaneSyntaxHighlighter; the unified view is compared separately in the sweep.
    const auto& highlighter = *static_cast<PaneSyntaxHighlighter*>(pane.highlighter());
    const auto rowCount = std::int64_t(view.rows().size());
    // Colouring may finish over later turns of the event loop, so formats read before this wait
    // could belong to rows not yet reached.
    ASSERT_TRUE(waitUntil([&] { return settled(view, highlighter, rowCount); }));
    const auto& rows = view.rows();
    const auto& folds = view.document()->folds;
    // File lines are counted from the top of the document, even for rows above the view, since
    // folds and fillers make row and line numbers drift apart. With two plain rows, a fold of 5
    // lines and another plain row, lineOfRow becomes 0, 1, -1, 7.
    std::int64_t fileLine = 0;
    std::vector<std::int64_t> lineOfRow;
    for (std::int64_t row = 0; row < rowCount; ++row) {
        // A filler with text in it counts as a line, because typing can put text into a row that
        // was loaded as a filler.
        const bool isLine = !rows[std::size_t(row)].isFiller() || view.buffer().rowLength(row) > 0;
        lineOfRow.push_back(isLine ? fileLine : -1);
        if (isLine) {
            ++fileLine;
        } else {
            // The fold's own row keeps -1 and draws nothing, but the lines it hides still move the
            // count on. An ordinary filler matches no fold and adds 0.
            for (const FoldRow& fold : folds)
                fileLine += fold.row == row ? fold.lineCount : 0;
        }
    }
    // Guards the mapping itself: if a fold or filler were miscounted, the colour comparisons below
    // would be made against the wrong lines.
    ASSERT_EQ(fileLine, tokens.lines.size()) << "the rows count the file's lines";
    const auto [first, end] = SyntaxRowColors::rowsToColor(view, view.rowGeometry(), rowCount);
    for (std::int64_t row = first; row < end; ++row) {
        ASSERT_EQ(drawn(highlighter.formats(row)),
            tokens.ranges(lineOfRow[std::size_t(row)], view.buffer().rowLength(row), appearance))
            << (pane.pane() == DiffPane::left ? "left" : "right") << " row " << row;
    }
}

} // namespace

// Generated pairs of files in each language, shown side by side, fluid and unified, folded and
// unfolded, scrolled, swapped, with another language chosen, in the other appearance, and typed
// into (the typing sometimes undone). After every step each row in view draws exactly the colours of its file line in a
// tokenization of the whole file from its first line: the row's own file (in unified, a removed row
// the first file's line, an added row the second's), filler rows and fold bands nothing.
TEST(PaneColoursSweep, EveryRowDrawsTheTokensOfItsFileLine)
{
    constexpr std::uint32_t generatorStart = 0x70C0105;
    constexpr int pairs = 160;
    const std::vector<SweepLanguage> languages = sweepLanguages();
    // Both views are kept for the whole sweep, so each load has to replace the colours of the
    // document before it. The attribute keeps them off the screen while they still count as shown,
    // and the low height leaves most longer documents partly out of view, which gives scrolling
    // something to do.
    DiffSplitView split(12, std::nullopt);
    split.setAttribute(Qt::WA_DontShowOnScreen);
    split.resize(900, 260);
    split.show();
    UnifiedPaneView unifiedView(12, std::nullopt);
    unifiedView.setAttribute(Qt::WA_DontShowOnScreen);
    unifiedView.resize(600, 260);
    unifiedView.show();
    unifiedView.setSyntaxEnabled(true);

    for (int pair = 0; pair < pairs; ++pair) {
        // Seeding by pair number lets a failing pair be replayed without running those before it.
        // The standard leaves the distribution's algorithm open, so another standard library may
        // produce different files from the same seed.
        std::mt19937 random(generatorStart + std::uint32_t(pair));
        // Returns a number from 0 to end - 1. An end of 0 or less gives 0 without drawing from the
        // generator, since the distribution requires its lower bound not to exceed its upper one.
        auto pick = [&](std::int64_t end) {
            return end <= 0 ? std::int64_t(0)
                            : std::int64_t(std::uniform_int_distribution<std::int64_t>(0, end - 1)(random));
        };
        std::size_t languageIndex = std::size_t(pair) % languages.size();
        // Joins 0 to 5 pieces, so empty lines occur too. The lines are made before the steps
        // begin, so a later change of language tokenizes the same text with a grammar it was not
        // made for.
        auto line = [&] {
            const auto& pieces = languages[languageIndex].pieces;
            std::string text;
            for (std::int64_t k = pick(6); k > 0; --k)
                text += pieces[std::size_t(pick(std::int64_t(pieces.size())))];
            return text;
        };
        std::vector<std::string> beforeLines;
        // Gives 10 to 79 lines. The second file starts as a copy and receives 1 to 5 edits, which
        // keeps long equal stretches likely between the changes.
        for (std::int64_t n = 10 + pick(70); n > 0; --n)
            beforeLines.push_back(line());
        std::vector<std::string> afterLines = beforeLines;
        for (std::int64_t edits = 1 + pick(5); edits > 0; --edits) {
            // The position may equal the size, meaning the end of the file: an insertion then
            // appends, while a removal or replacement does nothing.
            const std::int64_t at = pick(std::int64_t(afterLines.size()) + 1);
            switch (pick(3)) {
            case 0:
                // Removes 1 to 6 lines, cut off at the end of the file. With 20 lines, at = 18 and
                // a pick of 4, the end is min(20, 23) = 20 and two lines go.
                afterLines.erase(afterLines.begin() + at,
                    afterLines.begin() + std::min<std::int64_t>(std::int64_t(afterLines.size()), at + 1 + pick(6)));
                break;
            case 1:
                for (std::int64_t k = 1 + pick(6); k > 0; --k)
                    afterLines.insert(afterLines.begin() + at, line());
                break;
            default:
                if (at < std::int64_t(afterLines.size()))
                    afterLines[std::size_t(at)] = line();
                break;
            }
        }
        bool swapped = false;
        bool folded = pick(2) == 0;
        bool dark = false;
        std::string steps;
        SCOPED_TRACE(::testing::Message() << "generator start " << generatorStart << " + " << pair);

        for (int step = 0; step < 6; ++step) {
            // Documents are rebuilt from the generated lines in every step, so text typed into a
            // pane lasts only until the next load. A swap exchanges the inputs here, and the
            // expected tokens below must be exchanged in the same way.
            const TextFile before = tavlon::testing::documentLines(swapped ? afterLines : beforeLines);
            const TextFile after = tavlon::testing::documentLines(swapped ? beforeLines : afterLines);
            const SyntaxLanguage language = SyntaxLanguage::builtIn(languages[languageIndex].language);
            const FileDiff diff = tavlon::testing::histogramDiff(before, after);
            const AlignmentMap alignment(diff);
            const FluidMap fluid(diff);
            const UnifiedMap unifiedMap(diff);
            const DiffDocuments documents
                = DiffDocumentBuilder::documents(alignment, fluid, unifiedMap, before, after, language);
            const FluidMap::Outline fluidOutline = FluidMap::outline(diff);
            const UnifiedMap::Outline unifiedOutline = UnifiedMap::outline(diff);
            const CollapsePlans plans = folded
                ? CollapsePlans(&alignment, &fluidOutline, &unifiedOutline, pick(4), 4)
                : CollapsePlans();
            // The expectation comes from the complete files and knows nothing of folds, fillers or
            // layout, so it stays the same whichever way the step shows them.
            const FileTokens beforeTokens(qtLines(swapped ? afterLines : beforeLines), language);
            const FileTokens afterTokens(qtLines(swapped ? beforeLines : afterLines), language);
            const Appearance appearance = dark ? Appearance::dark : Appearance::light;
            // The appearance is steered through the palette alone; the assertion after loading a
            // side pane confirms that the view derives the intended one before any colours are
            // compared.
            QPalette palette = split.palette();
            palette.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : QColor(Qt::white));
            palette.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
            palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
            palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(Qt::white));

            const std::int64_t layout = pick(3);
            // The trace is extended before anything is checked, so a failure message lists the
            // settings of the failing step as well as those that led up to it.
            steps += (swapped ? "swapped " : "") + std::string(folded ? "folded " : "") + (dark ? "dark " : "")
                + std::to_string(int(languages[languageIndex].language)) + " layout " + std::to_string(layout) + "; ";
            SCOPED_TRACE(::testing::Message() << "steps " << steps);
            if (layout < 2) {
                // Side by side (0) or fluid (1): both panes, each its own file.
                const bool isFluid = layout == 1;
                const PaneDocument& leftWhole = isFluid ? documents.fluidLeft : documents.blocksLeft;
                const PaneDocument& rightWhole = isFluid ? documents.fluidRight : documents.blocksRight;
                const PaneDocument left = DiffDocumentBuilder::collapsed(
                    leftWhole, isFluid ? plans.fluidLeft : plans.blocksLeft, {});
                const PaneDocument right = DiffDocumentBuilder::collapsed(
                    rightWhole, isFluid ? plans.fluidRight : plans.blocksRight, {});
                // The provider is set before the panes load, so the hidden lines can be had from
                // the first colouring on. It reads the unfolded documents, choosing the one for
                // the side that asks.
                split.setFoldTextProvider([&](DiffPane side, const FoldRow& fold) {
                    return hiddenLines(side == DiffPane::left ? leftWhole : rightWhole, fold);
                });
                for (DiffPane side : { DiffPane::left, DiffPane::right }) {
                    DiffPaneView& pane = *split.pane(side);
                    const PaneDocument& document = side == DiffPane::left ? left : right;
                    // A copy, because typing replaces the expectation for this pane only.
                    FileTokens tokens = side == DiffPane::left ? beforeTokens : afterTokens;
                    pane.textView()->setPalette(palette);
                    pane.load(document, false, false);
                    ASSERT_EQ(appearanceFor(pane.textView()->palette()), appearance);
                    DiffTextView& view = *pane.textView();
                    const bool typeHere = pick(3) == 0;
                    if (typeHere) {
                        // Text typed somewhere, the pane's colours read again after the pause.
                        pane.setEditable(true);
                        // The range includes the position after the last character, so text can
                        // also be appended.
                        const std::int64_t at = pick(std::int64_t(view.text().size()) + 1);
                        const auto& pieces = languages[languageIndex].pieces;
                        QString typed = QString::fromStdString(pieces[std::size_t(pick(std::int64_t(pieces.size())))]);
                        if (pick(2) == 0)
                            typed += u'\n';
                        // Refused when it would touch a folded run.
                        if (view.replaceText(at, at, typed, QStringLiteral("Typing"))) {
                            steps += "typed; ";
                            // An accepted edit must leave a new reading of the colours waiting.
                            // Undoing at that point changes the text again before the reading has
                            // happened, so it must not use what was typed.
                            EXPECT_TRUE(pane.isRehighlightPending());
                            if (pick(2) == 0) {
                                // Taken back before the pause ends.
                                pane.undoStack()->undo();
                                steps += "undone; ";
                            }
                        }
                        // Editing switched off reads the text again at once, as the pause would.
                        pane.setEditable(false);
                        // The expected tokens are taken from the pane's own lines after the edit,
                        // which covers typing that was kept, undone or refused alike.
                        tokens = FileTokens(pane.editedLines(), language);
                    }
                    // Counted after the typing, as a typed line break can change the number of
                    // rows.
                    const std::int64_t rowCount = std::int64_t(view.rows().size());
                    // The value -1 leaves the scroll position as loading left it; the second pass
                    // moves to a random row. The scroll bar clamps its value, so a row near the
                    // end may not reach the top of the view.
                    for (const std::int64_t top : { std::int64_t(-1), pick(rowCount) }) {
                        if (top >= 0)
                            view.verticalScrollBar()->setValue(int(view.rowGeometry().top(top) + view.textInsetHeight()));
                        expectRowsInView(pane, tokens, appearance);
                        // An ASSERT inside a helper leaves only the helper, so the test has to
                        // look for the failure itself to stop there.
                        if (::testing::Test::HasFatalFailure())
                            return;
                    }
                }
            } else {
                const auto whole = std::make_shared<const UnifiedDocument>(documents.unified);
                // Without folding the same shared document is shown, so gutterRows below matches
                // the rows on display in both cases.
                const auto shown = folded
                    ? std::make_shared<const UnifiedDocument>(DiffDocumentBuilder::collapsedUnified(*whole, plans.unified, {}))
                    : whole;
                unifiedView.textView()->setPalette(palette);
                unifiedView.load(shown, nullptr, false);
                DiffTextView& view = *unifiedView.textView();
                const auto& highlighter = *unifiedView.syntaxHighlighter();
                const std::int64_t rowCount = std::int64_t(view.rows().size());
                for (const std::int64_t top : { std::int64_t(-1), pick(rowCount) }) {
                    if (top >= 0)
                        view.verticalScrollBar()->setValue(int(view.rowGeometry().top(top) + view.textInsetHeight()));
                    ASSERT_TRUE(waitUntil([&] { return settled(view, highlighter, rowCount); }));
                    const auto [first, end] = SyntaxRowColors::rowsToColor(view, view.rowGeometry(), rowCount);
                    for (std::int64_t row = first; row < end; ++row) {
                        const UnifiedRow& shownRow = shown->gutterRows[std::size_t(row)];
                        const bool isAdded = shownRow.bLine && (shownRow.side == DiffPane::right || !shownRow.aLine);
                        const DrawnRanges expected = isAdded ? afterTokens.ranges(*shownRow.bLine, view.buffer().rowLength(row), appearance)
                            : shownRow.aLine ? beforeTokens.ranges(*shownRow.aLine, view.buffer().rowLength(row), appearance)
                                             : DrawnRanges();
                        ASSERT_EQ(drawn(highlighter.formats(row)), expected) << "unified row " << row;
                    }
                }
            }
            // What changes before the next step.
            switch (pick(5)) {
            case 0:
                swapped = !swapped;
                steps += "swap; ";
                break;
            case 1:
                folded = !folded;
                break;
            case 2:
                languageIndex = std::size_t(pick(std::int64_t(languages.size())));
                break;
            case 3:
                dark = !dark;
                break;
            default:
                break;
            }
        }
    }
}

// Comparisons whose rows read a state from across a fold: a comment whose opener or closer the
// fold hides colours the rows after the band as the file has them.
TEST(PaneColoursSweep, StatesCarryAcrossFoldsAsTheFileHasThem)
{
    struct Case {
        const char* name;
        BuiltInLanguage language;
        std::vector<std::string> before;
        std::vector<std::string> after;
        bool folded;
    };
    std::vector<std::string> commentOpenedInFold { "int a;", "/* opened here" };
    std::vector<std::string> commentClosedInFold { "/* opened here" };
    for (int i = 0; i < 12; ++i) {
        commentOpenedInFold.push_back("text " + std::to_string(i));
        commentClosedInFold.push_back("text " + std::to_string(i));
    }
    commentClosedInFold.push_back("closed */");
    for (auto* lines : { &commentOpenedInFold, &commentClosedInFold }) {
        for (int i = 0; i < 12; ++i)
            lines->push_back("more " + std::to_string(i));
        lines->push_back("end */ int b;");
        lines->push_back("int c;");
    }
    // Only the first and last lines differ between the files, leaving 26 equal lines in between to
    // fold. Appending to the first line keeps a comment opener there intact.
    auto changedEnds = [](std::vector<std::string> lines) {
        lines.front() += " again";
        lines.back() = "long c;";
        return lines;
    };
    const std::vector<Case> cases {
        { "a comment opened in a fold", BuiltInLanguage::c, commentOpenedInFold, changedEnds(commentOpenedInFold),
            true },
        { "a comment closed in a fold", BuiltInLanguage::c, commentClosedInFold, changedEnds(commentClosedInFold),
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFile before = tavlon::testing::documentLines(c.before);
        const TextFile after = tavlon::testing::documentLines(c.after);
        const SyntaxLanguage language = SyntaxLanguage::builtIn(c.language);
        const FileDiff diff = tavlon::testing::histogramDiff(before, after);
        const AlignmentMap alignment(diff);
        const PaneDocument whole = DiffDocumentBuilder::paneDocument(alignment.rightRows, after, language);
        const CollapsePlans plans = c.folded ? CollapsePlans(&alignment, nullptr, nullptr, 1, 4) : CollapsePlans();
        const PaneDocument shown = DiffDocumentBuilder::collapsed(whole, plans.blocksRight, {});
        // Without this check a plan that folded nothing would let the case pass while testing no
        // fold at all.
        ASSERT_EQ(!shown.folds.empty(), c.folded);

        DiffSplitView split(12, std::nullopt);
        split.setAttribute(Qt::WA_DontShowOnScreen);
        split.resize(900, 400);
        split.show();
        // The provider refers to the unfolded document, which is declared before the view and
        // therefore outlives it.
        split.setFoldTextProvider([&](DiffPane, const FoldRow& fold) { return hiddenLines(whole, fold); });
        DiffPaneView& pane = *split.rightPane();
        pane.load(shown, false, false);
        const auto& highlighter = *static_cast<PaneSyntaxHighlighter*>(pane.highlighter());
        const FileTokens file(qtLines(c.after), language);
        const Appearance appearance = appearanceFor(pane.textView()->palette());
        // Every row is compared straight after loading, with no wait, so colours that arrived only
        // in a later turn would fail here. EXPECT lets the loop go on and report each wrong row.
        for (std::int64_t row = 0; row < shown.rowCount(); ++row) {
            const std::optional<std::int64_t> line = shown.rows[std::size_t(row)].line();
            EXPECT_EQ(drawn(highlighter.formats(row)), line ? file.ranges(*line, shown.rowLength(row), appearance) : DrawnRanges())
                << "row " << row;
        }
    }
}

// A long folded pane reads the lines its folds hide as it is scrolled down, a stretch at a time
// over turns of the event loop; every stretch continues the states the one before left, near the
// top, far down and at the end.
TEST(PaneColoursSweep, ALongFoldedPaneColoursEachStretchAsTheFileHasIt)
{
    std::vector<std::string> before;
    for (int line = 0; line < 40000; ++line) {
        // Comments opened and closed at places no fold edge knows of.
        const int k = line % 997;
        before.push_back(k == 3 ? "/* opened " + std::to_string(line) : k == 611 ? "closed */ int z;" : "int v" + std::to_string(line) + ";");
    }
    std::vector<std::string> after = before;
    for (std::size_t line = 25; line < after.size(); line += 40)
        after[line] = "long changed" + std::to_string(line) + ";";
    const TextFile oldFile = tavlon::testing::documentLines(before);
    const TextFile newFile = tavlon::testing::documentLines(after);
    const SyntaxLanguage language = SyntaxLanguage::builtIn(BuiltInLanguage::c);
    const FileDiff diff = tavlon::testing::histogramDiff(oldFile, newFile);
    const AlignmentMap alignment(diff);
    const PaneDocument whole = DiffDocumentBuilder::paneDocument(alignment.rightRows, newFile, language);
    const CollapsePlans plans(&alignment, nullptr, nullptr, 3, 4);
    const PaneDocument shown = DiffDocumentBuilder::collapsed(whole, plans.blocksRight, {});
    // These bounds make sure that the scroll targets below exist and that there are many folds to
    // carry states across.
    ASSERT_GT(shown.folds.size(), 20u);
    ASSERT_GT(shown.rowCount(), 5000);

    DiffSplitView split(12, std::nullopt);
    split.setAttribute(Qt::WA_DontShowOnScreen);
    split.resize(900, 400);
    split.show();
    split.setFoldTextProvider([&](DiffPane, const FoldRow& fold) { return hiddenLines(whole, fold); });
    // A few hundred lines a turn: the reading takes many turns, rows in view waiting meanwhile.
    const std::int64_t linesPerTurn = std::exchange(PaneSyntaxHighlighter::linesPerTurn, 700);
    // The limit is static and so shared with other tests; the guard puts it back even when an
    // ASSERT leaves the test early. It is lowered before loading, and at 700 lines a turn 40000
    // lines need 58 turns.
    const auto restore = qScopeGuard([&] { PaneSyntaxHighlighter::linesPerTurn = linesPerTurn; });
    DiffPaneView& pane = *split.rightPane();
    pane.load(shown, false, false);
    const FileTokens file(qtLines(after), language);
    const Appearance appearance = appearanceFor(pane.textView()->palette());
    DiffTextView& view = *pane.textView();
    // The first four targets lead down to the end, and the last two go back up, where rows passed
    // over earlier must still draw the right colours.
    for (const std::int64_t top : { std::int64_t(0), std::int64_t(120), shown.rowCount() / 2, shown.rowCount() - 5,
             std::int64_t(3000), std::int64_t(40) }) {
        SCOPED_TRACE(::testing::Message() << "top row " << top);
        view.verticalScrollBar()->setValue(int(view.rowGeometry().top(top) + view.textInsetHeight()));
        expectRowsInView(pane, file, appearance);
    }
}
