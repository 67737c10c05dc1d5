// The review of a patch in the review window, offscreen, as `tavlon --patch` opens it: the review
// is there at once and says how far the patch was read, then lists the patch's files; a text
// without a diff says so. Patches come from real git.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QProgressBar>

#include "../Windows/FakeAlertPresenter.h"
#include "Comparison/FileDiffViewModel.h"
#include "Review/PatchReadings.h"
#include "Review/PatchReview.h"
#include "ReviewTestSupport.h"
#include "ReviewWindow/ChangedFileSidebar.h"
#include "ReviewWindow/GitReviewView.h"
#include "ReviewWindow/ReviewPlaceholder.h"
#include "ReviewWindow/ReviewRowModel.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::FakeAlertPresenter;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;

namespace {

// One patch review in a window: started as the application starts it, its review opened at once.
struct PatchWindow : ReviewFixture {
    FakeAlertPresenter alerts;
    std::unique_ptr<GitReviewView> view;
    QString manifest;

    void open(const QString& patchPath)
    {
        manifest = PatchReadings::shared().start(patchPath, QStringLiteral("change.patch"), QUuid::createUuid(),
            folder.filePath(QStringLiteral("PatchReviews")));
        ReviewFixture::open(ComparisonRequest::pairsReview(manifest));
        view = std::make_unique<GitReviewView>(*model, settings, GitReviewView::Options { &alerts, nullptr });
        view->resize(1000, 650);
        view->show();
    }
    ~PatchWindow() { view.reset(); }

    QWidget* loading() const { return view->findChild<QWidget*>(QStringLiteral("tavlon.review.loading")); }
    QString loadingText() const
    {
        return view->findChild<QLabel*>(QStringLiteral("tavlon.review.loadingText"))->text();
    }
    QStringList listedNames() const
    {
        QStringList names;
        ReviewRowModel* rows = view->fileSidebar()->rowModel();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            if (rows->rowAt(index)->change)
                names.append(index.data(Qt::DisplayRole).toString());
        }
        return names;
    }
    bool listed() const
    {
        return waitUntil([this] {
            return model->state().kind == GitReviewViewModel::State::Kind::ready
                && view->fileSidebar()->rowModel()->rowCount() > 0;
        });
    }
};

} // namespace

TEST(PatchReviewWindow, APatchShowsHowFarItIsReadThenItsFilesThenAFile)
{
    GitRepository repository;
    repository.write(QStringLiteral("d\u00FCr/with space.txt"), "one\ntwo\nthree\n");
    repository.write(QStringLiteral("gone.txt"), "gone\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("d\u00FCr/with space.txt"), "one\nTWO\nthree\n");
    repository.write(QStringLiteral("added \u00E9.txt"), "new\n");
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("gone.txt") });
    repository.git({ QStringLiteral("add"), QStringLiteral("-A") });
    TempFolder patches;
    const QString first = patches.write(QStringLiteral("first.diff"), repository.git({ "diff", "--cached" }));
    const QString second
        = patches.write(QStringLiteral("second.diff"), repository.git({ "diff", "--cached", "--", "gone.txt" }));

    PatchWindow window;
    window.open(first);
    // Until the end of the reading reaches the window, the review says how far the patch was read.
    ASSERT_TRUE(window.loading()->isVisible());
    EXPECT_TRUE(window.loadingText().startsWith(QStringLiteral("Reading the patch\u2026 ")))
        << window.loadingText().toStdString();
    EXPECT_EQ(window.view->findChild<QProgressBar*>(QStringLiteral("tavlon.review.loadingProgress"))->maximum(), 100);

    // A second patch opened meanwhile is read beside it.
    PatchWindow other;
    other.open(second);

    ASSERT_TRUE(window.listed());
    EXPECT_FALSE(window.loading()->isVisible());
    QStringList names = window.listedNames();
    names.sort();
    EXPECT_EQ(names,
        (QStringList {
            QStringLiteral("added \u00E9.txt"), QStringLiteral("gone.txt"), QStringLiteral("with space.txt") }));
    ASSERT_TRUE(other.listed());
    EXPECT_EQ(other.listedNames(), QStringList { QStringLiteral("gone.txt") });

    // The file picked in the list shows its two sides as the patch has them.
    const auto changed = std::find_if(window.model->changes().begin(), window.model->changes().end(),
        [](const GitFileChange& change) { return change.path == QStringLiteral("with space.txt"); });
    ASSERT_NE(changed, window.model->changes().end());
    const QModelIndex index = window.view->fileSidebar()->rowModel()->indexOf(changed->id());
    QListView* list = window.view->fileSidebar()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    ASSERT_TRUE(waitUntil([&] { return window.model->selectedID() == changed->id(); }));
    QFile after(changed->rightURL);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("one\nTWO\nthree\n"));
}

TEST(PatchReviewWindow, ATextWithoutADiffSaysSoInItsReview)
{
    TempFolder patches;
    const QString path = patches.write(QStringLiteral("notes.txt"), "Just some notes,\nno diff in them.\n");
    PatchWindow window;
    window.open(path);
    ASSERT_TRUE(waitUntil([&] { return window.model->state().kind == GitReviewViewModel::State::Kind::failed; }));
    auto* placeholder = window.view->findChild<ReviewPlaceholder*>(QStringLiteral("tavlon.review.placeholder"));
    ASSERT_TRUE(waitUntil([&] { return placeholder->isVisible(); }));
    EXPECT_EQ(placeholder->message(), QStringLiteral("That input doesn't contain a unified diff Tavlon can read."));
    // Nothing was left of it, and asking again says the same.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(window.manifest).path()));
    window.model->forceRescan();
    ASSERT_TRUE(waitUntil([&] { return !window.model->isScanning(); }));
    EXPECT_EQ(
        window.model->state().message, QStringLiteral("That input doesn't contain a unified diff Tavlon can read."));
}

// A patch review left open past a week keeps its files when the next patch's review sweeps the old
// ones; once its window closes, the next sweep takes it.
TEST(PatchReviewWindow, AnOpenReviewIsNeverSweptAwayUnderItsWindow)
{
    TempFolder patches;
    const QString patch = patches.write(QStringLiteral("one.diff"),
        "--- a/x.txt\n+++ b/x.txt\n@@ -1 +1 @@\n-old\n+new\n");
    PatchWindow window;
    window.open(patch);
    ASSERT_TRUE(window.listed());
    const QString root = window.folder.filePath(QStringLiteral("PatchReviews"));
    const QString review = QFileInfo(window.manifest).absolutePath();

    PatchReview::sweep(root, QDateTime::currentDateTimeUtc().addDays(8));
    EXPECT_TRUE(QFileInfo::exists(window.manifest));
    EXPECT_TRUE(QFileInfo::exists(review + QStringLiteral("/after/x.txt")));

    window.view.reset();
    window.close();
    PatchReview::sweep(root, QDateTime::currentDateTimeUtc().addDays(8));
    EXPECT_FALSE(QFileInfo::exists(review));
}
