// A save of a hard-linked file that crashed half-way, met again by the user: opening the file in a
// comparison window tells where its old text is, and nothing removes that copy.

#include "AppWindowFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

#include <signal.h>
#include <unistd.h>

#include "Support/AtomicFile.h"
#include "TestLocations.h"

namespace tavlon::testing {
namespace {

class InterruptedSave : public AppWindowTest {
protected:
    // A save of `path` in another process that dies (SIGXFSZ, a write past its file-size limit)
    // half-way through writing 64 KB into the file.
    void crashWhileSaving(const QString& path)
    {
        ChildRun save;
        save.program = QStringLiteral(TAVLON_TEST_PROBE_EXECUTABLE);
        save.arguments = { QStringLiteral("save"), path, QString::number(64 * 1024), QStringLiteral("n") };
        save.fileSizeLimit = 32 * 1024;
        const ChildEnd end = runChild(save);
        ASSERT_EQ(end.signal, SIGXFSZ) << end.output.toStdString();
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
};

TEST_F(InterruptedSave, OpeningTheFileSaysWhereItsOldTextIsAndKeepsIt)
{
    showWindow();
    QByteArray text;
    for (int line = 1; line <= 200; ++line)
        text += "line " + QByteArray::number(line) + " of the notes\n";
    const QString notes = write(QStringLiteral("notes.txt"), text);
    ASSERT_EQ(::link(QFile::encodeName(notes).constData(),
                  QFile::encodeName(workspace->filePath(QStringLiteral("notes link.txt"))).constData()),
        0);
    const QString other = write(QStringLiteral("other.txt"), text);
    crashWhileSaving(notes);
    const QStringList backups = interruptedSaveBackups(notes);
    ASSERT_EQ(backups.size(), 1);
    ASSERT_EQ(read(backups[0]), text);

    FileDiffView* view = open(notes, other);
    ASSERT_TRUE(view);
    QMessageBox* message = shownMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(),
        QStringLiteral("A save of \u201Cnotes.txt\u201D was interrupted before it finished. The text the file had "
                       "before that save is kept in \u201C%1\u201D.")
            .arg(backups[0]));
    ASSERT_EQ(message->buttons().size(), 1);
    EXPECT_EQ(message->buttons()[0]->text(), QStringLiteral("OK"));
    message->buttons()[0]->click();
    EXPECT_TRUE(waitUntil([&] { return !message->isVisible(); }));

    // Saving the file again, as the user repairs it, leaves the copy where it is and does not
    // report it a second time.
    DiffTextView* left = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        left = pane(QStringLiteral("tavlon.diff.leftPane"));
        return left && left->isEditable();
    }));
    QTest::keyClicks(left, "x");
    ASSERT_TRUE(waitUntil([&] { return view->model().isDirty(DiffPane::left); }));
    ASSERT_TRUE(view->model().save(DiffPane::left));
    EXPECT_TRUE(read(notes).startsWith("x"));
    EXPECT_EQ(read(workspace->filePath(QStringLiteral("notes link.txt"))), read(notes)) << "still one file";
    EXPECT_EQ(interruptedSaveBackups(notes), backups);
    EXPECT_EQ(read(backups[0]), text);
    QCoreApplication::processEvents();
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        EXPECT_FALSE(box->isVisible()) << box->text().toStdString();
}

} // namespace
} // namespace tavlon::testing
