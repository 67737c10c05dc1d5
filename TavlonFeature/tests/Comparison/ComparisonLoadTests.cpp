#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <sys/stat.h>

#include "Comparison/ComparisonLoad.h"
#include "RowModel/DiffDocumentBuilder.h"
#include "Settings/DiffSettings.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

// A file of `size` bytes whose blocks are never written, so it costs no disk and no reading.
QString sparseFile(const TempFolder& folder, const QString& name, qint64 size)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    return file.fileName();
}

ComparisonLoadInput input(const QString& left, const QString& right)
{
    ComparisonLoadInput result;
    result.leftPath = left;
    result.rightPath = right;
    return result;
}

// Every language is "c" for a file whose name ends in ".c", "python" for a first line naming
// python; nothing else.
LanguageDetection byName()
{
    LanguageDetection detection;
    detection.detect
        = [](const QString& name, const std::optional<QString>& firstLine) -> std::optional<SyntaxLanguage> {
        if (name.endsWith(QStringLiteral(".c")))
            return SyntaxLanguage { SyntaxLanguage::Kind::builtIn, QStringLiteral("c") };
        if (firstLine && firstLine->contains(QStringLiteral("python")))
            return SyntaxLanguage { SyntaxLanguage::Kind::builtIn, QStringLiteral("python") };
        return std::nullopt;
    };
    return detection;
}

} // namespace

TEST(ComparisonLoad, TwoTextFilesGiveTheWholeComparison)
{
    TempFolder folder;
    const QString left = folder.write("a.txt", "one\ntwo\r\nthree\n");
    const QString right = folder.write("b.txt", "one\nTWO\r\nthree\nfour\n");

    const ComparisonLoadOutcome outcome = ComparisonLoad::compute(input(left, right));

    ASSERT_EQ(outcome.kind, ComparisonState::ready());
    ASSERT_TRUE(outcome.diff && outcome.alignment && outcome.fluidMap && outcome.unifiedMap);
    ASSERT_TRUE(outcome.left && outcome.right && outcome.fluidLeft && outcome.fluidRight && outcome.unifiedDocument);
    ASSERT_TRUE(outcome.beforeFile && outcome.afterFile);
    EXPECT_EQ(outcome.diff->beforeLineCount, 3);
    EXPECT_EQ(outcome.diff->afterLineCount, 4);
    EXPECT_EQ(outcome.alignment->blocks.size(), 2u);
    EXPECT_EQ(outcome.left->text, QStringLiteral("one\ntwo\nthree\n\n"));
    EXPECT_EQ(outcome.right->text, QStringLiteral("one\nTWO\nthree\nfour\n"));
    EXPECT_EQ(outcome.fluidLeft->text, QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_EQ(outcome.unifiedDocument->rowCount(), 5);
    // The outlines the model keeps in place of maps not built agree with the maps.
    EXPECT_EQ(outcome.fluidOutline.leftRowCount, 3);
    EXPECT_EQ(outcome.fluidOutline.rightRowCount, 4);
    EXPECT_EQ(outcome.fluidOutline.blocks, outcome.fluidMap->blocks);
    EXPECT_EQ(outcome.unifiedOutline.rowCount, 5);
    EXPECT_EQ(outcome.unifiedOutline.blocks, outcome.unifiedMap->blocks);
    EXPECT_EQ(outcome.left->lineEndings[1], LineEnding::crlf);
    EXPECT_FALSE(outcome.syntaxSuppressedForSize);
}

// A load for a layout builds the blocks documents and that layout's, and that layout's map, the
// same as a load of all five, and leaves the others out but for their outlines.
TEST(ComparisonLoad, ALoadForALayoutBuildsOnlyTheBlocksAndThatLayoutsDocuments)
{
    TempFolder folder;
    const QString left = folder.write("a.c", "int a;\nint b;\r\nint c;\n");
    const QString right = folder.write("b.c", "int a;\nint B;\r\nint c;\nint d;\n");
    const ComparisonLoadOutcome all = ComparisonLoad::compute(input(left, right));
    ASSERT_EQ(all.kind, ComparisonState::ready());

    struct Case {
        DiffViewMode layout;
        bool fluid;
        bool unified;
    };
    for (const Case& c : { Case { DiffViewMode::blocks, false, false }, Case { DiffViewMode::fluid, true, false },
             Case { DiffViewMode::unified, false, true } }) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        ComparisonLoadInput one = input(left, right);
        one.layout = c.layout;
        const ComparisonLoadOutcome outcome = ComparisonLoad::compute(one);
        ASSERT_EQ(outcome.kind, ComparisonState::ready());
        ASSERT_TRUE(outcome.diff && outcome.alignment);
        ASSERT_TRUE(outcome.left && outcome.right && outcome.beforeFile && outcome.afterFile);
        EXPECT_EQ(outcome.fluidMap != nullptr, c.fluid);
        EXPECT_EQ(outcome.unifiedMap != nullptr, c.unified);
        EXPECT_EQ(outcome.fluidOutline, all.fluidOutline);
        EXPECT_EQ(outcome.unifiedOutline, all.unifiedOutline);
        EXPECT_EQ(*outcome.left, *all.left);
        EXPECT_EQ(*outcome.right, *all.right);
        EXPECT_EQ(outcome.fluidLeft != nullptr, c.fluid);
        EXPECT_EQ(outcome.fluidRight != nullptr, c.fluid);
        EXPECT_EQ(outcome.unifiedDocument != nullptr, c.unified);
        if (c.fluid) {
            EXPECT_EQ(outcome.fluidMap->leftRows, all.fluidMap->leftRows);
            EXPECT_EQ(outcome.fluidMap->rightRows, all.fluidMap->rightRows);
            EXPECT_EQ(*outcome.fluidLeft, *all.fluidLeft);
            EXPECT_EQ(*outcome.fluidRight, *all.fluidRight);
        }
        if (c.unified) {
            EXPECT_EQ(outcome.unifiedMap->rows, all.unifiedMap->rows);
            EXPECT_EQ(*outcome.unifiedDocument, *all.unifiedDocument);
        }
    }
}

// A load asked to fold makes the plans and, where every pane of its layout folds, the shown
// documents decoded folded from the files: the same as folding the whole documents with those
// plans, whatever the fold state it is given (the default still to decide, decided, flipped folds).
TEST(ComparisonLoad, ALoadThatFoldsMakesThePlansAndTheFoldedDocumentsOfItsLayout)
{
    TempFolder folder;
    QByteArray before;
    QByteArray after;
    for (int i = 0; i < 60; ++i) {
        const QByteArray line = (i == 59 ? QByteArray("caf\xc3\xa9 ") : QByteArray("line ")) + QByteArray::number(i);
        before += line + (i % 7 == 0 ? "\r\n" : "\n");
        if (i == 45)
            continue; // deleted
        after += (i == 20 || i == 40 ? line.toUpper() : line) + (i % 7 == 0 ? "\r\n" : "\n");
    }
    const QString left = folder.write("a.txt", before);
    const QString right = folder.write("b.txt", after);
    const ComparisonLoadOutcome all = ComparisonLoad::compute(input(left, right));
    ASSERT_EQ(all.kind, ComparisonState::ready());
    const CollapsePlans plans(all.alignment.get(), &all.fluidOutline, &all.unifiedOutline, 3, DiffSettings::collapseMinimumRun);
    ASSERT_EQ(plans.runIDs().size(), 3u);

    struct Case {
        const char* name;
        std::optional<bool> collapse;
        CollapseDefault collapseDefault;
        std::set<std::int64_t> overridden;
        std::unordered_set<std::int64_t> open; // the folds shown open
    };
    const Case cases[] = {
        { "decided by the setting: always", std::nullopt, CollapseDefault::always, {}, {} },
        { "decided by the setting: never", std::nullopt, CollapseDefault::never, {}, { 0, 1, 2 } },
        { "decided by the setting: automatic, too short", std::nullopt, CollapseDefault::automatic, {}, { 0, 1, 2 } },
        { "folded, one fold opened", true, CollapseDefault::never, { 1 }, { 1 } },
        { "open, two folds closed", false, CollapseDefault::always, { 0, 2 }, { 1 } },
        { "folded, every fold opened", true, CollapseDefault::always, { 0, 1, 2 }, { 0, 1, 2 } },
    };
    for (const DiffViewMode layout : { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified })
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(layout) << " " << c.name);
            ComparisonLoadInput folding = input(left, right);
            folding.layout = layout;
            folding.foldedOnly = true;
            folding.folding = ComparisonLoadInput::Folding { 3, c.collapse, c.collapseDefault, c.overridden };
            const ComparisonLoadOutcome outcome = ComparisonLoad::compute(folding);
            ASSERT_EQ(outcome.kind, ComparisonState::ready());
            ASSERT_TRUE(outcome.folded);
            const bool foldsEveryPane = ComparisonLoad::foldsEveryPane(layout, outcome.folded->active);
            EXPECT_FALSE(outcome.fluidLeft || outcome.unifiedDocument);
            // The blocks layout's panes that do not both fold show the whole documents: the load
            // builds them, not the model on the main thread.
            if (layout == DiffViewMode::blocks && !foldsEveryPane) {
                ASSERT_TRUE(outcome.left && outcome.right);
                EXPECT_EQ(*outcome.left, *all.left);
                EXPECT_EQ(*outcome.right, *all.right);
            } else {
                EXPECT_FALSE(outcome.left || outcome.right);
            }
            const FoldedLayout& folded = *outcome.folded;
            EXPECT_EQ(folded.layout, layout);
            EXPECT_EQ(folded.context, 3);
            EXPECT_EQ(folded.plans, plans);
            EXPECT_EQ(folded.active, plans.removingRuns(c.open));
            const auto openRuns = [&](const CollapsePlan& plan) { return CollapsePlans::runs(plan.runs(), c.open); };
            if (!foldsEveryPane) {
                EXPECT_FALSE(folded.left || folded.right || folded.unified) << "no folded panes";
                continue;
            }
            switch (layout) {
            case DiffViewMode::blocks:
                ASSERT_TRUE(folded.left && folded.right && !folded.unified);
                EXPECT_EQ(*folded.left, DiffDocumentBuilder::collapsed(*all.left, folded.active.blocksLeft, openRuns(plans.blocksLeft)));
                EXPECT_EQ(*folded.right, DiffDocumentBuilder::collapsed(*all.right, folded.active.blocksRight, openRuns(plans.blocksRight)));
                break;
            case DiffViewMode::fluid:
                ASSERT_TRUE(folded.left && folded.right && !folded.unified);
                EXPECT_EQ(*folded.left, DiffDocumentBuilder::collapsed(*all.fluidLeft, folded.active.fluidLeft, openRuns(plans.fluidLeft)));
                EXPECT_EQ(*folded.right, DiffDocumentBuilder::collapsed(*all.fluidRight, folded.active.fluidRight, openRuns(plans.fluidRight)));
                break;
            case DiffViewMode::unified:
                ASSERT_TRUE(folded.unified && !folded.left);
                EXPECT_EQ(*folded.unified,
                    DiffDocumentBuilder::collapsedUnified(*all.unifiedDocument, folded.active.unified, openRuns(plans.unified)));
                break;
            }
        }

    // Without a fold state the load makes neither plans nor documents, as before.
    ComparisonLoadInput plain = input(left, right);
    plain.layout = DiffViewMode::blocks;
    plain.foldedOnly = true;
    EXPECT_FALSE(ComparisonLoad::compute(plain).folded);
}

// Which side decides the outcome, in the order the sides are looked at: the left side's size,
// bytes and text, then the right side's.
TEST(ComparisonLoad, RefusedSidesEndTheLoadInOrder)
{
    TempFolder folder;
    const QString text = folder.write("text.txt", "hello\n");
    const QString binary = folder.write("image.bin", QByteArray("PNG\0\0\0\x01\x02", 8));
    const QString huge = sparseFile(folder, "huge.txt", 600000000);
    const QString missing = folder.filePath("missing.txt");
    // A FIFO that no one writes to: opening or reading it would block the load for ever.
    const QString fifo = folder.filePath("pipe");
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        const char* name;
        QString left;
        QString right;
        ComparisonState::Kind kind;
        ComparisonState expected; // compared unless the case is `failed`
        const char* failedSide = nullptr; // a failure names the side and its path
    };
    const std::vector<Case> cases = {
        { "binary right", text, binary, ComparisonState::Kind::binary, ComparisonState::binary(6, 8) },
        { "binary left", binary, text, ComparisonState::Kind::binary, ComparisonState::binary(8, 6) },
        { "binary left, oversized right", binary, huge, ComparisonState::Kind::binary,
            ComparisonState::binary(8, 600000000) },
        { "oversized left", huge, text, ComparisonState::Kind::tooLarge,
            ComparisonState::tooLarge(600000000, 536870912) },
        { "oversized left, binary right", huge, binary, ComparisonState::Kind::tooLarge,
            ComparisonState::tooLarge(600000000, 536870912) },
        { "oversized right", text, huge, ComparisonState::Kind::tooLarge,
            ComparisonState::tooLarge(600000000, 536870912) },
        { "missing left", missing, text, ComparisonState::Kind::failed, {}, "left" },
        { "missing right", text, missing, ComparisonState::Kind::failed, {}, "right" },
        { "binary left, missing right", binary, missing, ComparisonState::Kind::failed, {}, "right" },
        { "FIFO left", fifo, text, ComparisonState::Kind::failed, {}, "left" },
        { "FIFO right", text, fifo, ComparisonState::Kind::failed, {}, "right" },
        { "binary left, FIFO right", binary, fifo, ComparisonState::Kind::failed, {}, "right" },
        { "a device", QStringLiteral("/dev/zero"), text, ComparisonState::Kind::failed, {}, "left" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComparisonLoadOutcome outcome = ComparisonLoad::compute(input(c.left, c.right));
        ASSERT_EQ(outcome.kind.kind(), c.kind);
        if (c.failedSide) {
            const QString path = QLatin1String(c.failedSide) == QLatin1String("left") ? c.left : c.right;
            const QString message = outcome.kind.as<ComparisonState::Failed>()->message;
            EXPECT_TRUE(message.startsWith(
                QStringLiteral("Couldn\u2019t open the %1 file: %2 \u2014 ").arg(QLatin1String(c.failedSide), path)))
                << message.toStdString();
            if (path == missing)
                EXPECT_TRUE(message.endsWith(QStringLiteral(" \u2014 No such file or directory"))) << message.toStdString();
        } else {
            EXPECT_EQ(outcome.kind, c.expected);
        }
        EXPECT_FALSE(
            outcome.diff || outcome.alignment || outcome.left || outcome.unifiedDocument || outcome.beforeFile);
        EXPECT_FALSE(outcome.syntaxSuppressedForSize);
    }
}

TEST(ComparisonLoad, PendingTextStandsInForTheFileAndIsSizedByItsBytes)
{
    TempFolder folder;
    const QString left = folder.write("a.txt", "on disk\n");
    const QString huge = sparseFile(folder, "huge.txt", 600000000);

    ComparisonLoadInput edited = input(left, huge);
    edited.leftPending = QByteArray("edited\n");
    edited.rightPending = QByteArray("edited\nmore\n");
    const ComparisonLoadOutcome outcome = ComparisonLoad::compute(edited);
    ASSERT_EQ(outcome.kind, ComparisonState::ready());
    EXPECT_EQ(outcome.left->text, QStringLiteral("edited\n\n"));
    EXPECT_EQ(outcome.right->text, QStringLiteral("edited\nmore\n"));

    ComparisonLoadInput tooLarge = input(left, left);
    tooLarge.rightPending = QByteArray(536870913, Qt::Uninitialized); // never touched
    EXPECT_EQ(ComparisonLoad::compute(tooLarge).kind, ComparisonState::tooLarge(536870913, 536870912));
}

TEST(ComparisonLoad, LanguageComesFromTheOverrideThenTheRightThenTheLeftFile)
{
    const TextFile python = *TextFile::fromBytes(std::string_view("#!/usr/bin/env python\nx = 1\n"), 1000);
    const TextFile plain = *TextFile::fromBytes(std::string_view("x = 1\n"), 1000);
    const TextFile empty = *TextFile::fromBytes(std::string_view(""), 1000);
    const auto language = [](const QString& left, const QString& right, const TextFile& leftText,
                              const TextFile& rightText, std::optional<QString> override = std::nullopt) {
        ComparisonLoadInput in = input(left, right);
        in.languages = byName();
        if (override)
            in.languageOverride = SyntaxLanguage { SyntaxLanguage::Kind::custom, *override };
        const std::optional<SyntaxLanguage> found = ComparisonLoad::language(in, leftText, rightText);
        return found ? found->identifier : QStringLiteral("none");
    };

    EXPECT_EQ(language("/a/x.txt", "/b/y.c", plain, plain), "c");
    EXPECT_EQ(language("/a/x.c", "/b/y.txt", plain, python), "python"); // the right side's first line wins
    EXPECT_EQ(language("/a/x.c", "/b/y.txt", plain, plain), "c"); // then the left side
    EXPECT_EQ(language("/a/x.txt", "/b/y.txt", python, empty), "python");
    EXPECT_EQ(language("/a/x.txt", "/b/y.txt", plain, plain), "none");
    EXPECT_EQ(language("/a/x.c", "/b/y.c", plain, plain, "markdown"), "markdown");
}

TEST(ComparisonLoad, ALargerSideOverTwoMebibytesDropsTheLanguage)
{
    TempFolder folder;
    const QByteArray line = "int x = 0; //" + QByteArray(1010, '-') + "\n"; // 1,024 bytes
    const QByteArray atLimit = line.repeated(2048); // 2,097,152 bytes
    ASSERT_EQ(atLimit.size(), 2097152);
    const QString small = folder.write("small.c", ""); // a pure insertion: nothing to pair
    const QString limit = folder.write("limit.c", atLimit);
    const QString over = folder.write("over.c", atLimit + "/");
    const QString overPlain = folder.write("over.txt", atLimit + "/");

    ComparisonLoadInput kept = input(small, limit);
    kept.languages = byName();
    ComparisonLoadOutcome outcome = ComparisonLoad::compute(kept);
    ASSERT_EQ(outcome.kind, ComparisonState::ready());
    EXPECT_EQ(outcome.left->language->identifier, "c");
    EXPECT_EQ(outcome.unifiedDocument->language->identifier, "c");
    EXPECT_FALSE(outcome.syntaxSuppressedForSize);

    ComparisonLoadInput dropped = input(over, small);
    dropped.languages = byName();
    outcome = ComparisonLoad::compute(dropped);
    EXPECT_FALSE(outcome.left->language || outcome.right->language || outcome.fluidLeft->language
        || outcome.fluidRight->language || outcome.unifiedDocument->language);
    EXPECT_TRUE(outcome.syntaxSuppressedForSize);

    // Nothing found, nothing suppressed; an override counts as found.
    ComparisonLoadInput none = input(overPlain, folder.write("small.txt", ""));
    none.languages = byName();
    EXPECT_FALSE(ComparisonLoad::compute(none).syntaxSuppressedForSize);
    none.languageOverride = SyntaxLanguage { SyntaxLanguage::Kind::builtIn, QStringLiteral("c") };
    outcome = ComparisonLoad::compute(none);
    EXPECT_TRUE(outcome.syntaxSuppressedForSize);
    EXPECT_FALSE(outcome.left->language);
}

TEST(ComparisonLoad, FileSizeIsZeroForWhatCannotBeRead)
{
    TempFolder folder;
    EXPECT_EQ(fileSize(folder.write("a.txt", "12345")), 5);
    EXPECT_EQ(fileSize(folder.filePath("missing")), 0);
}

namespace {

// A file of `size` bytes, all 0x00 but the last, `last`, whose zero blocks are never written.
QString sparseEndingIn(const TempFolder& folder, const QString& name, qint64 size, char last)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size - 1));
    EXPECT_TRUE(file.seek(size - 1));
    EXPECT_EQ(file.write(&last, 1), 1);
    return file.fileName();
}

// The most memory the process has held so far, in bytes.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

} // namespace

// Binary sides are told by their first bytes and never read whole: two of one size are compared a
// chunk at a time, and the state says whether their bytes are the same.
TEST(ComparisonLoad, BinarySidesAreComparedAChunkAtATimeAndSaidIdenticalWhenTheyAre)
{
    TempFolder folder;
    const QByteArray bytes = QByteArray("\x7F" "ELF\x02\x01\x01\0", 8).repeated(100000);
    QByteArray changed = bytes;
    changed[changed.size() - 1] = 'x';
    const QString a = folder.write("a.bin", bytes);
    const QString text = folder.write("text.txt", "hello\n");
    const struct {
        const char* name;
        QString left, right;
        ComparisonState expected;
    } cases[] = {
        { "the same bytes", a, folder.write("same.bin", bytes), ComparisonState::binary(800000, 800000, true) },
        { "the last byte differs", a, folder.write("changed.bin", changed), ComparisonState::binary(800000, 800000) },
        { "one side text", a, text, ComparisonState::binary(800000, 6) },
        { "a file against itself", a, a, ComparisonState::binary(800000, 800000, true) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComparisonLoad::compute(input(c.left, c.right)).kind, c.expected);
    }

    // Two sides of 300 MB that differ only in their last byte: the whole of both is compared, in
    // far less memory than either holds.
    const qint64 size = 300LL * 1024 * 1024;
    const QString left = sparseEndingIn(folder, "left.bin", size, 'a');
    const QString right = sparseEndingIn(folder, "right.bin", size, 'b');
    const qint64 before = peakResidentBytes();
    EXPECT_EQ(ComparisonLoad::compute(input(left, right)).kind, ComparisonState::binary(size, size));
    EXPECT_EQ(ComparisonLoad::compute(input(left, left)).kind, ComparisonState::binary(size, size, true));
    EXPECT_LT(peakResidentBytes() - before, 64LL * 1024 * 1024);
    // A cancelled load stops between chunks and gives nothing.
    EXPECT_EQ(ComparisonLoad::compute(input(left, right), [] { return true; }).kind, ComparisonState::ready());
}

// Edited lines its file's encoding cannot hold are compared as a text of that file: their line
// records are those of the text's own bytes, as if it had been written and read again, so that
// the comparison shows the lines a save in UTF-8 would hold. A last line emptied in a file
// without a last line break is no line.
TEST(ComparisonLoad, PendingTextIsTheTextItsBytesHold)
{
    const auto latin1 = TextFile::fromBytes(std::string_view("caf\xE9\r\nend"), 1 << 20);
    ASSERT_TRUE(latin1.has_value());
    ASSERT_EQ(latin1->encoding, TextEncoding::latin1);
    const auto file = std::make_shared<const TextFile>(*latin1);
    const struct {
        QStringList lines;
        std::string bytes;
    } cases[] = {
        { { "caf\u00E9 \u20AC", "end" }, "caf\xC3\xA9 \xE2\x82\xAC\r\nend" },
        { { "caf\u00E9 \u20AC", "" }, "caf\xC3\xA9 \xE2\x82\xAC\r\n" },
        { { "\u20AC", "", "" }, "\xE2\x82\xAC\r\n\r\n" },
        { { "" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join(u'|').toStdString());
        const TextFile made = ComparisonLoad::pendingText({ c.lines, file });
        EXPECT_EQ(made.bytes, c.bytes);
        EXPECT_EQ(made.lines, TextFile::splitLines(made.bytes));
        EXPECT_EQ(made.form(), file->form());
    }
}
