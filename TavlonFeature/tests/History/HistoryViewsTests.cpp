// The history views: outside text (commit subjects, file paths) shown as written, in labels and in
// tooltips (a tooltip takes text that looks like markup as rich text); the rail's side marks follow
// the files its host shows.
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>

#include <QtGui/QImage>

#include "History/CommitDetailView.h"
#include "History/FileHistoryRail.h"
#include "ReviewWindow/CommitSidebar.h"
#include "../Review/ReviewTestSupport.h"
#include "../Support/ShownToolTip.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::waitUntil;

namespace {

const QString markupSubject = QStringLiteral("<b>fix</b> the <img src=\"file:///etc/hosts\"> &amp; rest");
const QString markupPath = QStringLiteral("<i>notes</i>/<b>plan</b> &lt;1&gt;.txt");

} // namespace

TEST(HistoryViews, SubjectsAndPathsThatLookLikeMarkupShowAsWritten)
{
    // The rail: the subject of a commit row and the file's path in the header.
    GitRepository repository;
    repository.write(QStringLiteral("base.txt"), "base\n");
    const QString base = repository.commitAll(QStringLiteral("base"));
    repository.write(markupPath, "one\n");
    repository.commitAll(markupSubject);
    auto context = std::make_shared<FileHistoryContext>(GitFileLocation { repository.path(), markupPath },
        [](const FileHistoryLoad&) {});
    FileHistoryRail rail(context, [] { return FileHistoryRail::Subject::merge(); }, [] {});
    rail.show();
    ASSERT_TRUE(waitUntil([&] { return !context->isLoading() && context->commits().size() == 1; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(context->commits().front().subject, markupSubject);
    const QModelIndex row = rail.list()->model()->index(1, 0); // below the year heading
    EXPECT_EQ(shownToolTip(row.data(Qt::ToolTipRole).toString()), markupSubject);
    auto* header = rail.findChild<QLabel*>(QStringLiteral("tavlon.fileHistory.path"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(shownToolTip(header->toolTip()), markupPath);

    // The commit card: its texts in plain labels, each file's path in its tooltip.
    const GitCommit& commit = context->commits().front();
    CommitDetailView card(commit, QList<GitNameStatusRecord> { { GitChangeStatus::added, markupPath, std::nullopt } });
    int subjects = 0;
    int paths = 0;
    for (const QLabel* label : card.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        subjects += label->text() == markupSubject;
        if (label->text() == markupPath) {
            ++paths;
            EXPECT_EQ(shownToolTip(label->toolTip()), markupPath);
        }
    }
    EXPECT_EQ(subjects, 1);
    EXPECT_EQ(paths, 1);

    // The review window's list of commits: the subject in its tooltip.
    tavlon::testing::review::ReviewFixture f;
    repository.write(QStringLiteral("later.txt"), "x\n");
    repository.commitAll(QStringLiteral("later"));
    GitReviewViewModel& review
        = f.openRepository(repository.path(), GitDiffScope::range(base, QStringLiteral("HEAD")));
    CommitSidebar sidebar(review);
    review.loadCommits();
    ASSERT_TRUE(waitUntil([&] { return !review.isLoadingCommits() && review.commits().size() == 2; }));
    QCoreApplication::processEvents();
    auto* commitList = sidebar.findChild<QListView*>();
    ASSERT_NE(commitList, nullptr);
    ASSERT_EQ(commitList->model()->rowCount(), 2);
    const QModelIndex listed = commitList->model()->index(1, 0);
    EXPECT_EQ(listed.data(Qt::DisplayRole).toString(), markupSubject);
    EXPECT_EQ(shownToolTip(listed.data(Qt::ToolTipRole).toString()), markupSubject);
}

// A swap in the host puts the revision on the other side: the rail marks it "B" as a rail made
// for the swapped comparison does, not "A" as when its rows were last listed.
TEST(HistoryViews, TheRailsSideMarksFollowTheSidesTheHostShowsNow)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("f.txt"), "two\n");
    repository.commitAll(QStringLiteral("second"));
    auto context = std::make_shared<FileHistoryContext>(GitFileLocation { repository.path(), QStringLiteral("f.txt") },
        [](const FileHistoryLoad&) {});
    context->loadIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !context->isLoading() && context->commits().size() == 2; }));
    const std::optional<QString> revision = context->materialize(context->commits().back().sha);
    ASSERT_TRUE(revision);
    const QString work = repository.path() + QStringLiteral("/f.txt");
    const FileHistoryContext::Comparison shown { *revision, work, { SideOrigin::materialized, SideOrigin::userNamed } };
    const FileHistoryContext::Comparison swapped { work, *revision, { SideOrigin::userNamed, SideOrigin::materialized } };

    FileHistoryContext::Comparison current = shown;
    FileHistoryRail rail(context, [&] { return FileHistoryRail::Subject { current }; }, [] {});
    FileHistoryRail fresh(context, [&] { return FileHistoryRail::Subject { swapped }; }, [] {});
    for (FileHistoryRail* each : { &rail, &fresh }) {
        each->resize(300, 300);
        each->show();
    }
    QCoreApplication::processEvents();
    const auto picture = [](const FileHistoryRail& shownRail) { return shownRail.list()->viewport()->grab().toImage(); };
    const QImage before = picture(rail);
    current = swapped;
    rail.subjectChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(picture(rail), picture(fresh));
    EXPECT_NE(picture(rail), before); // "A" and "B" draw apart
}
