// The merge in a real comparison window with the application's menus, used from the keyboard as a
// daily user does: a save that fails, and the placeholders at the window's smallest size.

#include "AppWindowFixture.h"

#include "App/MergeComparisons.h"
#include "Comparison/SymbolIcon.h"
#include "LogCapture.h"
#include "Merge/MergeBottomBar.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergePlaceholderView.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Panes/DiffPaneView.h"
#include "RowModel/PaneDocument.h"
#include "Support/RawValueEnum.h"

#include "../Windows/FakeAlertPresenter.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>

namespace tavlon::testing {
namespace {

class MergeWindowUse : public AppWindowTest {
protected:
    void SetUp() override
    {
        AppWindowTest::SetUp();
        installMerges(registry.models(), views);
        TavlonCommands::Hooks hooks;
        hooks.mergeActions = [](QWidget* front) { return MergeCommands::actionsIn(front); };
        showWindow(std::move(hooks));
    }

    // Opens a merge of the three texts into "out.txt" (holding `output` when given) and waits until
    // the merge shows in the window.
    MergeView* openMerge(const QByteArray& base, const QByteArray& local, const QByteArray& remote,
        const std::optional<QByteArray>& output = std::nullopt)
    {
        outputPath = workspace->filePath(QStringLiteral("out.txt"));
        if (output)
            write(QStringLiteral("out.txt"), *output);
        store->open(ComparisonRequest::merge(write(QStringLiteral("base.txt"), base),
                        write(QStringLiteral("local.txt"), local), write(QStringLiteral("remote.txt"), remote),
                        outputPath, QUuid()),
            {}, false);
        MergeView* shown = nullptr;
        const bool settled = waitUntil(
            [&] {
                shown = nullptr;
                for (MergeView* view : window->findChildren<MergeView*>()) {
                    if (view->isVisible())
                        shown = view;
                }
                return shown && shown->model().state().kind() != ComparisonState::Kind::loading;
            },
            20000);
        EXPECT_TRUE(settled);
        if (shown) {
            shown->setAlertPresenter(&alerts);
            if (shown->model().isReady())
                EXPECT_TRUE(waitUntil([&] { return shown->editor() && shown->editor()->isVisible(); }));
        }
        return shown;
    }
    // Presses a key in the window as the user does: to whatever has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    QString outputPath;
    FakeAlertPresenter alerts;
};

// A write past the user's file-size limit fails as a full disk does.
TEST_F(MergeWindowUse, AFailedSaveSaysWhyAndLeavesTheOutputAndTheMergeUnsaved)
{
    QByteArray base;
    QByteArray local;
    QByteArray remote;
    for (int line = 0; line < 200; ++line) {
        const QByteArray text = "a line of the base, long enough to make the file large " + QByteArray::number(line) + "\n";
        base += text;
        local += line == 100 ? QByteArray("ours\n") : text;
        remote += line == 100 ? QByteArray("theirs\n") : text;
    }
    MergeView* view = openMerge(base, local, remote, QByteArray("what was there\n"));
    ASSERT_TRUE(view && view->model().isReady());
    MergeViewModel& model = view->model();
    press(Qt::Key_Down, Qt::AltModifier);
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_EQ(model.unresolvedCount(), 0);
    ASSERT_TRUE(model.isDirty());

    {
        const FileSizeLimit limit(4096);
        press(Qt::Key_S, Qt::ControlModifier);
    }
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("\u201Cout.txt\u201D couldn\u2019t be saved: File too large"));
    EXPECT_EQ(alerts.opened.last().buttons, QStringList { QStringLiteral("OK") });
    EXPECT_EQ(read(outputPath), "what was there\n");
    EXPECT_TRUE(model.isDirty());
    EXPECT_FALSE(model.isCleanSaved());
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("tavlon.merge.saveState"))->text(), QStringLiteral("Unsaved changes"));
    alerts.answerOpenDialog(QStringLiteral("OK"));

    // With room again the same keys save.
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(alerts.opened.size(), 1);
    EXPECT_TRUE(model.isCleanSaved());
    EXPECT_TRUE(read(outputPath).contains("ours\n"));
}

// Whether a label shows its whole text: as wide as its widest line and as tall as its wrapped lines
// at its width.
::testing::AssertionResult showsAllOf(const QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 100000),
        int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0), label->text());
    if (needed.width() <= label->width() && needed.height() <= label->height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << label->objectName().toStdString() << " \"" << label->text().toStdString()
                                         << "\" needs " << needed.width() << "x" << needed.height() << ", has "
                                         << label->width() << "x" << label->height();
}

// The rectangle of `widget` in `ancestor`'s coordinates.
QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

TEST_F(MergeWindowUse, EveryPlaceholderShowsItsWholeTextAtTheSmallestWindowSize)
{
    MergeView* view = openMerge(QByteArray("base\0binary", 11), "a\n", "b\n");
    ASSERT_TRUE(view);
    MergeViewModel& model = view->model();
    ASSERT_EQ(model.state().kind(), ComparisonState::Kind::binary);
    window->resize(window->minimumSize());
    ASSERT_TRUE(waitUntil([&] { return window->size() == window->minimumSize(); }));
    auto* placeholder = view->findChild<MergePlaceholderView*>();
    const QList<ComparisonState> states {
        model.state(),
        ComparisonState::tooLarge(536870913, 536870912),
        ComparisonState::failed(QStringLiteral("The merge could not be read because the disk went away while reading "
                                               "it.\nA second line of the reason, long enough to wrap at this width.")),
    };
    for (const ComparisonState& state : states) {
        if (state != model.state())
            model.apply({ state, nullptr });
        QCoreApplication::processEvents();
        ASSERT_TRUE(placeholder->isVisible());
        auto* title = placeholder->findChild<QLabel*>(QStringLiteral("tavlon.merge.placeholderTitle"));
        auto* detail = placeholder->findChild<QLabel*>(QStringLiteral("tavlon.merge.placeholderDetail"));
        SCOPED_TRACE(detail->text().toStdString());
        for (const QLabel* label : { title, detail }) {
            EXPECT_TRUE(showsAllOf(label));
            EXPECT_TRUE(placeholder->rect().contains(rectIn(label, placeholder))) << label->objectName().toStdString();
        }
        // The placeholder itself lies wholly inside the window.
        EXPECT_TRUE(window->rect().contains(rectIn(placeholder, window.get())));
        if (state.kind() == ComparisonState::Kind::tooLarge)
            EXPECT_TRUE(detail->text().endsWith(QStringLiteral(" limit.")));
    }
}

} // namespace
} // namespace tavlon::testing
