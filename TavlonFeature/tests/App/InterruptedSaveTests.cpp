// A save of a hard-linked file that died half-way (as a crash or kill -9 stops it), met again by the user: opening the file in a
// comparison window tells where its old text is, and nothing removes that copy.

#include "AppWindowFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtCore/QFileInfo>

#include <chrono>

#include <signal.h>
#include <unistd.h>

#include "App/MergeComparisons.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Support/AtomicFile.h"
#include "BuildLocations.h"

namespace tavlon::testing {
namespace {

class InterruptedSave : public AppWindowTest {
protected:
    // A save of 256 KB over `path` in a process of its own that dies once its backup of the old
    // text is on the disk: its file-size limit stops it (SIGXFSZ) as it reaches past 128 KB of the
    // file, as abruptly as a kill -9 would, and at the same step on every machine however fast.
    // Where the file system takes the room for the new bytes before they are written, that is
    // before the first old byte is overwritten; elsewhere the file is left cut off half-way. Either
    // way the old text is whole only in a backup beside the file. Answers the backups found.
    QStringList crashWhileSaving(const QString& path, const QByteArray& oldText)
    {
        constexpr qint64 count = 256 * 1024;
        constexpr qint64 limit = 128 * 1024;
        // The backup of the old text has to fit under the limit for the crash to come while the
        // file itself is written.
        EXPECT_LT(oldText.size(), limit);
        ChildRun save;
        save.program = tavlon::testing::builtProgram("tavlon-test-probe");
        save.arguments = { QStringLiteral("save"), path, QString::number(count), QStringLiteral("n") };
        save.fileSizeLimit = limit;
        const ChildEnd end = runChild(save);
        EXPECT_EQ(end.signal, SIGXFSZ) << end.output.toStdString();
        const QByteArray now = read(path);
        EXPECT_TRUE(now == oldText || (now.startsWith("nnnn") && now.size() < count))
            << "the save stopped before the file was whole: " << now.size() << " bytes";
        const QStringList backups = interruptedSaveBackups(path);
        EXPECT_EQ(backups.size(), 1);
        EXPECT_EQ(read(backups.value(0)), oldText) << "the backup holds the whole old text";
        return backups;
    }
    // The window's visible message box, once one shows.
    QMessageBox* shownMessage() const
    {
        QMessageBox* found = nullptr;
        waitUntil([&] {
            for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
                if (box->isVisible())
                    found = box;
            }
            return found != nullptr;
        });
        return found;
    }
    // After a save of `path` (linked as `link`): still one file, the backup still there with the old
    // text, and nothing told a second time.
    void expectSavedInPlaceKeepingTheBackup(
        const QString& path, const QString& link, const QStringList& backups, const QByteArray& oldText) const
    {
        EXPECT_EQ(read(workspace->filePath(link)), read(path)) << "still one file";
        EXPECT_EQ(interruptedSaveBackups(path), backups);
        EXPECT_EQ(read(backups.value(0)), oldText);
        QCoreApplication::processEvents();
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            EXPECT_FALSE(box->isVisible()) << box->text().toStdString();
    }
    // The window tells where the old text of `name` is, with a single OK, which the user presses.
    void acknowledgeNotice(const QString& name, const QString& backup) const
    {
        QMessageBox* message = shownMessage();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text(),
            QStringLiteral("A save of \u201C%1\u201D was interrupted before it finished. The text the file had "
                           "before that save is kept in \u201C%2\u201D.")
                .arg(name, backup));
        ASSERT_EQ(message->buttons().size(), 1);
        EXPECT_EQ(message->buttons()[0]->text(), QStringLiteral("OK"));
        message->buttons()[0]->click();
        EXPECT_TRUE(waitUntil([&] { return !message->isVisible(); }));
    }
};

TEST_F(InterruptedSave, OpeningTheFileSaysWhereItsOldTextIsAndKeepsIt)
{
    showWindow();
    QByteArray text;
    for (int line = 1; line <= 3000; ++line)
        text += "line " + QByteArray::number(line) + " of the notes\n";
    const QString notes = write(QStringLiteral("notes.txt"), text);
    ASSERT_EQ(::link(QFile::encodeName(notes).constData(),
                  QFile::encodeName(workspace->filePath(QStringLiteral("notes link.txt"))).constData()),
        0);
    const QString other = write(QStringLiteral("other.txt"), text);
    const QStringList backups = crashWhileSaving(notes, text);
    ASSERT_EQ(backups.size(), 1);

    FileDiffView* view = open(notes, other);
    ASSERT_TRUE(view);
    ASSERT_NO_FATAL_FAILURE(acknowledgeNotice(QStringLiteral("notes.txt"), backups[0]));

    // Saving the file again, as the user repairs it, leaves the copy where it is and does not
    // report it a second time.
    DiffTextView* left = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        left = pane(QStringLiteral("tavlon.diff.leftPane"));
        // The notice can come before the comparison has loaded: type into the loaded text.
        return left && left->isEditable() && view->model().state().kind() == FileDiffViewModel::State::Kind::ready;
    }));
    // On two busy CPUs a key sent just after the notice closes can reach the pane before it takes
    // input again; the key is sent until the side holds it.
    QElapsedTimer typed;
    ASSERT_TRUE(waitUntil([&] {
        if (!view->model().isDirty(DiffPane::left) && (!typed.isValid() || typed.elapsed() > 1000)) {
            QTest::keyClicks(left, "x");
            typed.start();
        }
        return view->model().isDirty(DiffPane::left);
    }));
    ASSERT_TRUE(view->model().save(DiffPane::left));
    EXPECT_TRUE(read(notes).startsWith("x"));
    expectSavedInPlaceKeepingTheBackup(notes, QStringLiteral("notes link.txt"), backups, text);
}

// The same for a merge whose output is the file: the merge window tells where the old text is
// when it opens, and its own save leaves the copy and says nothing more.
TEST_F(InterruptedSave, OpeningAMergeIntoTheFileSaysWhereItsOldTextIs)
{
    installMerges(registry.models(), views);
    showWindow();
    QByteArray base;
    QByteArray local;
    QByteArray remote;
    for (int line = 1; line <= 3000; ++line) {
        const QByteArray text = "line " + QByteArray::number(line) + " of the merge\n";
        base += text;
        local += line == 10 ? QByteArray("ours\n") : text;
        remote += line == 2000 ? QByteArray("theirs\n") : text;
    }
    const QString output = write(QStringLiteral("merged out.txt"), base);
    ASSERT_EQ(::link(QFile::encodeName(output).constData(),
                  QFile::encodeName(workspace->filePath(QStringLiteral("out link.txt"))).constData()),
        0);
    const QStringList backups = crashWhileSaving(output, base);
    ASSERT_EQ(backups.size(), 1);

    store->open(ComparisonRequest::merge(write(QStringLiteral("base.txt"), base), write(QStringLiteral("local.txt"), local),
                    write(QStringLiteral("remote.txt"), remote), output, QUuid()),
        {}, false);
    ASSERT_NO_FATAL_FAILURE(acknowledgeNotice(QStringLiteral("merged out.txt"), backups[0]));

    MergeView* view = window->findChild<MergeView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->model().isReady(); }, 20000));
    ASSERT_EQ(view->model().unresolvedCount(), 0);
    ASSERT_TRUE(view->model().save());
    EXPECT_TRUE(read(output).contains("ours\n") && read(output).contains("theirs\n"));
    expectSavedInPlaceKeepingTheBackup(output, QStringLiteral("out link.txt"), backups, base);
}

} // namespace
} // namespace tavlon::testing
