// Measures a large review: applying a 20,000-file scan, the changed-file list's rows per
// arrangement, the visible changes, the selection's position, one navigation step and moving the
// selection; the sidebar taking a 20,000-file result (reset and first paint); reading 2,000 files
// of 1,000 lines for the search; filtering 20,000 commits and appending a page to 10,000; the
// repository list of 100,000 tracked paths and a filter keystroke, in the model and typed into
// the sidebar. The git parts (a real scan of
// 20,000 modified files, staging one hunk of a 100,000-line file, writing a 50 MB revision) are
// measured once each, with their set-up outside the timing. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

#include <random>

#include "History/FileHistoryContext.h"
#include "Review/GitReviewViewModel.h"
#include "Review/HunkStagingContext.h"
#include "Reveal/SystemWorkspace.h"
#include "ReviewWindow/ChangedFileSidebar.h"
#include "ReviewWindow/RepositorySidebar.h"
#include "ReviewWindow/ReviewRowModel.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "support/QtBenchmarkMain.h"
#include "support/ReviewBenchSupport.h"

using namespace tavlon;

namespace {

// 20,000 changes three to five folders deep over about 2,000 folders, in git's order.
QList<GitFileChange> manyChanges()
{
    // The fixed seed makes the generator give the same sequence on each call, so benchmarks that
    // build this list separately work on the same paths.
    std::mt19937 random(20000);
    // The three loops below give 10 * 20 * 10 = 2,000 folders, which the 20,000 files are then
    // spread over at random, about ten to a folder.
    QStringList folders;
    for (int top = 0; top < 10; ++top)
        for (int middle = 0; middle < 20; ++middle)
            for (int leaf = 0; leaf < 10; ++leaf)
                folders.append(QStringLiteral("src/module%1/part%2/leaf%3").arg(top).arg(middle).arg(leaf));
    QList<GitFileChange> list;
    for (int i = 0; i < 20000; ++i) {
        GitFileChange change;
        // The running number makes each path unique even where two files fall into the same
        // folder.
        change.path = folders[int(random() % folders.size())] + QStringLiteral("/File%1.cpp").arg(i);
        // Numbers divisible by 7 from 0 to 19,999 give 2,858 added files; the other 17,142 are
        // modified.
        change.status = i % 7 == 0 ? GitChangeStatus::added : GitChangeStatus::modified;
        change.leftURL = QStringLiteral("/nonexistent/old/") + change.path;
        change.rightURL = QStringLiteral("/nonexistent/new/") + change.path;
        list.append(change);
    }
    // The files were made in random folder order. The comparison goes by character code, so in one
    // folder File10.cpp comes before File2.cpp.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return list;
}

// Wraps a list as a finished scan so that the model can take it without running git. Fields other
// than the changes keep their defaults; an empty list serves to clear the model.
GitReviewViewModel::ScanOutcome outcomeOf(const QList<GitFileChange>& changes)
{
    GitReviewViewModel::ScanOutcome outcome;
    outcome.result.changes = changes;
    return outcome;
}

// Handles the events already pending on this thread. The pass is repeated so that work posted by
// one handler, such as a reset that follows a signal, is handled too. It does not wait for work
// still running on another thread; waitFor is used for that.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

using bench::Review;
using bench::runGit;
using bench::waitFor;

void BM_ApplyScan20000(benchmark::State& state)
{
    const QList<GitFileChange> changes = manyChanges();
    Review review;
    for (auto _ : state) {
        state.PauseTiming();
        // QList shares its storage on copy, and the write through front() detaches it. The real
        // copy of 20,000 entries is therefore made here, with the clock stopped, and the original
        // list stays as it was.
        QList<GitFileChange> shifted = changes;
        shifted.front().status = state.iterations() % 2 ? GitChangeStatus::added : GitChangeStatus::modified;
        state.ResumeTiming();
        review.model->applyScan(outcomeOf(shifted));
    }
}
BENCHMARK(BM_ApplyScan20000)->Unit(benchmark::kMillisecond);

void BM_ReviewRows20000(benchmark::State& state)
{
    Review review;
    // The argument is 0, 1 or 2 from the DenseRange of the registration and is cast straight to
    // the enum, so the range has to follow the values of ReviewListMode.
    review.settings.setReviewListMode(ReviewListMode(state.range(0)));
    review.model->applyScan(outcomeOf(manyChanges()));
    settle();
    int toggle = 0;
    for (auto _ : state) {
        // A folded folder changes the rows: they are rebuilt at the next read.
        review.model->toggleDirectory(QStringLiteral("dir:module%1").arg(toggle++ % 10));
        benchmark::DoNotOptimize(review.model->reviewRows().rows.size());
    }
}
BENCHMARK(BM_ReviewRows20000)->DenseRange(0, 2)->ArgName("mode")->Unit(benchmark::kMillisecond);

void BM_VisibleChangesAndPosition20000(benchmark::State& state)
{
    Review review;
    review.model->applyScan(outcomeOf(manyChanges()));
    // An entry well inside the list, so that looking up the position has more to do than match the
    // first file.
    review.model->selectChange(review.model->changes()[12345].id());
    for (auto _ : state) {
        review.model->setFilter({ state.iterations() % 2 ? QStringLiteral("File1") : QString(), std::nullopt });
        benchmark::DoNotOptimize(review.model->visibleChanges().size());
        benchmark::DoNotOptimize(review.model->selectionPosition());
    }
}
BENCHMARK(BM_VisibleChangesAndPosition20000)->Unit(benchmark::kMillisecond);

// Selecting another file: rows stay, only the position is looked up.
void BM_SelectAnotherFile20000(benchmark::State& state)
{
    Review review;
    review.model->applyScan(outcomeOf(manyChanges()));
    // The rows are read once before the loop, as are the visible changes below, so that building
    // them for the new scan is not charged to the first selection.
    benchmark::DoNotOptimize(review.model->reviewRows().rows.size());
    (void)review.model->visibleChanges();
    int index = 0;
    for (auto _ : state) {
        // The stride of 7919 shares no factor with 20,000, so no index comes back within 20,000
        // steps and successive picks lie far apart: 7919, 15838, then 23757 % 20000 = 3757.
        review.model->selectChange(review.model->changes()[(index += 7919) % 20000].id());
        benchmark::DoNotOptimize(review.model->reviewRows().rows.size());
        benchmark::DoNotOptimize(review.model->selectionPosition());
    }
}
BENCHMARK(BM_SelectAnotherFile20000)->Unit(benchmark::kMicrosecond);

// One step from a file whose comparison has not loaded to the next file.
void BM_NavigationStep20000(benchmark::State& state)
{
    Review review;
    review.model->applyScan(outcomeOf(manyChanges()));
    (void)review.model->visibleChanges();
    for (auto _ : state) {
        review.model->navigateChanges(true);
        // Positions count from 1, so 20,000 is the last file. The selection goes back to the first
        // one with the clock stopped, which leaves the next timed step a following file to go to.
        if (review.model->selectionPosition()->first == 20000) {
            state.PauseTiming();
            review.model->selectChange(review.model->visibleChanges().front().id());
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_NavigationStep20000)->Unit(benchmark::kMicrosecond);

// From a 20,000-file result arriving on the main thread to the sidebar listing it: the rows, the
// item model's reset and the first paint of the list.
void BM_SidebarListing20000(benchmark::State& state)
{
    const QList<GitFileChange> changes = manyChanges();
    Review review;
    review.settings.setReviewListMode(ReviewListMode(state.range(0)));
    // Declared after the review, whose model it is given by reference, so that it is destroyed
    // before that model.
    ChangedFileSidebar sidebar(*review.model);
    sidebar.resize(320, 900);
    sidebar.show();
    QImage image(320, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        // Without the empty result, later passes would apply a list equal to the one already
        // shown. Settling before the clock resumes keeps the events of this clearing out of the
        // timed part.
        review.model->applyScan(outcomeOf({}));
        settle();
        state.ResumeTiming();
        review.model->applyScan(outcomeOf(changes));
        settle(); // the rows signal, the reset
        // Rendering the viewport into an image paints at once, in this thread, rather than leaving
        // the paint to a later event.
        sidebar.list()->viewport()->render(&image);
    }
    // The count runs over the life of the row model, so it includes the resets caused by the
    // untimed clearing.
    state.counters["resets"] = sidebar.rowModel()->resetCount();
}
BENCHMARK(BM_SidebarListing20000)->DenseRange(0, 2)->ArgName("mode")->Unit(benchmark::kMillisecond);

// Search texts of 2,000 files of 1,000 lines each side.
void BM_LoadSearchTexts2000(benchmark::State& state)
{
    QTemporaryDir folder;
    QList<GitFileChange> changes;
    QByteArray text;
    for (int line = 0; line < 1000; ++line)
        text += "some text of line " + QByteArray::number(line) + " in a file of the review\n";
    for (int i = 0; i < 2000; ++i) {
        GitFileChange change;
        change.path = QStringLiteral("f%1.txt").arg(i);
        // Each pair joins a folder name to a pointer to the matching field of the change, so one
        // loop body both sets the path and writes the file. That makes 4,000 files with the same
        // 1,000 lines, and the two sides of a change are equal.
        for (const auto& [side, url] : { std::pair { "old", &change.leftURL }, std::pair { "new", &change.rightURL } }) {
            *url = folder.filePath(QStringLiteral("%1/f%2.txt").arg(QLatin1String(side)).arg(i));
            QDir().mkpath(QFileInfo(*url).absolutePath());
            QFile file(*url);
            file.open(QIODevice::WriteOnly);
            file.write(text);
        }
        changes.append(change);
    }
    Review review;
    for (auto _ : state) {
        state.PauseTiming();
        // The list is emptied first so that the second and third passes do not apply changes equal
        // to those already held.
        review.model->applyScan(outcomeOf({}));
        review.model->applyScan(outcomeOf(changes));
        state.ResumeTiming();
        bool done = false;
        // The texts arrive through a callback, so the clock has to run on until the flag is set;
        // the call alone would measure only the start of the load. The callback writes to a local
        // of this pass.
        review.model->loadSearchTexts([&] { done = true; });
        waitFor([&] { return done; });
    }
    state.counters["files"] = double(review.model->searchFileText().size());
}
BENCHMARK(BM_LoadSearchTexts2000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Makes repeatable commits: start only seeds the generator and is not an offset, as the numbering
// begins at 0 in each list.
std::vector<GitCommit> commitsOf(int count, int start)
{
    std::mt19937 random(start);
    std::vector<GitCommit> list;
    for (int i = 0; i < count; ++i) {
        GitCommit commit;
        // The index fills the low 20 bits and the random number the bits above. As 20,000 is below
        // 1,048,576, the two never overlap and no two commits of a list share an identifier. The
        // result is padded with zeros to the 40 hex digits of a SHA-1.
        commit.sha = QStringLiteral("%1").arg(quint64(random()) << 20 | quint64(i), 40, 16, QLatin1Char('0'));
        commit.shortSHA = commit.sha.left(8);
        commit.subject = QStringLiteral("Change %1 of the parser and the printer").arg(i);
        commit.authorName = i % 3 ? QStringLiteral("Ada Lovelace") : QStringLiteral("Grace Hopper");
        list.push_back(commit);
    }
    return list;
}

void BM_FilterCommits20000(benchmark::State& state)
{
    const std::vector<GitCommit> made = commitsOf(20000, 1);
    const QList<GitCommit> commits(made.begin(), made.end());
    // Successive keystrokes of one word. The word is in every subject made above, so no key
    // narrows the list by subject, and each pass has to deal with all 20,000 commits.
    const QStringList keys { "p", "pa", "par", "pars", "parse", "parser" };
    int key = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(GitReviewViewModel::filterCommits(commits, keys[key++ % keys.size()]).size());
}
BENCHMARK(BM_FilterCommits20000)->Unit(benchmark::kMillisecond);

void BM_AppendCommitPageTo10000(benchmark::State& state)
{
    const std::vector<GitCommit> held = commitsOf(10000, 2);
    const std::vector<GitCommit> page = commitsOf(100, 3);
    const QList<GitCommit> pageList(page.begin(), page.end());
    for (auto _ : state) {
        state.PauseTiming();
        // Every pass needs its own list of 10,000, or the pages would pile up. It is filled from
        // the vector instead of copied from another QList, so its storage is not shared and an
        // append need not detach it first.
        QList<GitCommit> commits(held.begin(), held.end());
        state.ResumeTiming();
        benchmark::DoNotOptimize(GitReviewViewModel::appendCommitPage(commits, pageList));
    }
}
BENCHMARK(BM_AppendCommitPageTo10000)->Unit(benchmark::kMillisecond);

// The repository list of 100,000 tracked paths, as a tree, and one filter keystroke.
QStringList trackedPaths()
{
    // 40 * 50 * 50 = 100,000 paths, in 2,000 module folders of 50 files each.
    QStringList paths;
    for (int a = 0; a < 40; ++a)
        for (int b = 0; b < 50; ++b)
            for (int c = 0; c < 50; ++c)
                paths.append(QStringLiteral("part%1/module%2/source%3.cpp").arg(a).arg(b).arg(c));
    return paths;
}

void BM_RepositoryRows100000(benchmark::State& state)
{
    const QStringList paths = trackedPaths();
    QList<PathOutlineItem> items;
    for (const QString& path : paths)
        items.append({ path, path });
    for (auto _ : state)
        benchmark::DoNotOptimize(PathOutline::build(items, ReviewListMode::tree, {}).rows.size());
}
BENCHMARK(BM_RepositoryRows100000)->Unit(benchmark::kMillisecond);

// A repository whose index lists the 100,000 tracked paths (one blob for all, no working files),
// made once, and a review of it whose repository list has read them.
struct TrackedRepository {
    QTemporaryDir dir;
    TrackedRepository()
    {
        const QString path = dir.path();
        runGit(path, { "init", "-q", "-b", "main" });
        // Writes one object into the repository and reads back its identifier. The output ends in
        // a newline, which would break the index entries below if it were not trimmed.
        const QByteArray blob = runGit(path, { "hash-object", "-w", "--stdin" }, "content\n").trimmed();
        QByteArray entries;
        for (const QString& tracked : trackedPaths())
            entries += "100644 " + blob + "\t" + tracked.toUtf8() + "\n";
        // Each entry is the mode of a regular file, the blob, a tab and the path. Feeding them all
        // to one git process fills the index directly, so no file has to be created and no process
        // started per path.
        runGit(path, { "update-index", "--add", "--index-info" }, entries);
    }
    static TrackedRepository& shared()
    {
        // Built at the first call and used by both repository benchmarks. They call it before
        // their loops, so the set-up is not timed, and the folder is removed when the program
        // ends.
        static TrackedRepository repository;
        return repository;
    }
};

bool readTrackedPaths(GitReviewViewModel& model)
{
    model.setSidebarMode(GitReviewViewModel::SidebarMode::repository);
    // False when the wait fails and also when loading ends with a different number of paths, so
    // that a benchmark skips instead of timing a short list.
    return waitFor([&] { return !model.isLoadingTrackedPaths(); }) && model.trackedPaths().size() == 100000;
}

// The first four keys occur in all 100,000 paths. As a plain substring, the last one is in
// source4.cpp and source40.cpp to source49.cpp, 11 of the 50 names of a module, or 22,000 paths.
// Going round from it to the first key widens the list again.
const QStringList filterKeys { "s", "so", "sou", "sourc", "source4" };

// One keystroke in the repository filter: the review's rows for the new text.
void BM_RepositoryFilterKeystroke100000(benchmark::State& state)
{
    Review review(TrackedRepository::shared().dir.path());
    review.settings.setReviewListMode(ReviewListMode::tree);
    if (!readTrackedPaths(*review.model)) {
        state.SkipWithError("the tracked paths were not read");
        return;
    }
    benchmark::DoNotOptimize(review.model->repositoryRows().rows.size()); // the list shown before typing
    int key = 0;
    for (auto _ : state) {
        review.model->setRepositoryFilter(filterKeys[key++ % filterKeys.size()]);
        benchmark::DoNotOptimize(review.model->repositoryRows().rows.size());
    }
}
BENCHMARK(BM_RepositoryFilterKeystroke100000)->Unit(benchmark::kMillisecond);

// The same keystroke typed into the repository sidebar: the rows, the list's reset and its first
// paint.
void BM_RepositorySidebarKeystroke100000(benchmark::State& state)
{
    Review review(TrackedRepository::shared().dir.path());
    review.settings.setReviewListMode(ReviewListMode::tree);
    // Made and shown before the paths are read, so the sidebar takes in the full list and settles
    // before the first timed key.
    RepositorySidebar sidebar(*review.model, SystemWorkspace::shared());
    sidebar.resize(320, 900);
    sidebar.show();
    if (!readTrackedPaths(*review.model)) {
        state.SkipWithError("the tracked paths were not read");
        return;
    }
    settle();
    QImage image(320, 900, QImage::Format_ARGB32_Premultiplied);
    int key = 0;
    for (auto _ : state) {
        const QString text = filterKeys[key++ % filterKeys.size()];
        sidebar.filterField()->setText(text);
        // QLineEdit sends textEdited only for edits by the user, not for setText, so the signal is
        // sent by hand to stand for typing.
        emit sidebar.filterField()->textEdited(text);
        settle(); // the rows signal, the reset
        sidebar.list()->viewport()->render(&image);
    }
    state.counters["rows"] = double(sidebar.list()->model()->rowCount());
}
BENCHMARK(BM_RepositorySidebarKeystroke100000)->Unit(benchmark::kMillisecond);

// --- Real git ------------------------------------------------------------------------------------

// A repository of 20,000 committed files, every one then modified.
struct BigRepository {
    QTemporaryDir dir;
    BigRepository()
    {
        const QString path = dir.path();
        runGit(path, { "init", "-q", "-b", "main" });
        runGit(path, { "config", "user.name", "Bench" });
        runGit(path, { "config", "user.email", "bench@example.com" });
        for (int i = 0; i < 20000; ++i) {
            // The remainder spreads the files over 200 folders of 100 each.
            const QString file = path + QStringLiteral("/d%1/f%2.txt").arg(i % 200).arg(i);
            QDir().mkpath(QFileInfo(file).absolutePath());
            // The file object goes out of scope at the end of each pass, which flushes and closes
            // it before git add reads the folder.
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write("first version\n");
        }
        runGit(path, { "add", "-A" });
        runGit(path, { "commit", "-q", "-m", "files" });
        for (int i = 0; i < 20000; ++i) {
            QFile out(path + QStringLiteral("/d%1/f%2.txt").arg(i % 200).arg(i));
            out.open(QIODevice::WriteOnly);
            // One byte longer than the first version, so git can tell from the size alone that the
            // file changed, even if both writes carry the same time.
            out.write("second version\n");
        }
    }
};

void BM_GitScan20000(benchmark::State& state)
{
    BigRepository repository;
    for (auto _ : state) {
        GitReviewViewModel::ScanInputs inputs;
        inputs.repository = repository.dir.path();
        auto result = GitReviewViewModel::scanSource(inputs);
        state.PauseTiming();
        // Removes what the scan left on disk, with the clock stopped, so the time covers the scan
        // alone.
        if (result)
            result->result.removeMaterialization();
        // A count of -1 marks a failed scan, which 0 could not be told from an empty one.
        state.counters["changes"] = result ? double(result->result.changes.size()) : -1;
        state.ResumeTiming();
    }
}
// With a fixed count the library does not call the function again to find a suitable number of
// iterations, which would build the whole repository anew each time.
BENCHMARK(BM_GitScan20000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One hunk of a 100,000-line file with 50 hunks: from the stage call to both lists read again.
void BM_StageOneHunk(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path();
    runGit(path, { "init", "-q", "-b", "main" });
    runGit(path, { "config", "user.name", "Bench" });
    runGit(path, { "config", "user.email", "bench@example.com" });
    QByteArray original;
    QByteArray changed;
    for (int line = 0; line < 100000; ++line) {
        original += "line " + QByteArray::number(line) + "\n";
        changed += (line % 2000 == 1000 ? "changed " : "line ") + QByteArray::number(line) + "\n";
    }
    QFile file(path + QStringLiteral("/big.txt"));
    file.open(QIODevice::WriteOnly);
    file.write(original);
    // Closed explicitly because git must see the whole text and because the same object is opened
    // again below, which empties the file for the changed version.
    file.close();
    runGit(path, { "add", "-A" });
    runGit(path, { "commit", "-q", "-m", "big" });
    file.open(QIODevice::WriteOnly);
    file.write(changed);
    file.close();
    for (auto _ : state) {
        state.PauseTiming();
        // Takes the hunk staged by the previous pass out of the index, so every pass starts from
        // 50 unstaged hunks.
        runGit(path, { "reset", "-q" });
        HunkStagingContext context(path, QStringLiteral("big.txt"), StagingState::unstaged, [] {}, [](const QString&) {});
        bool loaded = false;
        context.load([&] { loaded = true; });
        waitFor([&] { return loaded; });
        const GitHunk hunk = context.unstagedHunks()[25];
        state.counters["hunks"] = double(context.unstagedHunks().size());
        state.ResumeTiming();
        context.stage(hunk);
        // One hunk fewer than the 50 at the start shows that the staging is done and the unstaged
        // list has been read again.
        waitFor([&] { return context.unstagedHunks().size() == 49; });
    }
}
BENCHMARK(BM_StageOneHunk)->Unit(benchmark::kMillisecond)->Iterations(5);

// The rescan that follows a write, apart: a working tree with one such file.
void BM_RescanAfterAWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path();
    runGit(path, { "init", "-q", "-b", "main" });
    runGit(path, { "config", "user.name", "Bench" });
    runGit(path, { "config", "user.email", "bench@example.com" });
    QByteArray text;
    for (int line = 0; line < 100000; ++line)
        text += "line " + QByteArray::number(line) + "\n";
    QFile file(path + QStringLiteral("/big.txt"));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    runGit(path, { "add", "-A" });
    runGit(path, { "commit", "-q", "-m", "big" });
    // Appending leaves the committed 100,000 lines alone, so the working tree differs by a single
    // added line.
    file.open(QIODevice::Append);
    file.write("one more\n");
    file.close();
    Review review(path, GitDiffScope::workingTree());
    // The first scan is completed here so that the timed ones are repeats on a model that already
    // has a result.
    review.model->rescan();
    waitFor([&] { return !review.model->isScanning(); });
    for (auto _ : state) {
        review.model->forceRescan();
        // The wait works only if isScanning() is already true when forceRescan() returns;
        // otherwise it would end at once and the scan would go unmeasured.
        waitFor([&] { return !review.model->isScanning(); });
    }
}
BENCHMARK(BM_RescanAfterAWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 50 MB revision written out while the event loop goes on: the longest pause of a 5 ms timer is
// reported beside the time.
void BM_MaterializeLargeRevision(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path();
    runGit(path, { "init", "-q", "-b", "main" });
    runGit(path, { "config", "user.name", "Bench" });
    runGit(path, { "config", "user.email", "bench@example.com" });
    QFile file(path + QStringLiteral("/large.bin"));
    file.open(QIODevice::WriteOnly);
    const QByteArray chunk(1024 * 1024, 'x');
    // Fifty writes of one 1 MiB block make 52,428,800 bytes without holding the whole file in
    // memory.
    for (int i = 0; i < 50; ++i)
        file.write(chunk);
    file.close();
    runGit(path, { "add", "-A" });
    runGit(path, { "commit", "-q", "-m", "large" });
    GitCommit commit;
    commit.sha = QString::fromUtf8(runGit(path, { "rev-parse", "HEAD" })).trimmed();
    // Kept across the passes, so the counter reports the worst pause of the whole run and not an
    // average.
    qint64 longestPause = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Removes the revision written by the previous pass, so that each pass has to write it
        // again.
        QDir(FileHistoryContext::revisionFolder(GitFileLocation { path, QStringLiteral("large.bin") })).removeRecursively();
        // Declared before the context, whose callback refers to it, so that it outlives the
        // context.
        std::vector<FileHistoryLoad> presented;
        FileHistoryContext context(
            GitFileLocation { path, QStringLiteral("large.bin") }, [&](const FileHistoryLoad& load) { presented.push_back(load); });
        QElapsedTimer tick;
        tick.start();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // restart() returns the milliseconds since the last tick and begins a new span. A free
            // event loop gives about 5; one blocked for 40 ms gives at least 40 at the next tick.
            longestPause = std::max(longestPause, tick.restart());
        });
        timer.start(5);
        state.ResumeTiming();
        context.showRevision(commit, FileHistoryContext::Side::b,
            { path + QStringLiteral("/large.bin"), path + QStringLiteral("/large.bin"), SideOrigins::userNamed() }, false);
        // The wait also runs the event loop, without which the timer could not fire and no pause
        // would be seen.
        waitFor([&] { return !presented.empty(); });
    }
    state.counters["longestEventLoopPause_ms"] = double(longestPause);
}
BENCHMARK(BM_MaterializeLargeRevision)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The BENCHMARK lines have registered their functions before main begins. BENCHMARK_MAIN is not
// used here because it would create no QApplication, and the widgets need one.
int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
