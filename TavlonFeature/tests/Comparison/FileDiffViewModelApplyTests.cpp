// Applying changes, typing, saving and reverting in a two-file comparison, against what is on disk
// and against the comparison computed afresh: the change applied is always one the panes show, and
// nothing applied or typed is lost to a comparison or a save running meanwhile.

#include <gtest/gtest.h>

#include <QtCore/QStringConverter>
#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <random>

#include "Comparison/ComparisonLoad.h"
#include "EditableComparisonFixture.h"
#include "SaveHold.h"
#include "Support/AtomicFile.h"

using namespace tavlon;
using tavlon::testing::EditableComparison;
using tavlon::testing::FakeEditor;
using tavlon::testing::waitUntil;

namespace {

class FileDiffViewModelApplying : public EditableComparison { };

// The lines a pane's document shows, filler rows left out.
QStringList shownLines(const FileDiffViewModel& model, DiffPane pane)
{
    const std::shared_ptr<const PaneDocument>& document
        = pane == DiffPane::left ? model.leftDocument() : model.rightDocument();
    return document ? PaneEditing::editedLines(*document, [](const FoldRow&) { return QStringList(); }) : QStringList();
}

} // namespace

// A change applied starts a comparison of the new text; until it lands the blocks on screen are
// those of the text before. Stepping to another of them then and applying it would rebuild the
// side from the text before the first apply: the first one would be gone.
TEST_F(FileDiffViewModelApplying, NoChangeIsAppliedFromTheBlocksOfAComparisonBeingReplaced)
{
    auto model = makeModel(write("a.txt", "a\nB\nc\nd\nE\nf\n"), write("b.txt", "a\nb\nc\nd\ne\nf\n"));
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->changeBlockCount(), 2);
    ASSERT_TRUE(model->applyChange(DiffPane::right));
    // The main thread has not run its events: the comparison of the applied change is held there.
    ASSERT_TRUE(model->isLoading());
    model->selectBlock(1, false);
    EXPECT_FALSE(model->canApplyChange(DiffPane::right));
    EXPECT_FALSE(model->applyChange(DiffPane::right));
    EXPECT_FALSE(model->applyChange(DiffPane::left));

    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\ne\nf\n");
    EXPECT_FALSE(model->isOriginalLeftDirty());
    ASSERT_EQ(model->changeBlockCount(), 1);
    // Once it landed, the change left is applied on top of the first.
    ASSERT_TRUE(model->applyChange(DiffPane::right));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\nE\nf\n");
    EXPECT_EQ(model->changeBlockCount(), 0);
}

// Until the comparison of an applied change lands, the pane of its side still shows the text
// before it: nothing read back from that pane may stand for the side then. Keys typed into the
// other pane, and a revert of the side, come in that window.
TEST_F(FileDiffViewModelApplying, ThePaneOfAnAppliedChangeIsNotReadBackBeforeItShowsIt)
{
    const QByteArray left = "a\nB\nc\nd\nE\nf\n";
    const QByteArray right = "a\nb\nc\nd\ne\nf\n";
    FakeEditor editor;
    // A comparison of its own files whose first change was just applied toward the right, the
    // comparison of that still running.
    const auto applying = [&](const QString& name) {
        auto model = makeModel(write(name + "-a.txt", left), write(name + "-b.txt", right));
        EXPECT_TRUE(loadAndWait(*model));
        editor.left.clear();
        editor.right.clear();
        editor.attach(*model);
        EXPECT_TRUE(model->applyChange(DiffPane::right));
        EXPECT_TRUE(model->isLoading());
        return model;
    };
    {
        SCOPED_TRACE("keys typed into the other pane");
        auto model = applying("typed");
        editor.type(*model, DiffPane::left, { "a", "B", "c", "d", "E", "f", "typed" });
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\ne\nf\n");
        EXPECT_EQ(model->pendingLeftData(), "a\nB\nc\nd\nE\nf\ntyped\n");
        EXPECT_EQ(shownLines(*model, DiffPane::right), QStringList({ "a", "B", "c", "d", "e", "f" }));
        EXPECT_EQ(model->changeBlockCount(), 2);
    }
    {
        SCOPED_TRACE("the side reverted");
        auto model = applying("reverted");
        model->revert(DiffPane::right);
        ASSERT_TRUE(settle(*model));
        // Clean, and showing the file as it is on disk: not the change the revert discarded.
        EXPECT_FALSE(model->isOriginalRightDirty());
        EXPECT_FALSE(model->pendingRightData());
        EXPECT_EQ(shownLines(*model, DiffPane::right), QStringList({ "a", "b", "c", "d", "e", "f" }));
        EXPECT_EQ(model->changeBlockCount(), 2);
    }
}

// A change applied to a side while that side is being saved is no part of what the save writes:
// the save's end must not take it for saved, nor read it back from a pane that does not show it
// yet. The comparison of the applied change may land before the save ends or after it.
TEST_F(FileDiffViewModelApplying, AChangeAppliedWhileItsSideIsSavedIsNeitherLostNorTakenForSaved)
{
    enum class Lands { beforeTheSaveEnds, afterTheSaveEnds };
    int index = 0;
    for (const Lands lands : { Lands::beforeTheSaveEnds, Lands::afterTheSaveEnds }) {
        SCOPED_TRACE(index);
        const QString name = QStringLiteral("b%1.txt").arg(index++);
        auto model = makeModel(write("a.txt", "a\nB\nc\nd\nE\nf\n"), write(name, "a\nb\nc\nd\ne\nf\n"));
        ASSERT_TRUE(loadAndWait(*model));
        // The panes as the view shows them: each reads back the document it was last given.
        FakeEditor editor;
        editor.attach(*model);
        ASSERT_TRUE(model->applyChange(DiffPane::right));
        ASSERT_TRUE(settle(*model));
        ASSERT_EQ(model->changeBlockCount(), 1);

        std::optional<bool> saved;
        bool applied = false;
        {
            tavlon::testing::SaveHold hold(path(name), SaveStep::written);
            model->startSave(DiffPane::right, ChangedFileSave::refuse, [&saved](bool written) { saved = written; });
            ASSERT_TRUE(hold.reached());
            applied = model->applyChange(DiffPane::right);
            if (lands == Lands::beforeTheSaveEnds) {
                ASSERT_TRUE(settle(*model));
                hold.release();
            } else {
                // The save's outcome is taken at once, the comparison's result still queued.
                hold.release();
                model->finishSaving();
                ASSERT_TRUE(saved.has_value());
            }
        }
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
        EXPECT_TRUE(*saved);
        ASSERT_TRUE(settle(*model));
        // The save wrote the text it was asked for.
        EXPECT_EQ(read(name), "a\nB\nc\nd\ne\nf\n");
        if (applied) {
            EXPECT_TRUE(model->isOriginalRightDirty());
            EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\nE\nf\n");
            EXPECT_EQ(model->changeBlockCount(), 0);
        } else {
            // Refused: the change is still there to apply once the save is done.
            EXPECT_FALSE(model->isOriginalRightDirty());
            ASSERT_EQ(model->changeBlockCount(), 1);
            ASSERT_TRUE(model->applyChange(DiffPane::right));
            ASSERT_TRUE(settle(*model));
            EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\nE\nf\n");
        }
        ASSERT_TRUE(model->save(DiffPane::right));
        EXPECT_EQ(read(name), "a\nB\nc\nd\nE\nf\n");
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->changeBlockCount(), 0);
    }
}

// --- Generated histories against a plain model of the texts ---

namespace {

// A text as a plain list of lines, each with its content (UTF-8) and its line break ("" for none),
// with the encoding and byte-order mark its bytes had.
enum class Encoding { utf8, latin1, utf16le, utf16be };
struct PlainLine {
    std::string text;
    std::string ending;
    bool operator==(const PlainLine&) const = default;
};
struct PlainText {
    Encoding encoding = Encoding::utf8;
    bool bom = false;
    std::vector<PlainLine> lines;
    std::vector<std::string> contents() const
    {
        std::vector<std::string> all;
        for (const PlainLine& line : lines)
            all.push_back(line.text);
        return all;
    }
};

// Reads bytes the way a text file is told from its bytes alone: a byte-order mark, else UTF-8 when
// the bytes are well-formed, else Latin-1; lines end at LF, CR LF or a lone CR.
PlainText decodePlain(const QByteArray& bytes)
{
    PlainText text;
    QString decoded;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text.bom = true;
        decoded = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        text.bom = true;
        text.encoding = bytes.startsWith("\xFF\xFE") ? Encoding::utf16le : Encoding::utf16be;
        QStringDecoder decoder(
            text.encoding == Encoding::utf16le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        decoded = decoder.decode(bytes.mid(2));
    } else {
        // Stateless: a last byte that starts a sequence is an error, not a wait for more.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        decoded = decoder.decode(bytes);
        if (decoder.hasError()) {
            text.encoding = Encoding::latin1;
            decoded = QString::fromLatin1(bytes);
        }
    }
    const std::string utf8 = decoded.toStdString();
    std::size_t start = 0;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        if (utf8[at] != '\n' && utf8[at] != '\r')
            continue;
        const bool crlf = utf8[at] == '\r' && at + 1 < utf8.size() && utf8[at + 1] == '\n';
        text.lines.push_back({ utf8.substr(start, at - start), crlf ? "\r\n" : std::string(1, utf8[at]) });
        at += crlf ? 1 : 0;
        start = at + 1;
    }
    if (start < utf8.size())
        text.lines.push_back({ utf8.substr(start), "" });
    return text;
}

// Bytes of a side, read in the form of its file as last read from disk: edited bytes are not judged
// again by what they show (a Latin-1 text without its accented letters stays Latin-1).
PlainText decodeInFormOf(const QByteArray& bytes, const QByteArray& file)
{
    const PlainText form = decodePlain(file);
    if (form.encoding != Encoding::latin1 || form.bom || bytes.startsWith("\xEF\xBB\xBF")
        || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return decodePlain(bytes);
    PlainText text = decodePlain(QString::fromLatin1(bytes).toUtf8());
    text.encoding = Encoding::latin1;
    return text;
}

QByteArray encodePlain(const PlainText& text)
{
    std::string utf8;
    for (const PlainLine& line : text.lines)
        utf8 += line.text + line.ending;
    const QString string = QString::fromStdString(utf8);
    switch (text.encoding) {
    case Encoding::utf8:
        return (text.bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + string.toUtf8();
    case Encoding::latin1:
        return string.toLatin1();
    case Encoding::utf16le:
    case Encoding::utf16be: {
        const bool little = text.encoding == Encoding::utf16le;
        QStringEncoder encoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder.encode(string));
    }
    }
    return {};
}

bool holds(Encoding encoding, const std::vector<std::string>& contents)
{
    if (encoding != Encoding::latin1)
        return true;
    for (const std::string& line : contents)
        for (const char32_t c : QString::fromStdString(line).toUcs4())
            if (c > 0xFF)
                return false;
    return true;
}

// The text with new contents, written back as the file it was: lines that still match the file's
// top or its bottom keep their breaks, every other line takes the most frequent break (LF on a tie
// or when there is none, then CR LF), a file without a final break still has none, and no lone CR
// comes right before the LF of an empty line.
PlainText rewritten(const PlainText& old, const std::vector<std::string>& contents)
{
    std::size_t lf = 0, crlf = 0, cr = 0;
    for (const PlainLine& line : old.lines) {
        lf += line.ending == "\n";
        crlf += line.ending == "\r\n";
        cr += line.ending == "\r";
    }
    std::string dominant = "\n";
    std::size_t highest = lf;
    if (crlf > highest) {
        dominant = "\r\n";
        highest = crlf;
    }
    if (cr > highest)
        dominant = "\r";
    const std::size_t n = contents.size();
    const std::size_t m = old.lines.size();
    const std::size_t shared = std::min(n, m);
    std::size_t top = 0;
    while (top < shared && old.lines[top].text == contents[top])
        ++top;
    std::size_t bottom = 0;
    while (bottom < shared - top && old.lines[m - 1 - bottom].text == contents[n - 1 - bottom])
        ++bottom;
    PlainText text { old.encoding, old.bom, {} };
    for (std::size_t index = 0; index < n; ++index) {
        std::string ending = dominant;
        if (index < top)
            ending = old.lines[index].ending;
        else if (index >= n - bottom)
            ending = old.lines[m - n + index].ending;
        text.lines.push_back({ contents[index], ending.empty() ? dominant : ending });
    }
    if (n > 0 && m > 0 && old.lines.back().ending.empty())
        text.lines.back().ending.clear();
    // A lone CR right before the LF of an empty line would read back as one CR LF, a line lost:
    // the edited line of the two takes another break (CR LF before a line kept from the bottom,
    // CR after one).
    for (std::size_t index = 0; index + 1 < text.lines.size(); ++index) {
        if (text.lines[index].ending != "\r" || text.lines[index + 1].ending != "\n" || !contents[index + 1].empty())
            continue;
        if (index + 1 >= n - bottom)
            text.lines[index].ending = "\r\n";
        else
            text.lines[index + 1].ending = "\r";
    }
    return text;
}

// Generated file pairs: few distinct lines (so that they repeat), a long one, an empty one, a
// character Latin-1 has and one it has not; LF, CR LF and lone CR breaks, mixed in one file; no
// final break; empty sides; UTF-8 with and without a mark, Latin-1, UTF-16 either way round.
class TextGenerator {
public:
    explicit TextGenerator(std::uint32_t start) : random_(start) { }

    int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    std::string line(Encoding encoding)
    {
        static const char* const common[] = { "alpha", "beta", "gamma", "alpha", "", "  indented", "caf\xC3\xA9" };
        const int pick = below(10);
        if (pick < 7)
            return common[pick];
        if (pick == 7)
            return std::string(180 + below(60), 'w') + std::to_string(below(3));
        if (pick == 8 && encoding != Encoding::latin1)
            return "price \xE2\x82\xAC" + std::to_string(below(3));
        return "line " + std::to_string(below(6));
    }
    std::vector<std::string> contents(Encoding encoding)
    {
        std::vector<std::string> lines;
        const int count = chance(8) ? 0 : 1 + below(9);
        for (int index = 0; index < count; ++index)
            lines.push_back(line(encoding));
        return lines;
    }
    // Another version of the lines: some removed, changed, inserted.
    std::vector<std::string> edited(std::vector<std::string> lines, Encoding encoding, int edits)
    {
        for (int step = 0; step < edits; ++step) {
            const int what = below(3);
            if (what == 0 && !lines.empty())
                lines.erase(lines.begin() + below(int(lines.size())));
            else if (what == 1 && !lines.empty())
                lines[std::size_t(below(int(lines.size())))] = line(encoding);
            else
                lines.insert(lines.begin() + below(int(lines.size()) + 1), line(encoding));
        }
        return lines;
    }
    PlainText text(Encoding encoding, const std::vector<std::string>& contents)
    {
        PlainText text;
        text.encoding = encoding;
        text.bom = encoding == Encoding::utf16le || encoding == Encoding::utf16be
            || (encoding == Encoding::utf8 && chance(25));
        const char* const endings[] = { "\n", "\r\n", "\r" };
        const int usual = chance(60) ? 0 : chance(70) ? 1 : 2;
        for (const std::string& line : contents)
            text.lines.push_back({ line, endings[chance(85) ? usual : below(3)] });
        if (!text.lines.empty() && chance(30))
            text.lines.back().ending.clear();
        // Latin-1 is told from its bytes only by a byte UTF-8 cannot have.
        if (encoding == Encoding::latin1)
            text.lines.insert(text.lines.begin(), { "\xC3\xA9t\xC3\xA9", endings[usual] });
        // A lone CR before an empty line's LF would read back as one CR LF.
        for (std::size_t index = 0; index + 1 < text.lines.size(); ++index)
            if (text.lines[index].ending == "\r" && text.lines[index + 1].text.empty())
                text.lines[index].ending = "\n";
        return text;
    }
    Encoding encoding()
    {
        const Encoding all[] = { Encoding::utf8, Encoding::utf8, Encoding::latin1, Encoding::utf16le, Encoding::utf16be };
        return all[below(5)];
    }

private:
    std::mt19937 random_;
};

} // namespace

// Histories of applied changes (either way, with the other pane typed into before the comparison
// lands, or another block stepped to and applied then), typing compared again, swaps, saves and
// reverts, over generated pairs. After every step the comparison shown is the one computed afresh
// from the two texts; the text of every side is what the plain model says, byte for byte in its
// file's encoding, mark and line breaks; a side is unsaved exactly when its text is not the file's;
// a save writes the model's bytes and a revert brings the file's text back.
TEST_F(FileDiffViewModelApplying, GeneratedHistoriesAgreeWithAPlainModelOfTheTexts)
{
    const std::uint32_t start = 20261217;
    const int histories = 200;
    TextGenerator generate(start);
    for (int history = 0; history < histories; ++history) {
        SCOPED_TRACE(QStringLiteral("generator start %1, history %2").arg(start).arg(history).toStdString());
        const QString names[2] = { QStringLiteral("h%1-left.txt").arg(history), QStringLiteral("h%1-right.txt").arg(history) };
        // The model: per original side, the bytes on disk and the bytes of the side's text now.
        QByteArray disk[2];
        QByteArray text[2];
        {
            const Encoding leftEncoding = generate.encoding();
            const Encoding rightEncoding = generate.chance(60) ? leftEncoding : generate.encoding();
            const std::vector<std::string> left = generate.contents(leftEncoding);
            const bool bothLatin = leftEncoding == Encoding::latin1 || rightEncoding == Encoding::latin1;
            std::vector<std::string> right = generate.edited(left, bothLatin ? Encoding::latin1 : rightEncoding, 1 + generate.below(4));
            if (!holds(rightEncoding, right))
                right = generate.contents(rightEncoding);
            disk[0] = text[0] = encodePlain(generate.text(leftEncoding, left));
            disk[1] = text[1] = encodePlain(generate.text(rightEncoding, right));
        }
        // Some comparisons are scratch ones, of one side or both: they compare again while typing.
        const int scratch = generate.chance(85) ? 0 : 1 + generate.below(3);
        QString paths[2];
        for (int side = 0; side < 2; ++side)
            paths[side] = (scratch & (1 << side)) ? writeScratch(names[side], disk[side]) : write(names[side], disk[side]);
        const auto onDisk = [](const QString& file) {
            QFile opened(file);
            return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
        };
        QObject panes;
        auto model = makeModel(paths[0], paths[1]);
        ASSERT_TRUE(loadAndWait(*model));
        ASSERT_EQ(model->state(), ComparisonState::ready());

        // The panes: what was typed into each since the last comparison landed, else the document.
        std::optional<QStringList> typed[2];
        const auto shown = [&](DiffPane pane) {
            const std::shared_ptr<const PaneDocument>& document
                = pane == DiffPane::left ? model->leftDocument() : model->rightDocument();
            return document ? PaneEditing::editedLines(*document,
                                  [&](const FoldRow& fold) { return model->foldLines(pane, fold, false); })
                            : QStringList();
        };
        model->setPaneContentProvider(
            [&](DiffPane pane) { return typed[int(pane == DiffPane::right)].value_or(shown(pane)); }, &panes);
        model->revertPane = [](DiffPane) { return false; };

        const auto sideOf = [&](DiffPane pane) { return (pane == DiffPane::left) != model->arePanesSwapped() ? 0 : 1; };
        const auto paneOf = [&](int side) { return (side == 0) != model->arePanesSwapped() ? DiffPane::left : DiffPane::right; };
        const auto settleAll = [&] {
            const bool settled = settle(*model);
            typed[0].reset();
            typed[1].reset();
            return settled;
        };
        const auto linesOf = [](const QByteArray& bytes, const QByteArray& file) {
            QStringList lines;
            for (const std::string& line : decodeInFormOf(bytes, file).contents())
                lines.append(QString::fromStdString(line));
            return lines;
        };

        // What every step leaves: checked once the comparison it started has landed.
        const auto check = [&](const std::string& step) {
            SCOPED_TRACE(step);
            for (int side = 0; side < 2; ++side) {
                SCOPED_TRACE(side == 0 ? "original left" : "original right");
                const bool dirty = side == 0 ? model->isOriginalLeftDirty() : model->isOriginalRightDirty();
                const std::optional<QByteArray>& pending = side == 0 ? model->pendingLeftData() : model->pendingRightData();
                EXPECT_EQ(onDisk(paths[side]), disk[side]);
                if (dirty) {
                    ASSERT_TRUE(pending);
                    EXPECT_EQ(*pending, text[side]);
                } else {
                    EXPECT_FALSE(pending);
                    EXPECT_EQ(text[side], disk[side]);
                }
                EXPECT_EQ(shown(paneOf(side)), linesOf(text[side], disk[side]));
            }
            // The comparison of the same two texts, computed afresh, in the panes' order.
            ComparisonLoadInput input;
            input.leftPath = paths[sideOf(DiffPane::left)];
            input.rightPath = paths[sideOf(DiffPane::right)];
            input.leftPending = text[sideOf(DiffPane::left)];
            input.rightPending = text[sideOf(DiffPane::right)];
            input.whitespace = model->whitespace();
            input.algorithm = model->algorithm();
            const ComparisonLoadOutcome fresh = ComparisonLoad::compute(input);
            ASSERT_EQ(fresh.kind, ComparisonState::ready());
            ASSERT_TRUE(model->alignment() && fresh.alignment);
            EXPECT_EQ(model->alignment()->blocks, fresh.alignment->blocks);
            EXPECT_EQ(model->changeBlockCount() > 0, model->currentBlockIndex().has_value());
        };

        for (int step = 0; step < 5; ++step) {
            const int what = generate.below(10);
            const DiffPane pane = generate.chance(50) ? DiffPane::left : DiffPane::right;
            const int side = sideOf(pane);
            const std::string name = "step " + std::to_string(step) + " (" + std::to_string(what) + ", "
                + (pane == DiffPane::left ? "left pane" : "right pane") + ")";
            SCOPED_TRACE(name);
            if (what < 4) {
                // Apply a block toward `pane`.
                const std::int64_t blocks = model->changeBlockCount();
                if (blocks == 0)
                    continue;
                const std::int64_t index = generate.below(int(blocks));
                model->selectBlock(index, false);
                const DiffHunk hunk = model->alignment()->blocks[std::size_t(index)].hunk;
                const bool towardRight = pane == DiffPane::right;
                const PlainText target = decodeInFormOf(text[side], disk[side]);
                const std::vector<std::string> source = decodeInFormOf(text[1 - side], disk[1 - side]).contents();
                const DiffHunk::Range from = towardRight ? hunk.beforeRange() : hunk.afterRange();
                const DiffHunk::Range into = towardRight ? hunk.afterRange() : hunk.beforeRange();
                std::vector<std::string> lines = target.contents();
                lines.erase(lines.begin() + into.lowerBound, lines.begin() + into.upperBound);
                lines.insert(lines.begin() + into.lowerBound, source.begin() + from.lowerBound, source.begin() + from.upperBound);
                const bool fits = holds(target.encoding, lines);
                ASSERT_EQ(model->applyChange(pane), fits);
                if (!fits) {
                    EXPECT_TRUE(model->editError(pane));
                    continue;
                }
                text[side] = encodePlain(rewritten(target, lines));
                // Before the comparison of it lands: another block of the old comparison is not
                // applied, and keys typed into the other pane leave the change in place.
                if (generate.chance(30) && blocks > 1) {
                    model->selectBlock((index + 1) % blocks, false);
                    EXPECT_FALSE(model->applyChange(pane));
                    EXPECT_FALSE(model->applyChange(pane == DiffPane::left ? DiffPane::right : DiffPane::left));
                }
                if (generate.chance(30)) {
                    const DiffPane other = pane == DiffPane::left ? DiffPane::right : DiffPane::left;
                    const PlainText otherText = decodeInFormOf(text[1 - side], disk[1 - side]);
                    const std::vector<std::string> typedLines = generate.edited(otherText.contents(), otherText.encoding, 1);
                    QStringList qlines;
                    for (const std::string& line : typedLines)
                        qlines.append(QString::fromStdString(line));
                    typed[int(other == DiffPane::right)] = qlines;
                    const bool back = typedLines == decodePlain(disk[1 - side]).contents();
                    model->paneTextDidChange(other, back);
                    text[1 - side] = back ? disk[1 - side] : encodePlain(rewritten(otherText, typedLines));
                }
                ASSERT_TRUE(settleAll());
                check(name + " apply");
            } else if (what < 7) {
                // Type into `pane`, then compare again.
                const PlainText current = decodeInFormOf(text[side], disk[side]);
                const std::vector<std::string> typedLines = generate.edited(current.contents(), current.encoding, 1 + generate.below(2));
                QStringList qlines;
                for (const std::string& line : typedLines)
                    qlines.append(QString::fromStdString(line));
                typed[int(pane == DiffPane::right)] = qlines;
                const bool back = typedLines == decodePlain(disk[side]).contents();
                const bool accepted = !back || model->isDirty(pane);
                model->paneTextDidChange(pane, back);
                if (!back)
                    EXPECT_FALSE(model->canApplyChange(pane));
                text[side] = back ? disk[side] : encodePlain(rewritten(current, typedLines));
                // A scratch comparison compares again once typing pauses (its step after the pause
                // is taken here at once); any other is compared again on demand.
                if (scratch != 0 && accepted) {
                    EXPECT_TRUE(model->isLiveComparePending());
                    model->runLiveCompare();
                } else {
                    model->load();
                }
                ASSERT_TRUE(settleAll());
                check(name + " type");
            } else if (what == 7) {
                model->swapSides();
                ASSERT_TRUE(settleAll());
                check(name + " swap");
            } else if (what == 8) {
                if (!model->isDirty(pane))
                    continue;
                ASSERT_TRUE(model->save(pane));
                disk[side] = text[side];
                ASSERT_TRUE(settleAll());
                check(name + " save");
            } else {
                if (!model->isDirty(pane))
                    continue;
                model->revert(pane);
                text[side] = disk[side];
                ASSERT_TRUE(settleAll());
                check(name + " revert");
            }
            if (HasFatalFailure() || HasFailure())
                return;
        }
    }
}
