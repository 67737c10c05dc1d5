// Closing a comparison's tab lets go of everything the comparison held: nothing keeps its model or
// the documents its panes showed once the window's model cache has pruned it, whatever the layout.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "AppWindowFixture.h"
#include "Settings/DiffSettings.h"

namespace tavlon {
namespace {

using testing::AppWindowTest;
using testing::waitUntil;

class ClosingATab : public AppWindowTest {
protected:
    void press(Qt::Key key)
    {
        QTest::keyClick(window.get(), key, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
};

TEST_F(ClosingATab, NothingKeepsTheClosedComparisonsModelOrDocuments)
{
    // Long lines, so that wrapping measures rows in the background too.
    QByteArray left;
    QByteArray right;
    for (int i = 0; i < 400; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + ' ' + QByteArray(150, 'x') + '\n';
        left += line;
        right += i % 40 == 7 ? "changed " + line : line;
    }
    showWindow();
    const QString leftPath = write(QStringLiteral("left.txt"), left);
    const QString rightPath = write(QStringLiteral("right.txt"), right);

    for (const DiffViewMode mode : { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        fixture.settings.setViewMode(mode);
        const FileDiffView* view = open(leftPath, rightPath);
        ASSERT_TRUE(view);
        // The view goes when another tab is shown.
        const ComparisonSession session = view->model().session();
        const std::weak_ptr<CachedFileModel> model = registry.models().fileModel(session, fixture.settings);
        QList<std::weak_ptr<const PaneDocument>> documents;
        for (const char* name : { "tavlon.diff.leftPane", "tavlon.diff.rightPane", "tavlon.diff.unifiedPane" }) {
            if (DiffTextView* shown = pane(QLatin1String(name)))
                documents.append(shown->document());
        }
        ASSERT_EQ(documents.size(), mode == DiffViewMode::unified ? 1 : 2);

        // A blank tab keeps the window open; back to the pair's tab and close it.
        if (store->tabs().size() == 1)
            press(Qt::Key_T);
        press(Qt::Key_1);
        // Showing the tab again makes a new view of the same model.
        ASSERT_TRUE(shownView());
        ASSERT_EQ(shownView()->model().session().id, session.id);
        press(Qt::Key_W);
        ASSERT_EQ(store->tabs().size(), 1);

        EXPECT_TRUE(waitUntil([&] {
            return model.expired()
                && std::all_of(documents.cbegin(), documents.cend(), [](const auto& document) { return document.expired(); });
        }));
    }
}

} // namespace
} // namespace tavlon
