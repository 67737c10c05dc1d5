#include <gtest/gtest.h>

#include "Panes/DiffTextViewTestSupport.h"
#include "Panes/TextBuffer.h"

#include <algorithm>
#include <random>

using namespace tavlon;
using namespace tavlon::testing;

using Span = std::pair<std::int64_t, std::int64_t>;

TEST(TextBuffer, EditsCopyASharedDocumentOnceAndKeepRowsInStep)
{
    auto shared = std::make_shared<const PaneDocument>(documentOf({ { "one" }, { "two" } }));
    TextBuffer buffer;
    buffer.adopt(shared);
    EXPECT_EQ(buffer.shared().get(), shared.get()) << "no copy before the first edit";
    EXPECT_EQ(buffer.unchanging().get(), shared.get()) << "an adopted document is not edited in place";

    const TextEdit edit = buffer.replace(4, 4, QStringLiteral("x\ny"));
    EXPECT_EQ(shared->text, QStringLiteral("one\ntwo\n")) << "the owner's document is never changed";
    EXPECT_EQ(buffer.text(), QStringLiteral("one\nx\nytwo\n"));
    EXPECT_EQ(buffer.rowCount(), 3);
    EXPECT_EQ(edit.firstRow, 1);
    EXPECT_EQ(edit.rowDelta(), 1);
    const PaneDocument* copy = buffer.shared().get();
    buffer.replace(0, 1, QString());
    EXPECT_EQ(buffer.shared().get(), copy) << "the buffer's own copy is edited in place";
    EXPECT_FALSE(buffer.unchanging()) << "so it is no unchanging text";
    const auto held = buffer.shared();
    buffer.replace(0, 0, QStringLiteral("o"));
    EXPECT_NE(buffer.shared().get(), held.get()) << "a document someone holds is copied again";
    EXPECT_EQ(held->text, QStringLiteral("ne\nx\nytwo\n"));
}

TEST(TextBuffer, RowLookupsAndBoundaries)
{
    TextBuffer buffer;
    // Rows start at 0, 9 and 10; the final line feed is at 16.
    buffer.adopt(std::make_shared<const PaneDocument>(documentOf({ { "ab, c_d " }, { "" }, { "e\u0301 f.g" } })));
    struct RowCase {
        std::int64_t row;
        std::int64_t start;
        std::int64_t end;
        std::int64_t next;
    };
    for (const RowCase c : { RowCase { 0, 0, 8, 9 }, RowCase { 1, 9, 9, 10 }, RowCase { 2, 10, 16, 17 },
             RowCase { -1, 0, 0, 0 }, RowCase { 3, 17, 17, 17 } }) {
        EXPECT_EQ(buffer.rowStart(c.row), c.start) << c.row;
        EXPECT_EQ(buffer.rowEnd(c.row), c.end) << c.row;
        EXPECT_EQ(buffer.nextRowStart(c.row), c.next) << c.row;
    }
    EXPECT_EQ(buffer.rowAt(9), 1);
    EXPECT_EQ(buffer.rowAt(16), 2);
    EXPECT_EQ(buffer.caretLimit(), 16);
    EXPECT_EQ(buffer.clamped(99), 17);
    EXPECT_EQ(buffer.rowText(2), QString::fromUtf8("e\u0301 f.g"));

    EXPECT_EQ(buffer.nextGrapheme(10), 12) << "a letter and its combining accent are one step";
    EXPECT_EQ(buffer.previousGrapheme(12), 10);
    EXPECT_EQ(buffer.nextGrapheme(8), 9) << "across a row's end one unit at a time";

    struct WordCase {
        std::int64_t from;
        std::int64_t next;
        std::int64_t previous;
    };
    // "ab, c_d \n\ne´ f.g\n": words "ab", ",", "c_d", "e´", "f", ".", "g".
    for (const WordCase c : { WordCase { 0, 2, 0 }, WordCase { 2, 4, 0 }, WordCase { 4, 10, 2 }, WordCase { 10, 13, 4 },
             WordCase { 13, 14, 10 }, WordCase { 14, 15, 13 }, WordCase { 16, 17, 15 } }) {
        EXPECT_EQ(buffer.nextWordStart(c.from), c.next) << c.from;
        EXPECT_EQ(buffer.previousWordStart(c.from), c.previous) << c.from;
    }
    EXPECT_EQ(buffer.wordAround(5), Span(4, 7));
    EXPECT_EQ(buffer.wordAround(2), Span(2, 3)) << "punctuation: one character";
    EXPECT_EQ(buffer.wordAround(7), Span(7, 8)) << "a space: one character";
    EXPECT_EQ(buffer.wordAround(8), Span(8, 8)) << "nothing at a row's end";
}

// Word moves and double-click words step over whole characters as the user sees them: an emoji
// with its variation selector, a letter outside the Basic Multilingual Plane (a surrogate pair) and
// a space carrying a combining mark are never split, and such a letter counts as a letter.
TEST(TextBuffer, WordBoundariesNeverSplitACharacter)
{
    struct Case {
        const char* name;
        QString text;
        std::int64_t from;
        std::int64_t next;
        std::int64_t previous;
    };
    const Case cases[] = {
        // "⚠️ ab": the sign and its selector are one punctuation character.
        { "emoji with variation selector, forward", QStringLiteral("\u26A0\uFE0F ab"), 0, 3, 0 },
        { "emoji with variation selector, back", QStringLiteral("\u26A0\uFE0F ab"), 3, 6, 0 },
        // "a𝐀b c": a mathematical letter is a letter, so "a𝐀b" is one word.
        { "letter outside the BMP, forward", QStringLiteral("a\U0001D400b c"), 0, 5, 0 },
        { "letter outside the BMP, back", QStringLiteral("a\U0001D400b c"), 4, 5, 0 },
        // "a ́b": the space carries the mark, so the mark is not part of the word "b" (forward, the
        // row's line feed is a space too).
        { "combining mark on a space", QStringLiteral("a \u0301b"), 4, 5, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer buffer;
        buffer.adopt(std::make_shared<const PaneDocument>(documentOf({ { c.text } })));
        EXPECT_EQ(buffer.nextWordStart(c.from), c.next);
        EXPECT_EQ(buffer.previousWordStart(c.from), c.previous);
    }

    struct AroundCase {
        const char* name;
        QString text;
        std::int64_t index;
        Span word;
    };
    const AroundCase around[] = {
        { "an emoji is one character", QStringLiteral("\U0001F600x"), 0, Span(0, 2) },
        { "inside an emoji: the same character", QStringLiteral("\U0001F600x"), 1, Span(0, 2) },
        { "a flag is one character", QStringLiteral("a \U0001F1E9\U0001F1EA"), 2, Span(2, 6) },
        { "letters outside the BMP make a word", QStringLiteral("\U0001D400\U0001D401 c"), 2, Span(0, 4) },
        { "a sign with its selector", QStringLiteral("x \u26A0\uFE0F"), 2, Span(2, 4) },
    };
    for (const AroundCase& c : around) {
        SCOPED_TRACE(c.name);
        TextBuffer buffer;
        buffer.adopt(std::make_shared<const PaneDocument>(documentOf({ { c.text } })));
        EXPECT_EQ(buffer.wordAround(c.index), c.word);
    }
}

// Random edits through the buffer (typing runs, Backspace and Delete, edits far apart, line breaks
// added and removed, whole rows replaced, a share held now and then) against the same edits made
// to a plain document: every read through the buffer agrees after each step, and the plain forms
// it hands out equal the model.
TEST(TextBuffer, RandomEditsReadTheSameAsAPlainDocument)
{
    std::vector<RowSample> samples;
    for (int i = 0; i < 300; ++i)
        samples.push_back({ QStringLiteral("row %1 text").arg(i).left(3 + i % 11) });
    PaneDocument model = documentOf(samples);
    TextBuffer buffer;
    buffer.adopt(std::make_shared<const PaneDocument>(model));

    std::mt19937 random(20240611); // fixed random start: every run makes the same edits
    auto below = [&](std::int64_t n) { return n <= 0 ? 0 : std::int64_t(random() % std::uint64_t(n)); };
    const QString letters = QStringLiteral("ab \tcé中");
    std::int64_t caret = model.text.size() / 2;
    std::shared_ptr<const PaneDocument> held;
    QString heldText;
    for (int step = 0; step < 1500; ++step) {
        const std::int64_t length = model.text.size();
        std::int64_t from = caret;
        std::int64_t to = caret;
        QString text;
        switch (below(9)) {
        case 0: // elsewhere
            from = to = below(length + 1);
            text = letters.mid(below(letters.size()), 1);
            break;
        case 1: // Backspace
            from = std::max<std::int64_t>(0, caret - 1);
            break;
        case 2: // Delete
            to = std::min(length, caret + 1);
            break;
        case 3: // a line break, or a pasted run of rows
            text = below(2) ? QStringLiteral("\n") : QStringLiteral("x\n\nyz\n");
            break;
        case 4: // a range, maybe across rows
            from = below(length + 1);
            to = std::min(length, from + below(40));
            text = below(2) ? QString() : QStringLiteral("q");
            break;
        case 5: { // rows replaced by as many rows (a resolution), anywhere up to the text's end
            from = below(length + 1);
            to = std::min(length, from + below(60));
            const auto feeds = model.text.mid(from, to - from).count(u'\n');
            for (qsizetype feed = 0; feed < feeds; ++feed)
                text += letters.mid(below(letters.size()), below(3)) + u'\n';
            text += below(2) ? QStringLiteral("w") : QString();
            break;
        }
        default: // typing
            text = letters.mid(below(letters.size()), 1);
            break;
        }
        // The gap made ready for an edit somewhere else meanwhile, a step of any size (the text
        // reads the same; the edit moves the gap from wherever it stopped).
        if (below(3) == 0)
            buffer.prepareGap(below(length + 1), 1 + below(400));
        const TextEdit expected = replacePaneText(model, from, to, text);
        const TextEdit edit = buffer.replace(from, to, text);
        ASSERT_EQ(edit, expected) << "step " << step;
        caret = std::clamp<std::int64_t>(from + text.size(), 0, model.text.size());

        ASSERT_EQ(buffer.length(), model.text.size()) << "step " << step;
        ASSERT_EQ(buffer.rowCount(), model.rowCount());
        ASSERT_EQ(buffer.maxLineLength(), model.maxLineLength);
        for (std::int64_t row : { edit.firstRow - 1, edit.firstRow, edit.firstRow + 1, below(model.rowCount()),
                 model.rowCount() - 1 }) {
            ASSERT_EQ(buffer.rowStart(row), model.rowStart(row)) << "step " << step << " row " << row;
            ASSERT_EQ(buffer.rowText(row).toString(), model.rowText(row)) << "step " << step << " row " << row;
        }
        for (int probe = 0; probe < 4; ++probe) {
            const std::int64_t index = below(model.text.size() + 1);
            ASSERT_EQ(buffer.rowAt(index), model.rowAt(index)) << "step " << step << " index " << index;
            ASSERT_EQ(buffer.mid(index, 7), model.text.mid(index, 7)) << "step " << step;
            // Compared on both sides of the gap where it stands; the text holds no '#'.
            const QString piece = model.text.mid(index, 9);
            ASSERT_TRUE(buffer.holdsAt(index, piece)) << "step " << step << " index " << index;
            ASSERT_FALSE(buffer.holdsAt(index, piece + u'#')) << "step " << step << " index " << index;
            if (!piece.isEmpty())
                ASSERT_FALSE(buffer.holdsAt(index, u'#' + piece.mid(1))) << "step " << step << " index " << index;
            if (index < model.text.size())
                ASSERT_EQ(buffer.at(index), model.text.at(index));
        }
        if (step % 97 == 0) {
            ASSERT_EQ(buffer.document(), model) << "step " << step;
            ASSERT_EQ(buffer.charStartOffsets(), model.charStartOffsets);
        }
        if (step % 211 == 0) {
            // The next edit copies; the held document never changes.
            held = buffer.shared();
            heldText = held->text;
            heldText.detach();
        }
        if (held && step % 211 == 50) {
            ASSERT_EQ(held->text, heldText) << "step " << step;
            held.reset();
        }
    }
    EXPECT_EQ(buffer.text(), model.text);
}

namespace {

struct Replacement {
    std::int64_t from;
    std::int64_t to;
    const char* text;
};

// The longest row of a document as its text has it.
std::int64_t longestRow(const PaneDocument& document)
{
    std::int64_t longest = 0;
    for (std::int64_t row = 0; row < document.rowCount(); ++row)
        longest = std::max(longest, document.rowLength(row));
    return longest;
}

// Replaces `ranges` (in text order, in the text as it is) through the buffer and through the plain
// document in one change each, and the same ranges one after the other on another plain document:
// all three must agree, the change report the ranges as the one-by-one edits did, and the whole
// stretch as replacing it in one piece does. `prepare` is first typed into both.
void expectSameAsOneByOne(const PaneDocument& start, const std::vector<Replacement>& prepare,
    const std::vector<Replacement>& ranges, const std::string& what)
{
    SCOPED_TRACE(what);
    PaneDocument model = start;
    TextBuffer buffer;
    buffer.adopt(std::make_shared<const PaneDocument>(start));
    for (const Replacement& edit : prepare) {
        replacePaneText(model, edit.from, edit.to, QString::fromUtf8(edit.text));
        buffer.replace(edit.from, edit.to, QString::fromUtf8(edit.text));
    }
    PaneDocument plain = model;
    PaneDocument whole = model;

    std::vector<TextReplacement> given;
    std::vector<TextEdit> expectedParts;
    std::int64_t shift = 0;
    QString stretch;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Replacement& range = ranges[i];
        given.push_back({ range.from, range.to, QString::fromUtf8(range.text) });
        expectedParts.push_back(replacePaneText(model, range.from + shift, range.to + shift, given.back().text));
        shift += given.back().text.size() - (range.to - range.from);
        stretch += given.back().text;
        if (i + 1 < ranges.size())
            stretch += whole.text.mid(range.to, ranges[i + 1].from - range.to);
    }
    const TextEdit inOnePiece = replacePaneText(whole, ranges.front().from, ranges.back().to, stretch);

    const TextEdit edit = buffer.replace(given);
    const TextEdit plainEdit = replacePaneText(plain, given);
    ASSERT_TRUE(edit.parts);
    EXPECT_EQ(*edit.parts, expectedParts);
    TextEdit envelope = edit;
    envelope.parts.reset();
    EXPECT_EQ(envelope, inOnePiece) << "the whole stretch as one change";

    // Rows keep their identities as the one-by-one edits left them; the longest row is never
    // shorter than a row there is (one-by-one edits may have counted a row longer on the way).
    EXPECT_LE(buffer.maxLineLength(), model.maxLineLength);
    EXPECT_GE(buffer.maxLineLength(), longestRow(model));
    model.maxLineLength = buffer.maxLineLength();
    EXPECT_EQ(buffer.document(), model);
    plain.maxLineLength = buffer.maxLineLength();
    EXPECT_EQ(plain, model) << "a plain document edited in one change";
    EXPECT_EQ(plainEdit.parts ? *plainEdit.parts : std::vector<TextEdit> {}, expectedParts);

    // The buffer edits on from there as a plain document does.
    const std::int64_t middle = model.text.size() / 2;
    EXPECT_EQ(buffer.replace(middle, middle, QStringLiteral("k\n")),
        replacePaneText(model, middle, middle, QStringLiteral("k\n")));
    EXPECT_EQ(buffer.document(), model);
}

} // namespace

TEST(TextBuffer, SeveralRangesReplacedAtOnceEqualOneByOne)
{
    std::vector<RowSample> samples;
    for (int i = 0; i < 12; ++i)
        samples.push_back({ QStringLiteral("row%1").arg(i) });
    // A filler and a row with its own line ending: new rows copy the row they split, or the line
    // above a filler.
    samples[4] = { QString(), RowKind::filler };
    samples[7].ending = LineEnding::crlf;
    const PaneDocument rows = documentOf(samples);
    // Rows start every 5 units (row10 and row11: 6); 62 units in all, the last a line feed.
    PaneDocument unterminated = rows;
    replacePaneText(unterminated, 61, 62, QString());

    struct Case {
        const char* what;
        const PaneDocument* start;
        std::vector<Replacement> prepare;
        std::vector<Replacement> ranges;
    };
    const std::vector<Case> cases {
        { "at the start and at the end", &rows, {}, { { 0, 3, "A\nB" }, { 56, 62, "end\n" } } },
        { "the end without its line feed", &rows, {}, { { 5, 6, "x" }, { 58, 62, "tail" } } },
        { "a text without a final line feed", &unterminated, {}, { { 0, 0, "\n" }, { 59, 61, "Z\nZ" } } },
        { "adjacent ranges", &rows, {}, { { 5, 8, "a\n" }, { 8, 12, "" }, { 12, 12, "b\n\nc" } } },
        { "two ranges in one row", &rows, {}, { { 10, 11, "\n\n" }, { 12, 13, "q" } } },
        { "rows gained before rows lost", &rows, {}, { { 5, 5, "1\n2\n3\n" }, { 15, 40, "" }, { 45, 46, "\n" } } },
        { "rows lost before rows gained", &rows, {}, { { 0, 25, "" }, { 30, 30, "4\n5\n6\n7\n" } } },
        { "at a filler and a row with its own ending", &rows, {}, { { 20, 20, "f\ng\n" }, { 38, 38, "h\n" } } },
        { "empty ranges only", &rows, {}, { { 3, 3, "" }, { 9, 9, "" } } },
        { "after typing: a gap and a pending shift in the middle", &rows, { { 27, 27, "typed" }, { 32, 33, "" } },
            { { 2, 4, "a\nb" }, { 20, 22, "" }, { 50, 50, "\n" } } },
        { "after typing past the ranges", &rows, { { 57, 57, "zz" } }, { { 1, 1, "\n" }, { 6, 7, "" } } },
        { "after typing between the ranges", &rows, { { 30, 30, "w\n" } }, { { 1, 2, "" }, { 40, 41, "y\n" } } },
    };
    for (const Case& c : cases)
        expectSameAsOneByOne(*c.start, c.prepare, c.ranges, c.what);

    // Many random ranges over a random document, after random typing.
    std::mt19937 random(8051); // fixed random start: every run makes the same ranges
    const auto below = [&](std::int64_t n) { return n <= 0 ? 0 : std::int64_t(random() % std::uint64_t(n)); };
    const char* texts[] = { "", "x", "\n", "ab\ncd", "\n\n\n", "tail\n", "é中\n" };
    for (int round = 0; round < 150; ++round) {
        std::vector<RowSample> lines;
        const std::int64_t count = 1 + below(40);
        for (std::int64_t i = 0; i < count; ++i)
            lines.push_back({ QString(int(below(8)), QChar(u'a' + int(i % 26))),
                below(9) == 0 ? RowKind::filler : RowKind::context });
        PaneDocument start = documentOf(lines);
        if (below(3) == 0)
            replacePaneText(start, start.text.size() - 1, start.text.size(), QString());
        std::vector<Replacement> prepare;
        for (std::int64_t i = below(3); i > 0; --i) {
            const std::int64_t at = below(start.text.size());
            prepare.push_back({ at, at, texts[below(7)] });
        }
        // The prepared edits only add text: ranges within the starting length stay inside it.
        std::vector<Replacement> ranges;
        std::int64_t at = 0;
        const std::int64_t length = start.text.size();
        while (ranges.size() < 20) {
            const std::int64_t from = at + below(12);
            const std::int64_t to = std::min(length, from + below(9));
            if (from > length || (from == length && !ranges.empty() && ranges.back().to == length))
                break;
            ranges.push_back({ from, to, texts[below(7)] });
            at = to;
        }
        if (ranges.empty())
            continue;
        expectSameAsOneByOne(start, prepare, ranges, "round " + std::to_string(round));
        if (::testing::Test::HasFailure())
            break;
    }
}

namespace {

// Every read through `buffer` against the plain text, its fresh row starts, the document `model`
// (edited one range at a time) and a buffer that adopted that document afresh. `probes` are the
// places grapheme and word moves are compared at (range edges among them).
void expectReadsAsFresh(const TextBuffer& buffer, const PaneDocument& model, std::span<const std::int64_t> probes)
{
    const QString& text = model.text;
    const auto length = std::int64_t(text.size());
    ASSERT_EQ(buffer.length(), length);
    ASSERT_TRUE(buffer.equals(text));
    ASSERT_FALSE(buffer.equals(text + u'#'));
    const std::vector<std::int64_t> starts = scannedOffsets(text);
    ASSERT_EQ(model.charStartOffsets, starts) << "the model's rows are the text's";
    ASSERT_EQ(buffer.startedRowCount(), std::int64_t(starts.size()));
    ASSERT_EQ(buffer.rowCount(), model.rowCount());
    ASSERT_EQ(buffer.rows(), model.rows);
    ASSERT_EQ(buffer.lineEndings(), model.lineEndings);
    ASSERT_EQ(buffer.folds(), model.folds);
    ASSERT_EQ(buffer.caretLimit(), length > 0 && text.back() == u'\n' ? length - 1 : length);

    // The longest row: never shorter than a row there is, never longer than one edit at a time
    // would have counted.
    std::int64_t longest = 0;
    for (std::size_t row = 0; row < starts.size(); ++row) {
        const std::int64_t start = starts[row];
        const std::int64_t next = row + 1 < starts.size() ? starts[row + 1] : length;
        const std::int64_t end = next > start && text.at(next - 1) == u'\n' ? next - 1 : next;
        longest = std::max(longest, end - start);
        ASSERT_EQ(buffer.rowStart(std::int64_t(row)), start) << "row " << row;
        ASSERT_EQ(buffer.rowEnd(std::int64_t(row)), end) << "row " << row;
        ASSERT_EQ(buffer.nextRowStart(std::int64_t(row)), next) << "row " << row;
        ASSERT_EQ(buffer.rowText(std::int64_t(row)).toString(), text.mid(start, end - start)) << "row " << row;
    }
    ASSERT_EQ(buffer.rowStart(-1), 0);
    ASSERT_EQ(buffer.rowStart(std::int64_t(starts.size())), length);
    ASSERT_GE(buffer.maxLineLength(), longest);
    ASSERT_LE(buffer.maxLineLength(), model.maxLineLength);

    // Every place of a short text; of a long one, those around the probes and the rows' starts.
    std::vector<std::int64_t> places;
    if (length <= 2000) {
        for (std::int64_t index = -1; index <= length + 1; ++index)
            places.push_back(index);
    } else {
        for (const std::int64_t probe : probes)
            for (std::int64_t index = probe - 3; index <= probe + 3; ++index)
                places.push_back(index);
        for (std::size_t row = 0; row < starts.size(); row += 7)
            places.insert(places.end(), { starts[row] - 1, starts[row] });
        std::ranges::sort(places);
    }
    std::vector<std::int64_t> every;
    for (const std::int64_t index : places) {
        const std::int64_t row = rowAtOffset(starts, index);
        ASSERT_EQ(buffer.rowAt(index), row) << "index " << index;
        every.push_back(index);
        if (index >= 0 && index < length) {
            ASSERT_EQ(buffer.at(index), text.at(index)) << "index " << index;
        }
    }
    ASSERT_EQ(buffer.rowsAt(every), rowsAtOffsets(starts, every));

    TextBuffer fresh;
    fresh.adopt(std::make_shared<const PaneDocument>(model));
    for (const std::int64_t index : probes) {
        if (index < 0 || index > length)
            continue;
        ASSERT_EQ(buffer.mid(index, 11), text.mid(index, 11)) << "index " << index;
        ASSERT_TRUE(buffer.holdsAt(index, text.mid(index, 13))) << "index " << index;
        ASSERT_EQ(buffer.nextGrapheme(index), fresh.nextGrapheme(index)) << "index " << index;
        ASSERT_EQ(buffer.previousGrapheme(index), fresh.previousGrapheme(index)) << "index " << index;
        ASSERT_EQ(buffer.nextWordStart(index), fresh.nextWordStart(index)) << "index " << index;
        ASSERT_EQ(buffer.previousWordStart(index), fresh.previousWordStart(index)) << "index " << index;
        ASSERT_EQ(buffer.wordAround(index), fresh.wordAround(index)) << "index " << index;
        // A view across wherever the gap stands, then a read that moves it back.
        const std::int64_t to = std::min(length, index + 17);
        ASSERT_EQ(buffer.view(index, to).toString(), text.mid(index, to - index)) << "index " << index;
    }
}

} // namespace

// Generated steps on documents with fillers, folds, lines of pairs of surrogates and combining
// marks, rows without a final line feed: changes of several ranges (touching, empty, at rows' ends,
// at and past the final line feed, across the gap), single edits that keep or change the rows, the
// gap made ready elsewhere, a share held, and each change of several ranges undone by its inverse.
// After every step every read through the buffer agrees with the plain text, with the document
// edited one range at a time and with a buffer adopted afresh; an undone change gives back the text
// and row starts it replaced.
TEST(TextBuffer, GeneratedChangesOfSeveralRangesReadAsAFreshBuffer)
{
    const std::uint32_t start = 20261217; // the generator's start: a failing step replays
    std::mt19937 random(start);
    const auto below = [&](std::int64_t n) { return n <= 0 ? 0 : std::int64_t(random() % std::uint64_t(n)); };
    const QString pieces[] = { QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("."), QStringLiteral("_x"),
        QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("e\xCC\x81"), QString::fromUtf8("\xE4\xB8\xAD"),
        QStringLiteral("\n"), QStringLiteral("\n\n"), QString() };
    // Now and then a run longer than the room the gap has, so that the gap widens on its way.
    const QString longRun = QStringLiteral("long run\n").repeated(460);
    const auto someText = [&](std::int64_t count) {
        QString text;
        for (std::int64_t i = 0; i < count; ++i)
            text += below(300) == 0 ? longRun : pieces[below(std::size(pieces))];
        return text;
    };
    int steps = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<RowSample> samples;
        for (std::int64_t i = 0, count = 1 + below(30); i < count; ++i) {
            QString line = someText(below(6));
            line.remove(u'\n');
            samples.push_back({ line, below(7) == 0 ? RowKind::filler : RowKind::context,
                below(5) == 0 ? LineEnding::crlf : LineEnding::lf });
        }
        PaneDocument model = documentOf(samples);
        if (below(3) == 0)
            replacePaneText(model, model.text.size() - 1, model.text.size(), QString());
        for (std::int64_t row = below(4); row + 3 < model.rowCount(); row += 4 + below(6))
            model.folds.push_back(FoldRow { row, { row, row + 3 }, { row, row + 9 }, 6, row });
        model.openFolds.push_back(OpenFold { { 1, 4 }, 3, 99 });
        TextBuffer buffer;
        if (below(2) == 0) {
            auto owned = std::make_shared<PaneDocument>(model);
            buffer.adopt(owned, owned);
        } else {
            buffer.adopt(std::make_shared<const PaneDocument>(model));
        }
        std::shared_ptr<const PaneDocument> held;
        QString heldText;
        std::optional<std::pair<QString, std::vector<TextReplacement>>> undoable;
        for (int step = 0; step < 50; ++step, ++steps) {
            SCOPED_TRACE(::testing::Message() << "generator's start " << start << ", round " << round << ", step "
                                              << step);
            const auto length = std::int64_t(model.text.size());
            std::vector<std::int64_t> probes { 0, length };
            if (below(3) == 0)
                buffer.prepareGap(below(length + 1), 1 + below(length + 1));

            std::vector<TextReplacement> ranges;
            const std::int64_t kind = below(8);
            if (kind == 0 && undoable) {
                // The last change of several ranges undone by its inverse.
                ranges = undoable->second;
            } else if (kind <= 1) {
                // One edit: typing, a line break, rows for as many rows, a stretch.
                const std::int64_t from = below(length + 1);
                const std::int64_t to = std::min(length, from + below(4) * below(8));
                QString text = someText(below(3));
                if (below(2) == 0) {
                    text = model.text.mid(from, to - from);
                    for (QChar& c : text)
                        if (c != u'\n')
                            c = u'r';
                }
                const TextEdit expected = replacePaneText(model, from, to, text);
                const TextEdit edit = buffer.replace(from, to, text);
                ASSERT_EQ(edit, expected);
                undoable.reset();
                probes.insert(probes.end(), { from, from + text.size() });
            } else {
                // Separate ranges, each at a row's start or end, the final line feed, past the end or
                // anywhere; touching or apart, empty or not.
                std::int64_t at = below(2) == 0 ? 0 : below(length / 2 + 1);
                for (std::int64_t count = 2 + below(5); count > 0 && at <= length + 1; --count) {
                    std::int64_t from = at + (below(3) == 0 ? 0 : below(12));
                    if (below(3) == 0 && from < length) {
                        const std::int64_t row = model.rowAt(from);
                        from = below(2) == 0 ? model.rowStart(row) : model.rowStart(row) + model.rowLength(row);
                        from = std::max(from, at);
                    }
                    if (below(9) == 0)
                        from = std::max(at, length - below(2));
                    const std::int64_t to = std::max(from, std::min(length + below(2), from + below(3) * below(7)));
                    ranges.push_back({ from, to, someText(below(4)) });
                    at = to;
                }
                if (below(4) == 0)
                    ranges.push_back({ length, length + 1, someText(1 + below(2)) });
            }
            if (!ranges.empty()) {
                // The model: the ranges one at a time, those from the first that reaches the end on
                // as one.
                std::vector<TextReplacement> merged;
                std::int64_t reached = 0;
                for (const TextReplacement& range : ranges) {
                    const std::int64_t from = std::clamp<std::int64_t>(range.from, reached, length);
                    const std::int64_t to = std::clamp<std::int64_t>(range.to, from, length);
                    if (!merged.empty() && merged.back().to == length) {
                        merged.back().text += range.text;
                        continue;
                    }
                    merged.push_back({ from, to, range.text });
                    reached = to;
                }
                const QString before = model.text;
                std::vector<TextEdit> expectedParts;
                std::vector<TextReplacement> inverse;
                std::int64_t shift = 0;
                for (const TextReplacement& range : merged) {
                    expectedParts.push_back(
                        replacePaneText(model, range.from + shift, range.to + shift, range.text));
                    inverse.push_back({ range.from + shift, range.from + shift + range.text.size(),
                        before.mid(range.from, range.to - range.from) });
                    probes.insert(probes.end(),
                        { range.from + shift - 1, range.from + shift, range.from + shift + range.text.size() });
                    shift += range.text.size() - (range.to - range.from);
                }
                const bool undoing = kind == 0 && undoable;
                const TextEdit edit = buffer.replace(ranges);
                ASSERT_TRUE(edit.parts);
                ASSERT_EQ(*edit.parts, expectedParts);
                ASSERT_EQ(edit.position, merged.front().from);
                ASSERT_EQ(edit.added - edit.removed, shift);
                if (undoing) {
                    ASSERT_EQ(model.text, undoable->first) << "the inverse gives the text back";
                    ASSERT_TRUE(buffer.equals(undoable->first));
                    undoable.reset();
                } else {
                    undoable.emplace(before, std::move(inverse));
                }
            }
            // The longest row is never counted longer than the one edit at a time counted it.
            ASSERT_LE(buffer.maxLineLength(), model.maxLineLength);
            model.maxLineLength = buffer.maxLineLength();
            for (int i = 0; i < 6; ++i)
                probes.push_back(below(model.text.size() + 1));
            expectReadsAsFresh(buffer, model, probes);
            if (::testing::Test::HasFatalFailure())
                return;

            if (below(15) == 0) {
                // The plain forms: the gap closed, the shift applied; the next edit goes on from there.
                ASSERT_EQ(buffer.charStartOffsets(), model.charStartOffsets);
                ASSERT_EQ(buffer.document(), model);
            }
            if (!held && below(20) == 0) {
                held = buffer.shared();
                heldText = held->text;
                heldText.detach();
            } else if (held && below(4) == 0) {
                ASSERT_EQ(held->text, heldText) << "a held document never changes";
                held.reset();
            }
        }
        ASSERT_EQ(buffer.document(), model);
    }
    EXPECT_GT(steps, 2000);
}
