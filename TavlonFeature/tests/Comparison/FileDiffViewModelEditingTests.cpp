#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtGui/QImage>

#include "Support/AtomicFile.h"
#include "EditableComparisonFixture.h"
#include "Panes/PaneEditing.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"

using namespace tavlon;
using tavlon::testing::EditableComparison;
using tavlon::testing::FakeEditor;
using tavlon::testing::FileSizeLimit;
using tavlon::testing::ModelLog;
using tavlon::testing::waitUntil;
using Field = FileDiffViewModel::Field;
using State = FileDiffViewModel::State;

namespace {

const QByteArray bom = "\xEF\xBB\xBF";

class FileDiffViewModelEditing : public EditableComparison { };

} // namespace

TEST_F(FileDiffViewModelEditing, ASavedPaneKeepsItsFilesEncodingByteOrderMarkAndLineEndings)
{
    struct Case {
        const char* name;
        QByteArray original;
        QStringList edited;
        QByteArray expected;
    };
    const Case cases[] = {
        { "BOM and CRLF, one line edited", bom + "caf\xC3\xA9\r\ntwo\r\nthree\r\nfour\r\n",
            { "caf\u00E9", "TWO", "three", "four" }, bom + "caf\xC3\xA9\r\nTWO\r\nthree\r\nfour\r\n" },
        { "a final empty line survives", "x\n\n", { "X", "" }, "X\n\n" },
        { "no line break at the end stays so", "a\nb", { "a", "B" }, "a\nB" },
        { "inserted lines take the usual ending", "a\r\nb\r\n", { "a", "new", "b" }, "a\r\nnew\r\nb\r\n" },
        { "UTF-16 with its mark",
            QByteArray("\xFF\xFE"
                       "a\0\n\0",
                6),
            { "\u00FC" }, QByteArray("\xFF\xFE\xFC\0\n\0", 6) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelLog log;
        const QString left = write("left.txt", c.original);
        auto model = makeModel(left, write("right.txt", "other\n"));
        ASSERT_TRUE(loadAndWait(*model));
        ASSERT_EQ(model->state(), State::ready());

        FakeEditor editor;
        editor.attach(*model);
        editor.type(*model, DiffPane::left, c.edited);
        EXPECT_TRUE(model->isOriginalLeftDirty());
        EXPECT_EQ(model->dirtyFileNames(), QStringList { "left.txt" });

        ASSERT_TRUE(model->save(DiffPane::left));
        EXPECT_EQ(read("left.txt"), c.expected);
        EXPECT_FALSE(model->isOriginalLeftDirty());
        EXPECT_FALSE(model->pendingLeftData());
        EXPECT_TRUE(log.contains(QStringLiteral("Saved left.txt (%1 bytes)").arg(c.expected.size())));
        ASSERT_TRUE(settle(*model));
    }
}

TEST_F(FileDiffViewModelEditing, OurOwnSaveIsNotTakenForAnOutsideChange)
{
    ModelLog log;
    auto model = makeModel(write("left.txt", "one\ntwo\n"), write("right.txt", "one\n"));
    model->startIfNeeded();
    ASSERT_TRUE(settle(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "one" });
    ASSERT_TRUE(model->save(DiffPane::left));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->changeBlockCount(), 0);

    // Give the monitor time to look (it gathers events for 0.2 s).
    waitUntil([] { return false; }, 350);
    EXPECT_FALSE(log.contains("Reloading after an external change"));
    EXPECT_FALSE(model->showsReloadNotice());
    EXPECT_FALSE(model->leftChangedOnDisk());
}

// Every way of saving (a pane, the Save command, both sides) refuses to write over a file that
// changed on disk since it was read, reported by the watcher or not yet, and says so; the edits
// stay. Told to replace it, the save writes.
TEST_F(FileDiffViewModelEditing, AFileChangedOnDiskIsWrittenOverOnlyWhenToldTo)
{
    auto model = makeModel(write("left.txt", "one\n"), write("right.txt", "two\n"));
    model->startIfNeeded();
    ASSERT_TRUE(settle(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "mine" });
    QStringList messages;
    QObject::connect(model.get(), &FileDiffViewModel::editFailed,
        [&](DiffPane, const QString& message) { messages.append(message); });

    write("left.txt", "theirs, longer\n");
    EXPECT_FALSE(model->save(DiffPane::left));
    EXPECT_FALSE(model->saveDirtyPanes());
    EXPECT_FALSE(model->saveAllDirtyPanes());
    EXPECT_EQ(read("left.txt"), "theirs, longer\n");
    EXPECT_TRUE(model->isOriginalLeftDirty());
    EXPECT_TRUE(model->leftChangedOnDisk());
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0],
        "\u201Cleft.txt\u201D wasn\u2019t saved: it changed on disk since this comparison read it. Save again to "
        "choose whether to replace it.");

    EXPECT_TRUE(model->save(DiffPane::left, ChangedFileSave::replace));
    EXPECT_EQ(read("left.txt"), "mine\n");
    EXPECT_FALSE(model->isOriginalLeftDirty());
    EXPECT_FALSE(model->leftChangedOnDisk());
    ASSERT_TRUE(settle(*model));
}

TEST_F(FileDiffViewModelEditing, TextTheEncodingCannotHoldIsNeverSavedAndNeverLost)
{
    ModelLog log;
    const QByteArray latin1 = "caf\xE9\nend\n";
    const QString left = write("latin.txt", latin1);
    auto model = makeModel(left, write("right.txt", "caf\xC3\xA9\nend\n"));
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->leftFile()->encoding, TextEncoding::latin1);
    QStringList messages;
    QObject::connect(model.get(), &FileDiffViewModel::editFailed, [&](DiffPane pane, const QString& message) {
        EXPECT_EQ(pane, DiffPane::left);
        messages.append(message);
    });

    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "caf\u00E9 \u20AC5", "end" });
    EXPECT_FALSE(model->save(DiffPane::left));
    EXPECT_EQ(read("latin.txt"), latin1);
    EXPECT_TRUE(model->isOriginalLeftDirty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("latin.txt") && messages[0].contains("\u20AC")) << messages[0].toStdString();
    EXPECT_EQ(model->editError(DiffPane::left), messages[0]);
    EXPECT_FALSE(model->fitsFileEncoding(DiffPane::left));

    // Comparing again compares the text as typed; the file on disk is not read in its place.
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_EQ(model->leftDocument()->text, "caf\u00E9 \u20AC5\nend\n");
    EXPECT_TRUE(model->builtFromEditedText());
    EXPECT_TRUE(model->isOriginalLeftDirty());
    // It still cannot be saved as Latin-1, also while a load runs that took the text already.
    model->load();
    EXPECT_FALSE(model->save(DiffPane::left));
    EXPECT_EQ(read("latin.txt"), latin1);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(messages.size(), 2);

    // A copy keeps every character, in UTF-8; the side itself stays as it was.
    ASSERT_TRUE(model->saveCopy(DiffPane::left, path("copy.txt")));
    EXPECT_EQ(read("copy.txt"), "caf\xC3\xA9 \xE2\x82\xAC" "5\nend\n");
    EXPECT_TRUE(model->isOriginalLeftDirty());

    // Without the euro sign the text fits again and is saved in the file's own encoding.
    editor.type(*model, DiffPane::left, { "caf\u00E9 5", "end" });
    EXPECT_TRUE(model->fitsFileEncoding(DiffPane::left));
    EXPECT_TRUE(model->save(DiffPane::left));
    EXPECT_EQ(read("latin.txt"), "caf\xE9 5\nend\n");
    EXPECT_FALSE(model->editError(DiffPane::left));
    ASSERT_TRUE(settle(*model));
}

TEST_F(FileDiffViewModelEditing, AnUneditedLineOfIllFormedBytesIsWrittenBackAsItWas)
{
    // After a byte-order mark a file is UTF-8 even where its bytes are not. E2 82 is a truncated
    // three-byte sequence: one replacement character, then "A".
    const QByteArray original = bom + "\xE2\x82" "A\nsecond\n\xF0\x9F" "B \xC3\n";
    auto model = makeModel(write("left.txt", original), write("right.txt", "x\n"));
    ASSERT_TRUE(loadAndWait(*model));
    // The pane shows each line as the engine reads it (filler rows aside).
    const PaneDocument& shown = *model->leftDocument();
    QStringList lines;
    const QStringList rows = shown.text.split(u'\n');
    for (std::size_t row = 0; row < shown.rows.size(); ++row)
        if (!shown.rows[row].isFiller())
            lines.append(rows[static_cast<qsizetype>(row)]);
    EXPECT_EQ(lines, (QStringList { "\uFFFD" "A", "second", "\uFFFD" "B \uFFFD" }));

    // The pane's own text with the middle line edited, as the editor would hand it over.
    lines[1] = QStringLiteral("SECOND");
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, lines);
    ASSERT_TRUE(model->save(DiffPane::left));
    EXPECT_EQ(read("left.txt"), bom + "\xE2\x82" "A\nSECOND\n\xF0\x9F" "B \xC3\n");
    ASSERT_TRUE(settle(*model));
}

TEST_F(FileDiffViewModelEditing, KeysTypedWhileAComparisonRunsAreNeverLoadedOver)
{
    auto model = makeModel(write("a.txt", "one\n"), write("b.txt", "one\n"));
    ASSERT_TRUE(loadAndWait(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "one", "two" });
    model->load(); // takes "one two" from the pane
    editor.type(*model, DiffPane::left, { "one", "two", "three" });
    EXPECT_FALSE(model->canApplyChange(DiffPane::right));

    // The first result would show "one two" over the newer text: it is dropped and the pane's
    // text compared again.
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->leftDocument()->text, "one\ntwo\nthree\n");
    EXPECT_FALSE(model->editedSinceLastCompare());
    EXPECT_EQ(model->changeBlockCount(), 1);
    EXPECT_EQ(read("a.txt"), "one\n");
}

TEST_F(FileDiffViewModelEditing, EditsAndSavesDuringASwapGoToTheSidesThePanesShow)
{
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    ASSERT_TRUE(loadAndWait(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::right, { "b typed" });

    // The swap's comparison runs; until it is applied the panes still show a.txt | b.txt.
    model->swapSides();
    EXPECT_TRUE(model->isSwapped());
    EXPECT_FALSE(model->arePanesSwapped());
    EXPECT_EQ(model->fileURL(DiffPane::left), path("a.txt"));
    editor.type(*model, DiffPane::left, { "a typed" });
    EXPECT_TRUE(model->isOriginalLeftDirty());
    ASSERT_TRUE(model->save(DiffPane::left));
    EXPECT_EQ(read("a.txt"), "a typed\n");
    EXPECT_EQ(read("b.txt"), "b\n");
    EXPECT_FALSE(model->isOriginalLeftDirty());
    EXPECT_TRUE(model->isOriginalRightDirty());

    // Applied: the left pane shows b.txt with its edits, the right pane a.txt as saved.
    ASSERT_TRUE(settle(*model));
    EXPECT_TRUE(model->arePanesSwapped());
    EXPECT_EQ(model->leftDocument()->text, "b typed\n");
    EXPECT_EQ(model->rightDocument()->text, "a typed\n");
    std::swap(editor.left, editor.right); // what the panes now hold
    ASSERT_TRUE(model->save(DiffPane::left));
    EXPECT_EQ(read("b.txt"), "b typed\n");
    EXPECT_EQ(read("a.txt"), "a typed\n");
    ASSERT_TRUE(settle(*model));
}

TEST_F(FileDiffViewModelEditing, AWriteThatFailsLosesNeitherTheFileNorTheEditsAndSaysWhy)
{
    ModelLog log;
    const QByteArray original = "one\ntwo\n";
    auto model = makeModel(write("left.txt", original), write("right.txt", "one\n"));
    ASSERT_TRUE(loadAndWait(*model));
    QStringList messages;
    QObject::connect(model.get(), &FileDiffViewModel::editFailed,
        [&](DiffPane, const QString& message) { messages.append(message); });
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "one", "two", QString(100, 'x') });
    const int loadsBefore = loadsStarted;

    // A file-size limit stands in for a full disk or a quota: the write stops after 10 bytes.
    {
        FileSizeLimit limit(10);
        EXPECT_FALSE(model->save(DiffPane::left));
        EXPECT_FALSE(model->saveCopy(DiffPane::left, path("copy.txt")));
    }
    EXPECT_EQ(read("left.txt"), original);
    EXPECT_FALSE(QFileInfo::exists(path("copy.txt")));
    EXPECT_EQ(QDir(workspace->path()).entryList(QDir::Files | QDir::Hidden), (QStringList { "left.txt", "right.txt" }));
    // The side stays dirty with its edits, and nothing reloads the file over the pane.
    EXPECT_TRUE(model->isOriginalLeftDirty());
    EXPECT_EQ(model->pendingLeftData(), "one\ntwo\n" + QByteArray(100, 'x') + "\n");
    EXPECT_EQ(loadsStarted, loadsBefore);
    EXPECT_FALSE(log.contains("Saved left.txt"));
    EXPECT_TRUE(log.contains("Saving left.txt failed: File too large"));
    EXPECT_TRUE(log.contains("Saving a copy to copy.txt failed: File too large"));
    EXPECT_EQ(messages,
        (QStringList { "\u201Cleft.txt\u201D couldn\u2019t be saved: File too large",
            "The copy \u201Ccopy.txt\u201D couldn\u2019t be saved: File too large" }));

    // Once there is room again the same edits are saved.
    ASSERT_TRUE(model->save(DiffPane::left));
    EXPECT_EQ(read("left.txt"), "one\ntwo\n" + QByteArray(100, 'x') + "\n");
    ASSERT_TRUE(settle(*model));
}

TEST_F(FileDiffViewModelEditing, TheRightPaneWhileSwappedSavesTheOriginalLeftFile)
{
    const QString left = write("a.txt", "a\n");
    const QString right = write("b.txt", "b\n");
    auto model = makeModel(left, right);
    ASSERT_TRUE(loadAndWait(*model));
    model->swapSides();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->fileURL(DiffPane::right), left);

    model->handleExternalChange({ QUrl::fromLocalFile(left) }); // clean: reloads
    ASSERT_TRUE(settle(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::right, { "A" });
    EXPECT_TRUE(model->isOriginalLeftDirty());
    EXPECT_FALSE(model->isOriginalRightDirty());
    model->handleExternalChange({ QUrl::fromLocalFile(left) }); // dirty: flags only
    EXPECT_TRUE(model->rightEditState().changedOnDisk);

    // The flag is the original left file's: saving over it takes the user's choice.
    EXPECT_FALSE(model->save(DiffPane::right));
    EXPECT_EQ(read("a.txt"), "a\n");
    ASSERT_TRUE(model->save(DiffPane::right, ChangedFileSave::replace));
    EXPECT_EQ(read("a.txt"), "A\n");
    EXPECT_EQ(read("b.txt"), "b\n");
    EXPECT_FALSE(model->isOriginalLeftDirty() || model->leftChangedOnDisk());
}

TEST_F(FileDiffViewModelEditing, TheSaveCommandPicksTheOnlyDirtyPaneThenTheFocusedOneThenBoth)
{
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    ASSERT_TRUE(loadAndWait(*model));
    FakeEditor editor;
    editor.attach(*model);

    // Nothing dirty: nothing to do, and that is a success.
    EXPECT_TRUE(model->saveDirtyPanes());

    editor.type(*model, DiffPane::left, { "A" });
    editor.type(*model, DiffPane::right, { "B" });
    model->focusedPane = DiffPane::right;
    EXPECT_TRUE(model->saveDirtyPanes());
    EXPECT_EQ(read("b.txt"), "B\n");
    EXPECT_EQ(read("a.txt"), "a\n");
    EXPECT_TRUE(model->isOriginalLeftDirty());
    EXPECT_FALSE(model->isOriginalRightDirty());
    ASSERT_TRUE(settle(*model));

    // Both dirty, no focus; the left write is refused, the right one still happens.
    editor.type(*model, DiffPane::right, { "BB" });
    model->focusedPane.reset();
    QFile::setPermissions(path("a.txt"), QFile::ReadOwner);
    QList<DiffPane> failed;
    QObject::connect(
        model.get(), &FileDiffViewModel::editFailed, [&](DiffPane pane, const QString&) { failed.append(pane); });
    ModelLog log;
    EXPECT_FALSE(model->saveDirtyPanes());
    EXPECT_EQ(read("a.txt"), "a\n");
    EXPECT_EQ(read("b.txt"), "BB\n");
    EXPECT_EQ(failed, QList<DiffPane> { DiffPane::left });
    EXPECT_TRUE(log.contains("Refusing to save a.txt: no longer editable"));
    EXPECT_TRUE(model->isOriginalLeftDirty());
    EXPECT_EQ(model->pendingLeftData(), QByteArray("A\n"));
    EXPECT_FALSE(model->isOriginalRightDirty());
    QFile::setPermissions(path("a.txt"), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(FileDiffViewModelEditing, SidesThatMayNotBeEditedIgnoreTypingAndRefuseSaving)
{
    tavlon::testing::TempFolder temporary;
    struct Case {
        const char* name;
        QString left;
        SideOrigins origins;
        EditableFile::Refusal refusal;
    };
    const Case cases[] = {
        { "temporary folder", temporary.write("a.txt", "a\n"), SideOrigins::userNamed(),
            EditableFile::Refusal::of(EditableFile::Refusal::Kind::throwawayLocation) },
        { "git's copy", write("copy.txt", "a\n"), { SideOrigin::materialized, SideOrigin::userNamed },
            EditableFile::Refusal::byOrigin(SideOrigin::materialized) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel(c.left, write("b.txt", "b\n"), c.origins);
        EXPECT_FALSE(model->leftEditState().isEditable); // not loaded yet: no refusal either
        EXPECT_FALSE(model->leftEditState().refusal);
        ASSERT_TRUE(loadAndWait(*model));
        EXPECT_EQ(model->leftEditState(), (FileDiffViewModel::PaneEditState { false, c.refusal, false, false }));
        EXPECT_TRUE(model->rightEditState().isEditable);
        EXPECT_EQ(model->paneToSave(), DiffPane::right);

        FakeEditor editor;
        editor.attach(*model);
        editor.type(*model, DiffPane::left, { "edited" });
        EXPECT_FALSE(model->isOriginalLeftDirty());
        EXPECT_FALSE(model->editedSinceLastCompare());
        EXPECT_FALSE(model->save(DiffPane::left));
        EXPECT_FALSE(model->canApplyChange(DiffPane::left));
    }
}

TEST_F(FileDiffViewModelEditing, PaneToSavePrefersAnEditableFocusedPane)
{
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    EXPECT_FALSE(model->paneToSave()); // nothing is editable before the load
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_FALSE(model->paneToSave());
    model->focusedPane = DiffPane::left;
    EXPECT_EQ(model->paneToSave(), DiffPane::left);
}

TEST_F(FileDiffViewModelEditing, CopiesTakeTheEditedOrTheOnDiskBytesAndChangeNothingElse)
{
    ModelLog log;
    const QByteArray original = bom + "one\r\ntwo\r\n";
    auto model = makeModel(write("a.txt", original), write("b.txt", "b\n"));
    ASSERT_TRUE(loadAndWait(*model));

    ASSERT_TRUE(model->saveCopy(DiffPane::left, path("clean copy.txt")));
    EXPECT_EQ(read("clean copy.txt"), original);
    EXPECT_TRUE(log.contains(QStringLiteral("Wrote clean copy.txt (%1 bytes)").arg(original.size())));

    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "one", "TWO" });
    ASSERT_TRUE(model->saveCopy(DiffPane::left, path("edited.txt")));
    EXPECT_EQ(read("edited.txt"), bom + "one\r\nTWO\r\n");
    EXPECT_EQ(read("a.txt"), original);
    EXPECT_TRUE(model->isOriginalLeftDirty());

    // The destination's folder cannot be written: logged, refused.
    EXPECT_FALSE(model->saveCopy(DiffPane::left, path("a.txt/inside.txt")));
    EXPECT_TRUE(log.contains("Saving a copy to inside.txt failed: "));
    // A source that is gone and has no edits gives nothing to copy.
    QFile::remove(path("b.txt"));
    EXPECT_FALSE(model->saveCopy(DiffPane::right, path("gone.txt")));
    EXPECT_FALSE(QFile::exists(path("gone.txt")));
}

TEST_F(FileDiffViewModelEditing, WritingKeepsPermissionsAndWritesThroughSymbolicLinks)
{
    const QString target = write("real.txt", "old\n");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ASSERT_TRUE(QFile::link(target, path("link.txt")));

    ASSERT_TRUE(writeUserFileAtomically(path("link.txt"), "new\n"));
    EXPECT_TRUE(QFileInfo(path("link.txt")).isSymLink());
    EXPECT_EQ(read("real.txt"), "new\n");
    const QFileDevice::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(target) & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Nothing is left behind beside it, and a user's "<name>.tmp" file is never touched.
    write("new.txt.tmp", "mine\n");
    ASSERT_TRUE(writeUserFileAtomically(path("new.txt"), "x"));
    EXPECT_EQ(read("new.txt.tmp"), "mine\n");
    EXPECT_EQ(QDir(workspace->path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(FileDiffViewModelEditing, SuggestedCopyNamesFollowThePanePosition)
{
    auto scratch = makeModel(writeScratch("left.txt", "a\n"), writeScratch("right.txt", "b\n"));
    EXPECT_EQ(scratch->suggestedCopyName(DiffPane::right), "Right.txt");
    EXPECT_EQ(scratch->suggestedCopyName(DiffPane::left), "Left.txt");
    scratch->swapSides();
    EXPECT_EQ(scratch->suggestedCopyName(DiffPane::right), "Right.txt");

    auto labelled = makeModel(
        writeScratch("left.txt", "a\n"), write("plain.txt", "b\n"), {}, ComparisonLabels::make("Mine", "Theirs"));
    EXPECT_EQ(labelled->suggestedCopyName(DiffPane::left), "Mine.txt");
    EXPECT_EQ(labelled->suggestedCopyName(DiffPane::right), "plain.txt");
}

TEST_F(FileDiffViewModelEditing, RevertingLetsThePaneRestoreItsTextOrReadsTheFileAgain)
{
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    ASSERT_TRUE(loadAndWait(*model));
    FakeEditor editor;
    editor.attach(*model);

    model->revert(DiffPane::left); // clean: nothing
    EXPECT_TRUE(editor.reverted.isEmpty());

    editor.type(*model, DiffPane::left, { "A" });
    loadsStarted = 0;
    model->revert(DiffPane::left);
    EXPECT_EQ(editor.reverted, QList<DiffPane> { DiffPane::left });
    EXPECT_FALSE(model->isOriginalLeftDirty());
    EXPECT_EQ(loadsStarted, 0);

    // The pane declines: the side must not count as clean while the pane shows the edits, so
    // the file is read again and the pane gets its text.
    editor.type(*model, DiffPane::left, { "A" });
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->leftDocument()->text, "A\n");
    editor.acceptsRevert = false;
    model->revert(DiffPane::left);
    EXPECT_FALSE(model->isOriginalLeftDirty());
    EXPECT_FALSE(model->pendingLeftData());
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->leftDocument()->text, "a\n");

    // A side that changed on disk is read again without asking the pane.
    editor.acceptsRevert = true;
    editor.reverted.clear();
    editor.type(*model, DiffPane::left, { "A" });
    write("a.txt", "outside\n");
    model->handleExternalChange({ QUrl::fromLocalFile(path("a.txt")) });
    model->revert(DiffPane::left);
    EXPECT_TRUE(editor.reverted.isEmpty());
    EXPECT_FALSE(model->leftChangedOnDisk());
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->leftDocument()->text, "outside\n");
}

TEST_F(FileDiffViewModelEditing, APastedImageReplacesTheScratchPaneWithAnImageComparison)
{
    std::unique_ptr<QSettings> defaults = UserDefaults::open(path("defaults.json"));
    SessionStore store(std::make_shared<RecentComparisons>(*defaults), HistoryStore(path("History")));
    const QString left = writeScratch("left.txt", "a\n");
    const QString right = write("plain.txt", "b\n");
    const QUuid shown = store.present(ComparisonRequest::fileDiff(left, right));
    ComparisonSession session = *store.activeSession();

    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QMimeData pasted;
    pasted.setImageData(image);

    FileDiffViewModel model(session, settings);
    ASSERT_TRUE(loadAndWait(model));
    EXPECT_FALSE(model.pasteImage(&pasted, DiffPane::right)); // not a scratch file
    EXPECT_EQ(store.activeSessionID(), shown);

    // An image that cannot be written (a full disk) is reported, and the comparison stays.
    QStringList messages;
    QObject::connect(&model, &FileDiffViewModel::editFailed,
        [&](DiffPane, const QString& message) { messages.append(message); });
    {
        FileSizeLimit limit(10);
        EXPECT_TRUE(model.pasteImage(&pasted, DiffPane::left));
    }
    EXPECT_EQ(messages, QStringList { "The pasted image couldn\u2019t be saved: Could not write "
                            + QFileInfo(left).path() + "/left.png: File too large" });
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(left).path() + "/left.png"));
    EXPECT_EQ(store.activeSessionID(), shown);
    QMimeData text;
    text.setText("words");
    EXPECT_FALSE(model.pasteImage(&text, DiffPane::left));

    ASSERT_TRUE(model.pasteImage(&pasted, DiffPane::left));
    const QString png = QFileInfo(left).path() + "/left.png";
    EXPECT_FALSE(QImage(png).isNull());
    ASSERT_TRUE(store.activeSession());
    EXPECT_EQ(store.activeSession()->request, ComparisonRequest::fileDiff(png, right));
    EXPECT_EQ(store.activeSession()->labels, ComparisonLabels::make("Left"));
}

// --- Applying a change ---

TEST_F(FileDiffViewModelEditing, ApplyingAnAddedBlockTowardTheLeftInsertsItsLinesKeepingEndingsAndMark)
{
    const QByteArray before = bom + "a\r\nb\r\nc\r\n";
    // The right file has no byte-order mark.
    auto model = makeModel(write("a.txt", before), write("b.txt", "a\r\nb\r\nnew 1\r\nnew 2\r\nc\r\n"));
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->changeBlockCount(), 1);
    ASSERT_EQ(model->currentBlockIndex(), 0);
    EXPECT_EQ(model->currentChangeAfterLines(), (DiffHunk::Range { 2, 4 }));
    EXPECT_TRUE(model->canApplyChange(DiffPane::left));

    ASSERT_TRUE(model->applyChange(DiffPane::left));
    EXPECT_EQ(model->pendingLeftData(), bom + "a\r\nb\r\nnew 1\r\nnew 2\r\nc\r\n");
    EXPECT_TRUE(model->isOriginalLeftDirty());
    EXPECT_FALSE(model->isOriginalRightDirty());
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->changeBlockCount(), 0);
    EXPECT_EQ(read("a.txt"), before); // nothing is written until saved
    EXPECT_FALSE(model->canApplyChange(DiffPane::left)); // no current change
    EXPECT_FALSE(model->currentChangeAfterLines());

    // The pending bytes carry the change through the next comparison and into the save.
    FakeEditor editor;
    editor.attach(*model);
    editor.left = { "a", "b", "new 1", "new 2", "c" };
    ASSERT_TRUE(model->save(DiffPane::left));
    EXPECT_EQ(read("a.txt"), bom + "a\r\nb\r\nnew 1\r\nnew 2\r\nc\r\n");
}

TEST_F(FileDiffViewModelEditing, ApplyingReplacesExactlyTheTargetRangeInEitherDirection)
{
    struct Case {
        const char* name;
        QByteArray left;
        QByteArray right;
        DiffPane toward;
        QByteArray expected; // the target's pending bytes
    };
    const Case cases[] = {
        { "added, toward the right: deleted", "a\nc\n", "a\nb\nc\n", DiffPane::right, "a\nc\n" },
        { "removed, toward the right: inserted again", "a\nb\nc\n", "a\nc\n", DiffPane::right, "a\nb\nc\n" },
        { "removed, toward the left: deleted", "a\nb\nc\n", "a\nc\n", DiffPane::left, "a\nc\n" },
        { "changed, toward the left", "a\nx1\nx2\nc\n", "a\ny1\ny2\nc\n", DiffPane::left, "a\ny1\ny2\nc\n" },
        { "changed, toward the right", "a\nx1\nx2\nc\n", "a\ny1\ny2\nc\n", DiffPane::right, "a\nx1\nx2\nc\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel(write("a.txt", c.left), write("b.txt", c.right));
        ASSERT_TRUE(loadAndWait(*model));
        ASSERT_TRUE(model->applyChange(c.toward));
        EXPECT_EQ(c.toward == DiffPane::left ? model->pendingLeftData() : model->pendingRightData(), c.expected);
        EXPECT_TRUE(model->isDirty(c.toward));
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->changeBlockCount(), 0);
    }
}

TEST_F(FileDiffViewModelEditing, ApplyingIsRefusedAfterTypingAndFollowsTheSwap)
{
    auto model = makeModel(write("a.txt", "a\nb\nc\nd\ne\nf\n"), write("b.txt", "a\nB\nc\nd\nE\nf\n"));
    ASSERT_TRUE(loadAndWait(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::right, { "a", "B", "c", "d", "E", "f", "typed" });
    EXPECT_FALSE(model->canApplyChange(DiffPane::left));
    EXPECT_FALSE(model->applyChange(DiffPane::left));
    EXPECT_FALSE(model->isOriginalLeftDirty());

    // Revert and exchange the sides: the left pane now shows the original right file.
    model->revert(DiffPane::right);
    model->swapSides();
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->changeBlockCount(), 2);
    model->selectBlock(1, false);
    ASSERT_TRUE(model->applyChange(DiffPane::left));
    EXPECT_TRUE(model->isOriginalRightDirty());
    EXPECT_FALSE(model->isOriginalLeftDirty());
    EXPECT_EQ(model->pendingRightData(), "a\nB\nc\nd\ne\nf\n");
    ASSERT_TRUE(settle(*model));
    // The block that followed moves up; as the last one went, the new last one is current.
    EXPECT_EQ(model->changeBlockCount(), 1);
    EXPECT_EQ(model->currentBlockIndex(), 0);
}

TEST_F(FileDiffViewModelEditing, ACharacterTheTargetCannotHoldRefusesTheApply)
{
    auto model = makeModel(write("a.txt", "caf\xE9\n"), write("b.txt", "caf\xC3\xA9 \xE2\x82\xAC\n"));
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->leftFile()->encoding, TextEncoding::latin1);
    EXPECT_FALSE(model->applyChange(DiffPane::left));
    EXPECT_FALSE(model->isOriginalLeftDirty());
    EXPECT_FALSE(model->pendingLeftData());
    EXPECT_TRUE(model->editError(DiffPane::left));
    EXPECT_TRUE(model->applyChange(DiffPane::right));
}

TEST_F(FileDiffViewModelEditing, AFinalEmptyLineReadBackFromThePaneSurvivesTheSave)
{
    // The pane shows every row followed by a line feed; reading it back must keep the last,
    // empty line of "x\n\n" so that saving does not drop it.
    auto model = makeModel(write("a.txt", "x\n\n"), write("b.txt", "y\n"));
    ASSERT_TRUE(loadAndWait(*model));
    PaneDocument shown = *model->leftDocument();
    ASSERT_TRUE(shown.text.endsWith("x\n\n"));
    shown.text.replace("x", "X");
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, PaneEditing::editedLines(shown, {}));
    ASSERT_TRUE(model->save(DiffPane::left));
    EXPECT_EQ(read("a.txt"), "X\n\n");
}

// While a side holds edits its file on disk keeps its encoding, whatever the edited text looks
// like: a Latin-1 file whose accented letters were all deleted, or UTF-16 without a byte-order
// mark that became ASCII, is compared, shown and saved as that file still, not as the form its
// edited bytes alone would suggest (UTF-8, or binary content for ASCII as UTF-16).
TEST_F(FileDiffViewModelEditing, EditedTextKeepsItsFilesEncodingAcrossComparisons)
{
    const auto utf16LE = [](std::u16string_view text) {
        QByteArray out;
        for (const char16_t unit : text) {
            out.append(char(unit & 0xFF));
            out.append(char(unit >> 8));
        }
        return out;
    };
    struct Case {
        const char* name;
        QByteArray original;
        TextEncoding encoding;
        QStringList plain; // an edit that leaves only ASCII
        QStringList accented; // then the accents typed back, and more
        QByteArray expected;
    };
    const Case cases[] = {
        { "Latin-1", "caf\xE9\nend\n", TextEncoding::latin1, { "cafe", "end" }, { "caf\u00E9!", "end" },
            "caf\xE9!\nend\n" },
        { "Latin-1, a start that reads as a UTF-16 mark", "\xE9t\xE9\n", TextEncoding::latin1, { "ete" },
            { "\u00FF\u00FE\u00E9t\u00E9" }, "\xFF\xFE\xE9t\xE9\n" },
        { "UTF-16 LE without a mark", utf16LE(u"gr\u00FC\u00DFe\n"), TextEncoding::utf16LE, { "grusse" },
            { "gr\u00FC\u00DFe!" }, utf16LE(u"gr\u00FC\u00DFe!\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel(write("left.txt", c.original), write("right.txt", "other\n"));
        ASSERT_TRUE(loadAndWait(*model));
        ASSERT_EQ(model->leftFile()->encoding, c.encoding);

        FakeEditor editor;
        editor.attach(*model);
        editor.type(*model, DiffPane::left, c.plain);
        // Compared again with the edits: still a text of the file's encoding.
        ASSERT_TRUE(loadAndWait(*model));
        ASSERT_EQ(model->state(), State::ready());
        ASSERT_TRUE(model->leftFile());
        EXPECT_EQ(model->leftFile()->encoding, c.encoding);
        EXPECT_FALSE(model->leftFile()->hadBOM);

        editor.type(*model, DiffPane::left, c.accented);
        ASSERT_TRUE(loadAndWait(*model));
        ASSERT_TRUE(model->save(DiffPane::left));
        EXPECT_EQ(read("left.txt"), c.expected);
        ASSERT_TRUE(settle(*model));
    }
}
