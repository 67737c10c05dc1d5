/*
 * Builds pairs of small random files from a fixed seed and checks the highlighters against a
 * second, slower way to the same answers. The generated bytes are split into lines, diffed under a
 * whitespace rule and laid out in rows; each row's spans and carets are then compared with engine
 * output converted by decoding prefixes. The hunk pairing has a reference of its own. One
 * generator runs through all rounds of a sweep, so a round's files depend on the draws before it.
 * The last test uses fixed prefixes instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "InlineDiff.h"
#include "Merge/MergeResultRenderer.h"
#include "Merge/MergeSideAligner.h"
#include "Merge/MergeSideInlineHighlighter.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/HunkPairing.h"
#include "RowModel/InlineHighlighter.h"
#include "RowModel/LineText.h"
#include "RowModel/UnifiedInlineHighlighter.h"

// Generated files compared through the panes' span sources: every span and caret a pane is given
// is the engine's byte range counted in the UTF-16 units of the line as the pane shows it (each
// ill-formed part one U+FFFD, a leading U+FEFF kept), inside the line; and the pairing of lines
// inside a hunk is the one a plain reading of the similarity rule gives.

using namespace tavlon;
using tavlon::testing::documentText;
using Whitespace = DiffOptions::Whitespace;

namespace {

// A 64-bit xorshift step, reduced by the remainder to 0 up to bound - 1. The state must start
// nonzero, since zero stays zero for good, and bound must not be 0. Each call changes the state,
// so adding, removing or reordering a draw changes what is generated from there on.
struct Generator {
    std::uint64_t state;
    std::uint64_t operator()(std::uint64_t bound)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    }
};

// Pieces of lines: words, blanks, punctuation, accented and combining letters, CJK, emoji (a
// surrogate pair in UTF-16), a byte-order mark, ill-formed bytes and a CR (which ends a line).
const char* const pieces[] = { "a", "bb", "foo", "x1", "42", " ", "  ", "\t", ",", "(", ")", "=", ";", "\xC3\xA9",
    "e\xCC\x81", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\x80", "\xE2\x82", "\xED\xA0\x80", "\xF0\x80\x80" };

// Joins 0 to 8 pieces, so the line can be empty. The pieces are joined as bytes and neighbours can
// form something new: \xE2\x82 followed by \x80 is one well-formed character, while \x80 after a
// letter stays ill-formed.
std::string generatedLine(Generator& next)
{
    std::string line;
    const std::uint64_t count = next(9);
    for (std::uint64_t i = 0; i < count; ++i)
        line += pieces[next(std::size(pieces))];
    return line;
}

// One time in four the result is a wholly new line; otherwise one or two pieces are inserted and
// nothing is removed. A piece may be a blank, so the two lines can still be equal under ignoreAll.
std::string changedLine(Generator& next, const std::string& line)
{
    if (next(4) == 0)
        return generatedLine(next);
    std::string out = line;
    const std::uint64_t edits = 1 + next(2);
    for (std::uint64_t e = 0; e < edits; ++e) {
        // The bound is size + 1 so that an append can be drawn too. A position inside a character
        // moves forward: in \xC3\xA9, position 1 lands on the continuation byte and the cut
        // becomes 2.
        const std::size_t at = out.empty() ? 0 : next(out.size() + 1);
        // Cut only between characters so that the edit is a word-level one.
        std::size_t cut = at;
        while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            ++cut;
        out.insert(cut, pieces[next(std::size(pieces))]);
    }
    return out;
}

// A file of generated lines and a second one that keeps, changes, drops and adds lines; endings
// LF, CRLF or none at the end.
std::pair<std::string, std::string> generatedFiles(Generator& next)
{
    std::string before;
    std::string after;
    const std::uint64_t lines = 1 + next(10);
    for (std::uint64_t i = 0; i < lines; ++i) {
        const std::string line = generatedLine(next);
        const char* ending = next(5) == 0 ? "\r\n" : "\n";
        before += line + ending;
        switch (next(6)) {
        case 0:
            break; // dropped
        case 1:
            after += generatedLine(next) + "\n" + line + ending; // one added before it
            break;
        case 2:
        case 3:
            after += changedLine(next, line) + (next(4) == 0 ? "\r\n" : ending);
            break;
        default:
            after += line + ending;
        }
    }
    // This text has no ending, so the second file can stop without a line feed; every line of the
    // first file has got one.
    if (next(3) == 0)
        after += changedLine(next, generatedLine(next));
    return { before, after };
}

// The UTF-16 length of what a pane shows for these bytes.
std::int64_t shownUnits(std::string_view bytes)
{
    LineDecoder decoder;
    return decoder.decoded(bytes).size();
}

// Decodes the whole prefix up to each end of a range, which is slow but keeps no state between
// ranges. For "\xC3\xA9 foo" the byte range 3 to 6 becomes units 2 to 5, as \xC3\xA9 is two bytes
// but one unit.
std::vector<InlineSpan> shownSpans(const std::vector<ByteRange>& ranges, std::string_view line)
{
    std::vector<InlineSpan> spans;
    for (const ByteRange& r : ranges)
        spans.push_back({ shownUnits(line.substr(0, std::size_t(r.lowerBound))),
            shownUnits(line.substr(0, std::size_t(r.upperBound))) });
    return spans;
}

std::string shown(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(char(c));
        } else {
            out += "\\x";
            out.push_back("0123456789abcdef"[c >> 4]);
            out.push_back("0123456789abcdef"[c & 15]);
        }
    }
    return out;
}

std::string_view lineOf(const TextFile& file, std::int64_t line)
{
    return file.contentBytes(file.lines[std::size_t(line)]);
}

// The pairing of one hunk as the rule reads: Dice similarity of byte bigrams without blanks, a
// table of best sums of similarities at or above the threshold, ties to pairing and then to the
// before line, walked back from the end.
double plainSimilarity(std::string_view a, std::string_view b)
{
    std::string x;
    std::string y;
    for (char c : a)
        if (c != ' ' && c != '\t')
            x.push_back(c);
    for (char c : b)
        if (c != ' ' && c != '\t')
            y.push_back(c);
    // Lines too short for a bigram need their own answers, which also keeps the divisor below
    // above zero: two lines without visible text count as equal, one such line against text gives
    // 0, and a single byte has to equal the whole other side.
    if (x.empty())
        return y.empty() ? 1 : 0;
    if (y.empty())
        return 0;
    if (x.size() == 1 || y.size() == 1)
        return x == y ? 1 : 0;
    std::multiset<std::pair<char, char>> bag;
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        bag.insert({ x[i], x[i + 1] });
    double matches = 0;
    for (std::size_t i = 0; i + 1 < y.size(); ++i)
        if (const auto found = bag.find({ y[i], y[i + 1] }); found != bag.end()) {
            // Erasing by iterator takes out one copy, so a repeated bigram counts only as often as
            // both lines hold it. "aaa" against "aa" matches one bigram, 2 * 1 / (2 + 1) = 0.67.
            bag.erase(found);
            ++matches;
        }
    return 2 * matches / double((x.size() - 1) + (y.size() - 1));
}

std::string withoutBlanks(std::string_view s, Whitespace rule)
{
    std::string out(s);
    if (rule == Whitespace::ignoreTrailing)
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
            out.pop_back();
    if (rule == Whitespace::ignoreAll)
        std::erase_if(out, [](char c) { return c == ' ' || c == '\t'; });
    return out;
}

std::vector<DiffHunk> plainSplit(const TextFile& before, const TextFile& after, Whitespace rule, const FileDiff& diff)
{
    std::vector<DiffHunk> result;
    for (const DiffHunk& h : diff.hunks) {
        const std::int64_t bc = h.beforeCount;
        const std::int64_t ac = h.afterCount;
        // With one side empty there is nothing to pair, and equal counts are taken as already
        // paired by position, so such hunks go through whole, however unlike their lines are.
        if (bc <= 0 || ac <= 0 || bc == ac) {
            result.push_back(h);
            continue;
        }
        // Steps: 'm' pair, 'r' before line alone, 'i' after line alone, with the lines.
        struct Step {
            char kind;
            std::int64_t a, b;
        };
        std::vector<Step> steps;
        // The table needs a similarity for each pair of lines, so it is used up to 4096 pairs,
        // such as 64 by 64. Larger hunks pair by position and leave the surplus of the longer side
        // alone.
        if (bc * ac <= 4096) {
            // score[i][j] is the best sum for the first i before lines and the first j after
            // lines; row and column 0 stand for no lines and stay 0. direction records how the sum
            // was reached: 0 pairs the two last lines, 1 leaves the before line alone, 2 the after
            // line.
            std::vector<std::vector<double>> score(bc + 1, std::vector<double>(ac + 1, 0));
            std::vector<std::vector<int>> direction(bc + 1, std::vector<int>(ac + 1, 1));
            for (std::int64_t i = 1; i <= bc; ++i)
                for (std::int64_t j = 1; j <= ac; ++j) {
                    const double up = score[i - 1][j];
                    const double left = score[i][j - 1];
                    int d = left > up ? 2 : 1;
                    double best = std::max(up, left);
                    const double s
                        = plainSimilarity(lineOf(before, h.beforeStart + i - 1), lineOf(after, h.afterStart + j - 1));
                    // The threshold is needed beside the sum: because of the >=, a pair scoring 0
                    // would otherwise win a tie against leaving both lines alone.
                    if (s >= 0.4 && s + score[i - 1][j - 1] >= best) {
                        d = 0;
                        best = s + score[i - 1][j - 1];
                    }
                    score[i][j] = best;
                    direction[i][j] = d;
                }
            std::int64_t i = bc;
            std::int64_t j = ac;
            // Runs until both sides are used up. Once one side is, the guards on i and j put out
            // the rest of the other as lone lines; row 0 of direction holds 1 although no before
            // line is left there, so it must not be followed.
            while (i > 0 || j > 0) {
                if (i > 0 && j > 0 && direction[i][j] == 0) {
                    steps.push_back({ 'm', h.beforeStart + i - 1, h.afterStart + j - 1 });
                    --i;
                    --j;
                } else if (i > 0 && (j == 0 || direction[i][j] == 1)) {
                    steps.push_back({ 'r', h.beforeStart + i - 1, 0 });
                    --i;
                } else {
                    steps.push_back({ 'i', 0, h.afterStart + j - 1 });
                    --j;
                }
            }
            std::reverse(steps.begin(), steps.end());
        } else {
            const std::int64_t m = std::min(bc, ac);
            for (std::int64_t k = 0; k < m; ++k)
                steps.push_back({ 'm', h.beforeStart + k, h.afterStart + k });
            for (std::int64_t k = m; k < bc; ++k)
                steps.push_back({ 'r', h.beforeStart + k, 0 });
            for (std::int64_t k = m; k < ac; ++k)
                steps.push_back({ 'i', 0, h.afterStart + k });
        }
        // The next line of each side not yet passed. A new run starts at them, so a run of added
        // lines also records its place on the before side, with a count of 0 there.
        std::int64_t bCursor = h.beforeStart;
        std::int64_t aCursor = h.afterStart;
        char pending = 0;
        DiffHunk run;
        const auto flush = [&] {
            if (pending)
                result.push_back(run);
            pending = 0;
        };
        // Continues the open run if it is of the same kind; otherwise closes it and opens an empty
        // one at the cursors. It therefore has to be called before the step moves the cursors and
        // raises the counts.
        const auto extend = [&](char kind) {
            if (pending != kind) {
                flush();
                pending = kind;
                run = { bCursor, 0, aCursor, 0 };
            }
        };
        for (const Step& s : steps) {
            if (s.kind == 'm') {
                // A pair that is equal under the rule belongs to no hunk. It closes the open run
                // and only the cursors go past it, so changes before and after it end up in
                // separate hunks.
                if (withoutBlanks(lineOf(before, s.a), rule) == withoutBlanks(lineOf(after, s.b), rule)) {
                    flush();
                } else {
                    extend('c');
                    ++run.beforeCount;
                    ++run.afterCount;
                }
                bCursor = s.a + 1;
                aCursor = s.b + 1;
            } else if (s.kind == 'r') {
                extend('r');
                ++run.beforeCount;
                bCursor = s.a + 1;
            } else {
                extend('i');
                ++run.afterCount;
                aCursor = s.b + 1;
            }
        }
        flush();
    }
    return result;
}

FileDiff diffOf(const TextFile& before, const TextFile& after, Whitespace rule)
{
    DiffOptions options;
    options.whitespace = rule;
    return Diff::compute(before, after, DiffEngine::Algorithm::histogram, options).value();
}

} // namespace

namespace tavlon {
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stand in tavlon and
// not in the unnamed namespace above.
inline void PrintTo(const DiffHunk& hunk, std::ostream* out)
{
    *out << "(" << hunk.beforeStart << ", " << hunk.beforeCount << ", " << hunk.afterStart << ", " << hunk.afterCount
         << ")";
}
} // namespace tavlon

// Each pair of files is checked under three whitespace rules: first the pairing, then the two-pane
// rows, then the single column. The pairing comes first because both maps are built from it. A
// failed ASSERT ends the whole test, so the message carries the seed, the round and both files.
TEST(InlineHighlightSweep, PanesColourTheEngineRangesOfThePairedLines)
{
    constexpr std::uint64_t start = 0x6a1f3b8d24c97eULL;
    Generator next { start };
    for (int round = 0; round < 300; ++round) {
        const auto [beforeBytes, afterBytes] = generatedFiles(next);
        const TextFile before = documentText(beforeBytes);
        const TextFile after = documentText(afterBytes);
        const std::string where = "generator start " + std::to_string(start) + ", round " + std::to_string(round)
            + ": \"" + shown(beforeBytes) + "\" | \"" + shown(afterBytes) + "\"";
        for (const Whitespace rule : { Whitespace::exact, Whitespace::ignoreTrailing, Whitespace::ignoreAll }) {
            const FileDiff diff = diffOf(before, after, rule);
            const std::vector<DiffHunk> paired = HunkPairing::split(before, after, rule, diff);
            ASSERT_EQ(paired, plainSplit(before, after, rule, diff)) << "rule " << int(rule) << "; " << where;

            InlineHighlighter highlighter(rule, before, after, AlignmentMap(diff, paired));
            const AlignmentMap& map = highlighter.alignment();
            // Goes from -1 to one past the last row, so rows outside the map are asked for too and
            // have to give nothing. pair tests inside first because the row vectors must not be
            // indexed with those numbers.
            for (std::int64_t row = -1; row <= std::int64_t(map.leftRows.size()); ++row) {
                const bool inside = row >= 0 && row < std::int64_t(map.leftRows.size());
                const bool pair = inside && map.leftRows[std::size_t(row)].kind() == RowKind::changed
                    && map.rightRows[std::size_t(row)].kind() == RowKind::changed;
                const auto spansLeft = highlighter.spans(row, DiffPane::left);
                const auto spansRight = highlighter.spans(row, DiffPane::right);
                const auto caretsLeft = highlighter.carets(row, DiffPane::left);
                const auto caretsRight = highlighter.carets(row, DiffPane::right);
                if (!pair) {
                    ASSERT_TRUE(spansLeft.empty() && spansRight.empty() && caretsLeft.empty() && caretsRight.empty())
                        << "row " << row << "; " << where;
                    continue;
                }
                const std::string_view l = lineOf(before, *map.leftRows[std::size_t(row)].line());
                const std::string_view r = lineOf(after, *map.rightRows[std::size_t(row)].line());
                const InlineChange change = InlineDiffEngine::compute(l, r, rule);
                ASSERT_EQ(spansLeft, shownSpans(change.beforeSpans, l)) << "row " << row << "; " << where;
                ASSERT_EQ(spansRight, shownSpans(change.afterSpans, r)) << "row " << row << "; " << where;
                std::vector<InlineCaret> expectedLeft;
                std::vector<InlineCaret> expectedRight;
                // A caret marks where the other line has text that this one lacks: an insertion
                // shows on the left at the segment's before offset, a deletion on the right at its
                // after offset.
                for (const InlineSegment& s : InlineDiffEngine::segments(l, r, rule)) {
                    if (s.isInsertion())
                        expectedLeft.push_back({ shownUnits(l.substr(0, std::size_t(s.before.lowerBound))), RowKind::added });
                    if (s.isDeletion())
                        expectedRight.push_back({ shownUnits(r.substr(0, std::size_t(s.after.lowerBound))), RowKind::removed });
                }
                ASSERT_EQ(caretsLeft, expectedLeft) << "row " << row << "; " << where;
                ASSERT_EQ(caretsRight, expectedRight) << "row " << row << "; " << where;
                for (const auto& [spans, line] : { std::pair { &spansLeft, l }, { &spansRight, r } })
                    for (const InlineSpan& span : *spans)
                        ASSERT_TRUE(span.start < span.end && span.end <= shownUnits(line)) << "row " << row << "; " << where;
            }

            // The single column pairs the k-th before line of a changed block with its k-th after line.
            UnifiedInlineHighlighter unified(rule, before, after, UnifiedMap(diff, paired));
            const UnifiedMap& rows = unified.map();
            for (std::int64_t row = 0; row < std::int64_t(rows.rows.size()); ++row) {
                const UnifiedRow& u = rows.rows[std::size_t(row)];
                std::vector<InlineSpan> expectedSpans;
                std::vector<InlineCaret> expectedCarets;
                const UnifiedBlock* block = nullptr;
                for (const UnifiedBlock& b : rows.blocks)
                    if (!block && b.rows.contains(row))
                        block = &b;
                if (u.kind == RowKind::changed && u.side && block) {
                    const DiffHunk& h = block->hunk;
                    const bool afterSide = *u.side == DiffPane::right;
                    // The line's place within its own side of the block. With 3 before lines and 1
                    // after line, k = 0 finds a partner, while k = 1 and 2 on the before side fail
                    // the test against afterCount and expect nothing.
                    const std::int64_t k = afterSide ? *u.bLine - h.afterStart : *u.aLine - h.beforeStart;
                    if (k >= 0 && k < (afterSide ? h.beforeCount : h.afterCount)) {
                        const std::string_view l = lineOf(before, afterSide ? h.beforeStart + k : *u.aLine);
                        const std::string_view r = lineOf(after, afterSide ? *u.bLine : h.afterStart + k);
                        const InlineChange change = InlineDiffEngine::compute(l, r, rule);
                        expectedSpans = afterSide ? shownSpans(change.afterSpans, r) : shownSpans(change.beforeSpans, l);
                        for (const InlineSegment& s : InlineDiffEngine::segments(l, r, rule)) {
                            if (!afterSide && s.isInsertion())
                                expectedCarets.push_back(
                                    { shownUnits(l.substr(0, std::size_t(s.before.lowerBound))), RowKind::added });
                            if (afterSide && s.isDeletion())
                                expectedCarets.push_back(
                                    { shownUnits(r.substr(0, std::size_t(s.after.lowerBound))), RowKind::removed });
                        }
                    }
                }
                // With a single column, the left pane is passed for each row, also for those that
                // show an after line.
                ASSERT_EQ(unified.spans(row, DiffPane::left), expectedSpans) << "unified row " << row << "; " << where;
                ASSERT_EQ(unified.carets(row, DiffPane::left), expectedCarets) << "unified row " << row << "; " << where;
            }
        }
    }
}

// The merge editor's side panes: each paired side line is coloured where the engine's ranges
// against its base line fall in the side line as the pane shows it.
TEST(InlineHighlightSweep, MergeSidePanesColourTheEngineRangesAsShown)
{
    constexpr std::uint64_t start = 0x2c8e5d71a93f4bULL;
    Generator next { start };
    for (int round = 0; round < 200; ++round) {
        const auto [baseBytes, localBytes] = generatedFiles(next);
        std::string remoteBytes;
        {
            const TextFile base = documentText(baseBytes);
            // The remote side has one line for each base line and changes about a third of them;
            // the local side, from generatedFiles, also drops and adds lines.
            for (std::size_t k = 0; k < base.lines.size(); ++k)
                remoteBytes += (next(3) == 0 ? changedLine(next, std::string(lineOf(base, std::int64_t(k))))
                                             : std::string(lineOf(base, std::int64_t(k))))
                    + "\n";
        }
        const TextFile base = documentText(baseBytes);
        const TextFile local = documentText(localBytes);
        const TextFile remote = documentText(remoteBytes);
        const std::string where = "generator start " + std::to_string(start) + ", round " + std::to_string(round)
            + ": \"" + shown(baseBytes) + "\" | \"" + shown(localBytes) + "\" | \"" + shown(remoteBytes) + "\"";
        for (const Whitespace rule : { Whitespace::exact, Whitespace::ignoreAll }) {
            // Base is the before side of both diffs, which is why the expected ranges below are
            // the engine's afterSpans.
            const FileDiff localDiff = diffOf(base, local, rule);
            const FileDiff remoteDiff = diffOf(base, remote, rule);
            const MergeLineMap localToBase = mergeSideLineMap(localDiff, base, local, rule);
            const MergeLineMap remoteToBase = mergeSideLineMap(remoteDiff, base, remote, rule);
            const MergeSideModel model = MergeSideAligner::align(localDiff, remoteDiff, std::int64_t(base.lines.size()),
                std::int64_t(local.lines.size()), std::int64_t(remote.lines.size()));
            // The model is passed by address, so it has to outlive the highlighter.
            MergeSideInlineHighlighter highlighter(rule, MergeTexts { base, local, remote }, localToBase, remoteToBase, &model);
            for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
                const auto& rows = pane == DiffPane::left ? model.leftRows : model.rightRows;
                const TextFile& side = pane == DiffPane::left ? local : remote;
                const MergeLineMap& toBase = pane == DiffPane::left ? localToBase : remoteToBase;
                for (std::size_t row = 0; row < rows.size(); ++row) {
                    const std::vector<InlineSpan> spans = highlighter.spans(std::int64_t(row), pane);
                    const std::optional<std::int64_t> line = rows[row].line();
                    std::vector<InlineSpan> expected;
                    // A row without a line, or a line that the map gives no base line, expects no
                    // spans.
                    if (line && toBase.contains(*line)) {
                        const std::string_view s = lineOf(side, *line);
                        expected = shownSpans(
                            InlineDiffEngine::compute(lineOf(base, toBase.at(*line)), s, rule).afterSpans, s);
                    }
                    ASSERT_EQ(spans, expected) << "row " << row << " pane " << int(pane) << "; " << where;
                    // The side panes give no carets, not even where the base line has text that
                    // the side line lacks.
                    EXPECT_TRUE(highlighter.carets(std::int64_t(row), pane).empty());
                }
            }
        }
    }
}

// Ill-formed bytes or a byte-order mark in front of the change: the side pane's span covers the
// changed word in the text the pane shows, where Qt's decoder would count an ill-formed byte
// sequence as one U+FFFD per byte.
TEST(MergeSideInlineHighlighter, SpansCountTheLineAsThePaneDecodesIt)
{
    // The last prefix is 5 bytes but 3 units long, so "new" lies at bytes 5 to 8 and units 3 to 6;
    // a span left in bytes would cut out other text.
    for (const std::string prefix : { std::string("\xE2\x82 "), std::string("\xED\xA0\x80 "),
             std::string("\xF0\x80\x80 "), std::string("\xEF\xBB\xBF "), std::string("\xF0\x9F\x98\x80 ") }) {
        const TextFile base = documentText("keep\n" + prefix + "old end\nkeep\n");
        const TextFile local = documentText("keep\n" + prefix + "new end\nkeep\n");
        const FileDiff diff = diffOf(base, local, Whitespace::exact);
        const MergeLineMap localToBase = mergeSideLineMap(diff, base, local, Whitespace::exact);
        // The remote side is the base itself, so an empty diff and an empty line map describe it.
        const MergeSideModel model
            = MergeSideAligner::align(diff, FileDiff {}, std::int64_t(base.lines.size()), std::int64_t(local.lines.size()),
                std::int64_t(base.lines.size()));
        MergeSideInlineHighlighter highlighter(
            Whitespace::exact, MergeTexts { base, local, base }, localToBase, MergeLineMap {}, &model);
        std::vector<InlineSpan> spans;
        // The aligner decides which row shows the changed line, so the row is looked up by line
        // number, 1 being the second line. If none matched, spans would stay empty and the size
        // check would fail.
        for (std::int64_t r = 0; r < std::int64_t(model.leftRows.size()); ++r)
            if (model.leftRows[std::size_t(r)].line() == 1)
                spans = highlighter.spans(r, DiffPane::left);
        ASSERT_EQ(spans.size(), 1u) << shown(prefix);
        LineDecoder decoder;
        const QString text = decoder.decoded(lineOf(local, 1));
        EXPECT_EQ(text.mid(spans[0].start, spans[0].end - spans[0].start), QStringLiteral("new")) << shown(prefix);
    }
}
