// The file-history rail against real git: generated repositories (renames, merges, empty commits,
// long, multi-line and non-UTF-8 messages, authors with markup-like names, years out of order,
// several pages) paged through from the rail while the list is scrolled, then compared with
// `git log --follow`; a click on a row opens exactly the revision git shows.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtTest/QTest>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include "History/FileHistoryRail.h"
#include "Review/PairsReviewScanner.h"
#include "Support/WorkPool.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::waitUntil;

namespace {

const QList<QByteArray> authorNames = { "Ann Author", "&lt;b&gt;Bold&lt;/b&gt; &amp; Co", "Zo\xc3\xab \"Q\" O'Brien", "*stars* [link](x)" };

struct Generated {
    QByteArray stream;
    QByteArray path; // the file's name at the tip
};

// (git takes no angle bracket in a name: entities and Markdown stand for markup.)
// A history of one file among others: edits, renames, empty commits and merges of a side branch,
// with author times spread over the years in no order.
Generated generate(QRandomGenerator& random, int commits)
{
    Generated out;
    QByteArray path = "doc.txt";
    int mark = 0;
    int sideMark = 0;
    const auto pick = [&](int n) { return int(random.bounded(n)); };
    for (int i = 0; i < commits; ++i) {
        const bool merge = sideMark == 0 && i > 2 && pick(12) == 0;
        if (merge) {
            // A side branch from the current tip touches the file, then is merged back.
            out.stream += "commit refs/heads/side\nmark :" + QByteArray::number(++mark) + "\n";
            out.stream += "author Side <side@example.com> " + QByteArray::number(1400000000 + pick(300000000)) + " +0000\n";
            out.stream += "committer C <c@example.com> 1700000000 +0000\n";
            out.stream += tavlon::testing::fastImportData("side change " + QByteArray::number(i) + "\n");
            out.stream += "from :" + QByteArray::number(mark - 1) + "\n";
            out.stream += "M 100644 inline " + tavlon::testing::fastImportPath(path) + "\n";
            out.stream += tavlon::testing::fastImportData("side " + QByteArray::number(i) + "\n");
            sideMark = mark;
        }
        out.stream += "commit refs/heads/main\nmark :" + QByteArray::number(++mark) + "\n";
        const QByteArray author = authorNames.at(pick(int(authorNames.size())));
        out.stream += "author " + author + " <a" + QByteArray::number(pick(3)) + "@example.com> "
            + QByteArray::number(1400000000 + pick(300000000)) + " +0100\n";
        out.stream += "committer C <c@example.com> 1700000000 +0000\n";
        QByteArray message = "change " + QByteArray::number(i);
        switch (pick(4)) {
        case 0: message += " " + QByteArray(300, 'x'); break;
        case 1: message += "\n\nbody line one\nbody <i>two</i>\n"; break;
        case 2: message += " caf\xe9 latin"; break;
        default: break;
        }
        out.stream += tavlon::testing::fastImportData(message + "\n");
        if (mark > 1 && !merge)
            out.stream += "from :" + QByteArray::number(mark - 1) + "\n";
        if (merge) {
            out.stream += "from :" + QByteArray::number(mark - 2) + "\nmerge :" + QByteArray::number(sideMark) + "\n";
            sideMark = 0;
        }
        const int kind = i == 0 ? 0 : pick(10);
        if (kind <= 5 || merge) { // an edit of the file
            out.stream += "M 100644 inline " + tavlon::testing::fastImportPath(path) + "\n";
            out.stream += tavlon::testing::fastImportData("line " + QByteArray::number(i) + "\n" + QByteArray(pick(4) * 20, 'q') + "\n");
        } else if (kind == 6 && pick(3) == 0) { // a rename
            const QByteArray to = "dir" + QByteArray::number(i) + "/name " + QByteArray::number(i) + ".txt";
            out.stream += "R " + tavlon::testing::fastImportPath(path) + " " + tavlon::testing::fastImportPath(to) + "\n";
            path = to;
        } else if (kind == 7) { // another file only
            out.stream += "M 100644 inline other.txt\n" + tavlon::testing::fastImportData(QByteArray::number(i) + "\n");
        } // else an empty commit
    }
    out.stream += "reset refs/heads/main\nfrom :" + QByteArray::number(mark) + "\n";
    out.path = path;
    return out;
}

QByteArray gitShow(const GitRepository& repository, const QString& object, bool* ok)
{
    QProcess git;
    git.setWorkingDirectory(repository.path());
    git.start(QStringLiteral("git"), { QStringLiteral("show"), object });
    git.waitForFinished(-1);
    *ok = git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
    return git.readAllStandardOutput();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString topRowID(const FileHistoryRail& rail)
{
    const QModelIndex index = rail.list()->indexAt(QPoint(4, 2));
    return index.isValid() ? rail.rows().at(index.row()).id() : QString();
}

} // namespace

TEST(FileHistoryRailSweep, RowsPagesAndRevisionsAgreeWithGit)
{
    const quint32 start = 0x5eed1e5u; // the generator's start: a failure replays with it
    SCOPED_TRACE(QStringLiteral("generator start %1").arg(start, 0, 16).toStdString());
    QRandomGenerator random(start);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        GitRepository repository;
        const Generated generated = generate(random, round == 0 ? 420 : 40 + int(random.bounded(80)));
        repository.fastImport(generated.stream);
        repository.git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        const QString path = QString::fromUtf8(generated.path);

        // git's own listing: id, subject, author year in the local zone.
        const QList<QByteArray> lines = repository
                                            .git({ QStringLiteral("log"), QStringLiteral("--follow"),
                                                QStringLiteral("--format=%H%x09%ad"), QStringLiteral("--date=format-local:%Y"),
                                                QStringLiteral("--"), path })
                                            .split('\n');
        QStringList expectedRows;
        QString previousYear;
        QStringList expectedCommits;
        for (const QByteArray& line : lines) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split('\t');
            const QString year = QString::fromLatin1(fields.at(1));
            if (year != previousYear)
                expectedRows.append(QStringLiteral("year-") + year);
            previousYear = year;
            expectedRows.append(QString::fromLatin1(fields.at(0)));
            expectedCommits.append(QString::fromLatin1(fields.at(0)));
        }

        QList<FileHistoryLoad> presented;
        auto context = std::make_shared<FileHistoryContext>(GitFileLocation { repository.path(), path },
            [&](const FileHistoryLoad& load) { presented.append(load); });
        const QString work = repository.path() + QLatin1Char('/') + path;
        const bool besideMerge = round % 2 == 1;
        const FileHistoryRail::Subject subject = besideMerge
            ? FileHistoryRail::Subject::merge()
            : FileHistoryRail::Subject { FileHistoryContext::Comparison { work, work, SideOrigins::userNamed() } };
        FileHistoryRail rail(context, [subject] { return subject; }, [] {});
        rail.resize(300, 500);
        rail.show();
        ASSERT_TRUE(waitUntil([&] { return !context->isLoading() && !context->commits().isEmpty(); }));

        // Page back the way a user does: scrolled to the end of the list, "Load Earlier Commits".
        // The rows already read stay where they were on screen while a page comes in.
        int pages = 0;
        while (context->hasMore()) {
            QCoreApplication::processEvents();
            rail.list()->verticalScrollBar()->setValue(rail.list()->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            const QString top = topRowID(rail);
            const int scrolled = rail.list()->verticalScrollBar()->value();
            ASSERT_TRUE(rail.loadEarlierButton()->isVisible());
            QTest::mouseClick(rail.loadEarlierButton(), Qt::LeftButton);
            ASSERT_TRUE(context->isLoading());
            // While the page loads: a row is selected, and in some rounds the repository moves on.
            rail.activate(context->commits().front());
            if (round % 2 == 0) {
                repository.write(path, "moved on " + QByteArray::number(pages) + "\n");
                repository.commitAll(QStringLiteral("a commit made while paging"));
            }
            ASSERT_TRUE(waitUntil([&] { return !context->isLoading(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(topRowID(rail), top) << "the list moved while a page came in";
            EXPECT_EQ(rail.list()->verticalScrollBar()->value(), scrolled);
            ++pages;
        }
        EXPECT_FALSE(rail.loadEarlierButton()->isVisible());
        if (round == 0)
            EXPECT_GE(pages, 2);
        ASSERT_TRUE(waitUntil([] { return tavlon::workPool()->activeThreadCount() == 0; }));
        QCoreApplication::processEvents();
        presented.clear();
        QStringList rows;
        for (const FileHistoryRail::Row& row : rail.rows())
            rows.append(row.id());
        ASSERT_EQ(rows, expectedRows);

        // Clicks on rows, newest and oldest and some between: exactly the revision git shows (and
        // beside a merge its parent's, or the empty placeholder where git has none).
        for (int sample = 0; sample < 6; ++sample) {
            const int at = sample == 0 ? 0 : sample == 1 ? int(expectedCommits.size()) - 1 : int(random.bounded(expectedCommits.size()));
            const GitCommit& commit = context->commits().at(at);
            ASSERT_EQ(commit.sha, expectedCommits.at(at));
            bool exists = false;
            const QByteArray bytes = gitShow(repository, commit.sha + QLatin1Char(':') + path, &exists);
            const qsizetype before = presented.size();
            rail.activate(commit);
            if (!exists) { // reached under an older name: nothing opens
                QTest::qWait(50);
                ASSERT_TRUE(waitUntil([] { return tavlon::workPool()->activeThreadCount() == 0; }));
                QCoreApplication::processEvents();
                EXPECT_EQ(presented.size(), before) << commit.sha.toStdString();
                continue;
            }
            ASSERT_TRUE(waitUntil([&] { return presented.size() == before + 1; })) << commit.sha.toStdString();
            const auto* pair = presented.back().request.as<ComparisonRequest::FileDiff>();
            ASSERT_TRUE(pair);
            if (!besideMerge) {
                EXPECT_FALSE(presented.back().inNewTab);
                EXPECT_EQ(readAll(pair->left), bytes) << commit.sha.toStdString();
                EXPECT_EQ(pair->right, work);
                continue;
            }
            EXPECT_TRUE(presented.back().inNewTab);
            EXPECT_EQ(readAll(pair->right), bytes) << commit.sha.toStdString();
            bool parentHas = false;
            const QByteArray parentBytes = commit.parents.isEmpty()
                ? QByteArray()
                : gitShow(repository, commit.parents.front() + QLatin1Char(':') + path, &parentHas);
            if (parentHas)
                EXPECT_EQ(readAll(pair->left), parentBytes) << commit.sha.toStdString();
            else
                EXPECT_EQ(pair->left, PairsReviewScanner::emptyPlaceholderPath()) << commit.sha.toStdString();
        }
    }
}
