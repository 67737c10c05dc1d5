// Find in a review, offscreen through the review's own window: the bar over every changed file,
// hits revealed in their files, counts in the list, and the Find menu's commands.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "Comparison/FileDiffViewModel.h"
#include "Chrome/MenuActionRecords.h"
#include "Review/ReviewSearchHost.h"
#include "ReviewTestSupport.h"
#include "ReviewWindow/GitReviewView.h"
#include "Search/FindBar.h"
#include "../Windows/FakeAlertPresenter.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::FakeAlertPresenter;
using tavlon::testing::GitRepository;

namespace {

// Every review made while it lives searches through the application's find.
struct InstalledSearch {
    InstalledSearch()
    {
        GitReviewViewModel::searchFactory()
            = [](GitReviewViewModel& model) -> std::unique_ptr<ReviewSearch> { return std::make_unique<ReviewSearchHost>(model); };
    }
    ~InstalledSearch() { GitReviewViewModel::searchFactory() = nullptr; }
};

struct FindFixture : ReviewFixture {
    InstalledSearch installed;
    FakeAlertPresenter alerts;
    std::unique_ptr<GitReviewView> view;
    GitRepository repository;

    FindFixture()
    {
        // Three files changed in "src", one line each gaining the word; one untouched elsewhere.
        for (const char* name : { "src/a.txt", "src/b.txt", "src/c.txt", "srcx/d.txt" })
            repository.write(QString::fromLatin1(name), "one\ntwo\n");
        repository.commitAll(QStringLiteral("first"));
        for (const char* name : { "src/a.txt", "src/b.txt", "src/c.txt" })
            repository.write(QString::fromLatin1(name), "one\nneedle\n");
        repository.write(QStringLiteral("srcx/d.txt"), "one\ntwo\nthree\n");
        openRepository(repository.path());
        view = std::make_unique<GitReviewView>(*model, settings, GitReviewView::Options { &alerts, nullptr });
        view->resize(1200, 700);
        view->show();
    }
    ~FindFixture() { view.reset(); }

    SearchController& controller() const { return static_cast<ReviewSearchHost*>(model->search())->controller(); }
    QToolButton* toggle() const { return view->findToggle(); }
    QLineEdit* field() const { return view->findBarSlot()->findChild<QLineEdit*>(QStringLiteral("tavlon.find.field")); }
    FindActions findActions() const { return *view->records().findActions; }
    bool searched() const { return waitUntil([this] { return !controller().isRunning(); }); }
    const GitFileChange& changeAt(const QString& path) const
    {
        for (const GitFileChange& change : model->changes())
            if (change.path == path)
                return change;
        ADD_FAILURE() << path.toStdString();
        return model->changes().front();
    }
};

} // namespace

TEST(ReviewFind, TheBarSearchesEveryFileAndRevealsEachHitInItsFile)
{
    FindFixture f;
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.model->changes().size(), 4);
    ASSERT_TRUE(f.model->search());

    // The toggle and the menu before any query: nothing to step to.
    EXPECT_FALSE(f.toggle()->isHidden());
    EXPECT_EQ(f.toggle()->toolTip(), QStringLiteral("Find in Review"));
    EXPECT_FALSE(f.findActions().isPresented);
    EXPECT_FALSE(f.findActions().hasMatches);

    QTest::mouseClick(f.toggle(), Qt::LeftButton);
    EXPECT_EQ(f.toggle()->toolTip(), QStringLiteral("Hide Find Bar"));
    ASSERT_TRUE(f.field());
    EXPECT_TRUE(f.field()->isVisibleTo(f.view.get()));
    QTest::keyClicks(f.field(), QStringLiteral("needle"));
    ASSERT_TRUE(f.searched());
    // One hit per changed file in "src", on its B side; "srcx" has none.
    ASSERT_EQ(f.controller().hits().size(), 3u);
    for (const SearchHit& hit : f.controller().hits())
        EXPECT_EQ(hit.panel, SearchPanel::trailing);
    EXPECT_EQ(f.model->searchMatchCount(f.changeAt(QStringLiteral("src/b.txt"))), 1);
    EXPECT_EQ(f.model->searchMatchCount(f.changeAt(QStringLiteral("srcx/d.txt"))), std::nullopt);
    EXPECT_EQ(f.model->searchMatchCount(QStringLiteral("src")), 3);
    EXPECT_EQ(f.model->searchMatchCount(QStringLiteral("srcx")), std::nullopt);

    // Each step selects the hit's file, whose comparison draws the review's hits of that file.
    const FindActions actions = f.findActions();
    EXPECT_TRUE(actions.isPresented);
    EXPECT_TRUE(actions.hasMatches);
    QStringList visited;
    for (int step = 0; step < 3; ++step) {
        actions.findNext();
        const std::optional<SearchHit> hit = f.controller().currentHit();
        ASSERT_TRUE(hit);
        const GitFileChange shown = f.model->searchFiles().at(int(hit->file));
        EXPECT_EQ(f.model->selectedID(), shown.id());
        const auto comparison = f.model->cachedDetailModel(shown.id());
        ASSERT_TRUE(comparison);
        ASSERT_TRUE(comparison->externalSearch());
        EXPECT_EQ(comparison->externalSearch()->file, hit->file);
        visited.append(shown.path);
    }
    visited.sort();
    EXPECT_EQ(visited, (QStringList { "src/a.txt", "src/b.txt", "src/c.txt" }));

    // The second press hides the bar and leaves no hits, nor counts in the list.
    QTest::mouseClick(f.toggle(), Qt::LeftButton);
    EXPECT_FALSE(f.controller().isPresented());
    EXPECT_TRUE(f.controller().hits().empty());
    EXPECT_FALSE(f.view->findBarSlot()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.model->searchMatchCount(QStringLiteral("src")), std::nullopt);

    // With the bar hidden and the query kept, Find Next shows the bar and steps.
    const FindActions hidden = f.findActions();
    EXPECT_FALSE(hidden.isPresented);
    EXPECT_TRUE(hidden.hasMatches);
    hidden.findNext();
    EXPECT_TRUE(f.controller().isPresented());
    ASSERT_TRUE(f.searched());
    ASSERT_TRUE(waitUntil([&] { return f.controller().currentHit().has_value(); }));
    EXPECT_EQ(f.controller().hits().size(), 3u);
}

TEST(ReviewFind, ARescanReadsTheTextsAgainAndAFilterNarrowsTheSearch)
{
    FindFixture f;
    ASSERT_TRUE(f.settle());
    f.model->search()->show();
    f.controller().setQuery(QStringLiteral("three"));
    ASSERT_TRUE(f.searched());
    ASSERT_EQ(f.controller().hits().size(), 1u); // srcx/d.txt

    // Edited outside: a forced rescan reads the files again.
    f.repository.write(QStringLiteral("src/a.txt"), "three\nneedle\n");
    ASSERT_TRUE(f.scan(true));
    ASSERT_TRUE(waitUntil([&] { return !f.controller().isRunning() && f.controller().hits().size() == 2; }));

    // A filter on the name searches only the files it lists (and the selected one, which it keeps).
    f.model->selectChange(f.changeAt(QStringLiteral("src/a.txt")).id());
    f.model->setFilter({ QStringLiteral("b.txt"), std::nullopt });
    ASSERT_TRUE(waitUntil([&] { return !f.controller().isRunning() && f.controller().hits().size() == 1; }));
    QStringList searched;
    for (const GitFileChange& change : f.model->searchFiles())
        searched.append(change.path);
    EXPECT_EQ(searched, (QStringList { "src/a.txt", "src/b.txt" }));
}

// A filter typed while the bar shows hits lists the files anew for the next run, and renumbers
// them, before that run's hits come in. Until they do, the counts in the list and the hits a
// file's comparison draws stay with the files they were found in: never another file's hits under
// its new number (here the unfiltered list's first file, whose "needle" would have been drawn on
// the line "two" of a file without one, and counted in its row).
TEST(ReviewFind, HitsKeepTheirFilesUntilTheRunOverANewListComesIn)
{
    FindFixture f;
    ASSERT_TRUE(f.settle());
    f.model->search()->show();
    f.controller().setQuery(QStringLiteral("needle"));
    ASSERT_TRUE(f.searched());
    ASSERT_EQ(f.controller().hits().size(), 3u);
    const GitFileChange& d = f.changeAt(QStringLiteral("srcx/d.txt"));
    f.model->selectChange(d.id());
    const auto comparison = f.model->detailModel(d);
    ASSERT_TRUE(waitUntil([&] { return comparison->state().kind() == ComparisonState::Kind::ready; }));
    const auto drawnInD = [&] {
        return comparison->searchHighlights(SearchPanel::leading).size()
            + comparison->searchHighlights(SearchPanel::trailing).size();
    };
    EXPECT_EQ(drawnInD(), 0u);

    f.model->setFilter({ QStringLiteral("d.txt"), std::nullopt });
    ASSERT_TRUE(f.controller().isRunning()); // the run over the new list has not come in
    EXPECT_EQ(f.model->searchMatchCount(d), std::nullopt);
    EXPECT_EQ(f.model->searchMatchCount(QStringLiteral("srcx")), std::nullopt);
    EXPECT_EQ(f.model->searchMatchCount(QStringLiteral("src")), 3);
    EXPECT_EQ(drawnInD(), 0u);

    ASSERT_TRUE(f.searched());
    EXPECT_TRUE(f.controller().hits().empty());
    EXPECT_EQ(f.model->searchMatchCount(d), std::nullopt);
    EXPECT_EQ(drawnInD(), 0u);
    // The list narrowed to d.txt: its comparison now draws the hits of its own number.
    ASSERT_EQ(f.model->searchFiles().size(), 1);
    EXPECT_EQ(comparison->externalSearch()->file, 0);
}
