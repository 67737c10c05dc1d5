/*
 * Runs the open and save panels and answers each from a callback, then compares the runner's
 * result with what the dialog was given. The answer is set up before the panel runs, because
 * runOpen and runSave return the choice itself and so come back only after the dialog has closed.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <functional>

#include "TestSupport.h"
#include "Chrome/OpenPanels.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

TEST(StandardPanels, APanelForFilesAndFoldersAcceptsAFolder)
{
    TempFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    OpenPanel panel { "Choose Two Files to Compare", "Compare", true, true, true, folder.path() };
    QString title;
    QString prompt;
    answerNextFileDialog([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        prompt = dialog.labelText(QFileDialog::Accept);
        dialog.selectFile(folder.filePath("sub"));
        // QFileDialog makes accept() protected while QDialog has it public, so the call goes
        // through the base and still reaches the file dialog's own override.
        static_cast<QDialog&>(dialog).accept();
    });

    const QStringList chosen = PanelRunner::standard().runOpen(panel);

    EXPECT_EQ(chosen, QStringList { folder.filePath("sub") });
    EXPECT_EQ(title, panel.message);
    EXPECT_EQ(prompt, panel.prompt);
}

TEST(StandardPanels, ACancelledPanelChoosesNothing)
{
    TempFolder folder;
    answerNextFileDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_TRUE(PanelRunner::standard().runOpen({ "Choose", "Choose", true, false, false, folder.path() }).isEmpty());

    // An answer serves one dialog, so the save panel needs its own. Cancelling gives nullopt here,
    // where the open panel gives an empty list.
    answerNextFileDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(PanelRunner::standard().runSave({ "Save the Left Side", std::nullopt, folder.path(), "Left.txt" }),
        std::nullopt);
}

TEST(StandardPanels, ASavePanelOffersTheSuggestedNameInItsFolder)
{
    TempFolder folder;
    answerNextFileDialog([](QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); });
    const std::optional<QString> chosen = PanelRunner::standard().runSave(
        { "Choose where to write the merged result", QStringLiteral("Merge Into"), folder.path(), "local.c" });
    EXPECT_EQ(chosen, folder.filePath("local.c"));
}

} // namespace
