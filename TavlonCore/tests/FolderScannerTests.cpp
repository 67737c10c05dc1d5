/*
 * Builds pairs of folders L and R in a temporary folder, scans them and checks what the scan
 * reports. A successful scan sends a tree of paired entries first, then resolved statuses and
 * progress for the pairs of files, then a finished event; roots that cannot be compared give a
 * single failure instead. scan() gathers the whole stream into an Outcome, whose status() lets a
 * resolved status win over the one in the tree. The cancelling test reads its stream directly,
 * because it has to act in the middle of a scan.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Folder/FolderFileName.h"
#include "Folder/FolderScanner.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using S = FolderEntryStatus;

namespace {

// Everything one scan reported, sorted by kind. The events list keeps the same events in order of
// arrival, so that a test can check their number, the first and the last.
struct Outcome {
    std::vector<ScanEvent> events;
    std::optional<ScanEvent::Tree> tree;
    QHash<QString, S> resolved;
    std::vector<int> progress;
    std::optional<QString> failure;
    bool finished = false;

    // Searches the tree depth first and gives null when there is no tree or no entry with that
    // path. The pointer leads into this Outcome's own tree, so it must not be used after the
    // Outcome is gone.
    const ScanNode* node(const QString& path) const
    {
        if (!tree)
            return nullptr;
        // A std::function instead of auto, because the lambda calls itself through the captured
        // name.
        std::function<const ScanNode*(const ScanNode&)> find = [&](const ScanNode& n) -> const ScanNode* {
            if (n.relativePath == path)
                return &n;
            for (const ScanNode& child : n.children) {
                if (const ScanNode* found = find(child))
                    return found;
            }
            return nullptr;
        };
        return find(tree->root);
    }
    // The status after the second phase.
    S status(const QString& path) const
    {
        if (resolved.contains(path))
            return resolved.value(path);
        // A path that is not in the tree also reads as scanning, so a test that expects identical
        // or modified fails when the entry is missing.
        const ScanNode* found = node(path);
        return found ? found->status : S::scanning;
    }
};

// Runs a scan to its end, taking events from the ready handler while it waits and once more
// afterwards. The handler writes to locals through references, so the wait has to happen inside
// this function.
Outcome scan(const FolderScanner& scanner)
{
    Outcome outcome;
    QObject context;
    auto stream = scanner.scan();
    const auto drain = [&] {
        for (ScanEvent& event : stream->take()) {
            if (auto* tree = std::get_if<ScanEvent::Tree>(&event.value))
                outcome.tree = *tree;
            else if (auto* resolved = std::get_if<ScanEvent::Resolved>(&event.value))
                outcome.resolved.insert(resolved->path, resolved->status);
            else if (auto* progress = std::get_if<ScanEvent::Progress>(&event.value))
                outcome.progress.push_back(progress->resolved);
            else if (auto* failed = std::get_if<ScanEvent::Failed>(&event.value))
                outcome.failure = failed->message;
            else
                outcome.finished = true;
            // Moved last: the pointers from get_if look into the event, and the branches above
            // still read through them.
            outcome.events.push_back(std::move(event));
        }
    };
    stream->setReadyHandler(&context, drain);
    // A scan that never ends, such as one stuck opening a pipe, fails here at the time limit.
    EXPECT_TRUE(waitUntil([&] { return stream->isEnded(); }, 30000));
    // Collects what was queued after the handler last ran, since the stream can have ended with a
    // batch still unread.
    drain();
    return outcome;
}

// Creates L and R before building the scanner, so a test that writes nothing, or only to one side,
// still has two real folders as roots. Files may be written before or after this call, but before
// the scan starts.
FolderScanner scanner(const TempFolder& folder, IgnoreRuleSet rules = IgnoreRuleSet::minimal())
{
    QDir(folder.path()).mkpath("L");
    QDir(folder.path()).mkpath("R");
    return FolderScanner(folder.filePath("L"), folder.filePath("R"), std::move(rules));
}

// A failed ASSERT in these helpers leaves only the helper; the calling test carries on.
void makeFifo(const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }
// The target is stored as given and need not exist, which is how the dangling links are made.
void makeLink(const QByteArray& target, const QString& path)
{
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(path).constData()), 0);
}

} // namespace

TEST(FolderScanner, RootsMustBeFolders)
{
    TempFolder folder;
    folder.write("file", "x");
    QDir(folder.path()).mkpath("dir");
    // The left root is a real folder both times; the right one is first a plain file and then a
    // path that does not exist. Both must give the same message.
    for (const auto& [left, right] : {std::pair {"dir", "file"}, std::pair {"dir", "missing"}}) {
        const Outcome outcome = scan(FolderScanner(folder.filePath(left), folder.filePath(right), IgnoreRuleSet::minimal()));
        // The failure is the only event: no tree comes before it and no finished event after it.
        ASSERT_EQ(outcome.events.size(), 1u);
        EXPECT_EQ(outcome.failure, "Both sides of a folder comparison must be directories.");
    }
}

TEST(FolderScanner, EmptyFoldersGiveATreeAndFinishWithoutProgress)
{
    TempFolder folder;
    const Outcome outcome = scan(scanner(folder));
    // The tree and the finished event, nothing between them, because there is no pair to resolve.
    ASSERT_EQ(outcome.events.size(), 2u);
    ASSERT_TRUE(outcome.tree);
    EXPECT_TRUE(outcome.tree->root.children.isEmpty());
    EXPECT_EQ(outcome.tree->totalPairs, 0);
    EXPECT_EQ(outcome.tree->excluded, 0);
    EXPECT_EQ(outcome.tree->root.name, "L");
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.progress.empty());
}

TEST(FolderScanner, ReportsEveryPairWithThinnedProgress)
{
    // Progress comes after every 64 resolved pairs and once more with the total. 130 ends between
    // two steps and 128 exactly on one.
    for (const int count : {130, 128}) {
        TempFolder folder;
        for (int i = 0; i < count; ++i) {
            folder.write(QString("L/f%1").arg(i), QByteArray::number(i));
            folder.write(QString("R/f%1").arg(i), QByteArray::number(i));
        }
        const Outcome outcome = scan(scanner(folder));
        ASSERT_TRUE(outcome.tree);
        EXPECT_EQ(outcome.tree->totalPairs, count);
        EXPECT_EQ(outcome.resolved.size(), count);
        for (const S status : outcome.resolved)
            EXPECT_EQ(status, S::identical);
        // With 128 pairs the last step and the closing report carry the same number, so 128 is
        // expected twice.
        const std::vector<int> expected = count == 130 ? std::vector {64, 128, 130} : std::vector {64, 128, 128};
        EXPECT_EQ(outcome.progress, expected);
        EXPECT_TRUE(outcome.finished);
        EXPECT_TRUE(std::holds_alternative<ScanEvent::Finished>(outcome.events.back().value));
        EXPECT_TRUE(std::holds_alternative<ScanEvent::Tree>(outcome.events.front().value));
    }
}

TEST(FolderScanner, ComparesContentsInChunks)
{
    TempFolder folder;
    QByteArray chunk(FolderScanner::chunkSize, 'a');
    folder.write("L/lastByte", chunk);
    // Same length as the left file and different only in the final byte of the chunk, so neither
    // the sizes nor the start of the contents can settle it.
    folder.write("R/lastByte", chunk.chopped(1) + 'b');
    // One byte longer than a chunk, so the comparison has to go on to a second read that returns a
    // single byte.
    folder.write("L/twoChunks", chunk + 'z');
    folder.write("R/twoChunks", chunk + 'z');
    folder.write("L/empty", "");
    folder.write("R/empty", "");
    folder.write("L/sizes", "abc");
    folder.write("R/sizes", "abcd");
    folder.write("L/locked", "abc");
    // Three bytes against six: the sizes alone decide. The mode set next takes away all
    // permissions, so an ordinary user could not open the file to compare it.
    folder.write("R/locked", "abcdef");
    ::chmod(QFile::encodeName(folder.filePath("R/locked")).constData(), 0);
    const Outcome outcome = scan(scanner(folder));
    EXPECT_EQ(outcome.status("lastByte"), S::modified);
    EXPECT_EQ(outcome.status("twoChunks"), S::identical);
    EXPECT_EQ(outcome.status("empty"), S::identical);
    EXPECT_EQ(outcome.status("sizes"), S::modified);
    EXPECT_EQ(outcome.status("locked"), S::modified); // other sizes: never opened
    ::chmod(QFile::encodeName(folder.filePath("R/locked")).constData(), 0600);
}

TEST(FolderScanner, LinksAndSpecialFilesAreNeverFollowedNorOpened)
{
    TempFolder folder;
    // Both sides get the same entries, so each of them should pair up as identical without its
    // target being looked at.
    for (const QString side : {"L", "R"}) {
        QDir(folder.path()).mkpath(side + "/sub");
        makeLink("nowhere", folder.filePath(side + "/dangling"));
        // Leads to the folder that holds L and R. Following it would bring the scan back to its
        // own roots again and again.
        makeLink("..", folder.filePath(side + "/up"));
        makeLink("sub", folder.filePath(side + "/toFolder"));
        // Opening a pipe for reading normally blocks until a writer appears, and none does here.
        makeFifo(folder.filePath(side + "/pipe"));
        makeLink("pipe", folder.filePath(side + "/toPipe"));
    }
    // The link's target text equals the file's contents, so only the difference in kind makes the
    // pair modified.
    makeLink("target", folder.filePath("L/linkVsFile"));
    folder.write("R/linkVsFile", "target");
    // A pipe against an empty file: there are no bytes to tell them apart, and the kind must count
    // here too.
    makeFifo(folder.filePath("L/pipeVsFile"));
    folder.write("R/pipeVsFile", "");
    // Links are compared by their target text. Neither target exists, so there is nothing else to
    // compare.
    makeLink("a", folder.filePath("L/differentTargets"));
    makeLink("b", folder.filePath("R/differentTargets"));
    const Outcome outcome = scan(scanner(folder));
    ASSERT_TRUE(outcome.finished);
    for (const QString path : {"dangling", "up", "toFolder", "toPipe", "pipe"})
        EXPECT_EQ(outcome.status(path), S::identical) << qPrintable(path);
    EXPECT_TRUE(outcome.node("up")->isSymlink);
    EXPECT_FALSE(outcome.node("up")->isDirectory);
    // The folder behind the link exists, so an empty list of children shows that the scan did not
    // enter it.
    EXPECT_TRUE(outcome.node("toFolder")->children.isEmpty());
    EXPECT_EQ(outcome.status("linkVsFile"), S::modified);
    EXPECT_TRUE(outcome.node("linkVsFile")->isSymlink);
    EXPECT_EQ(outcome.status("pipeVsFile"), S::modified);
    EXPECT_EQ(outcome.status("differentTargets"), S::modified);
}

TEST(FolderScanner, ExclusionsAndTheirCount)
{
    TempFolder folder;
    for (const QString side : {"L", "R"}) {
        folder.write(side + "/.git/config", "x");
        folder.write(side + "/.DS_Store", "x");
        folder.write(side + "/node_modules/pkg/index.js", "x");
        folder.write(side + "/sub/node_modules/a.js", "x");
        folder.write(side + "/sub/build.log", "x");
        folder.write(side + "/keep.txt", "x");
    }
    // A folder whose only content is excluded stays in the tree as an empty one-sided folder.
    folder.write("L/onlyLeft/node_modules/x", "x");
    // The rule file lies on the right only, yet sub/build.log disappears from both sides.
    folder.write("R/sub/.gitignore", "*.log\n");
    const Outcome outcome = scan(scanner(folder, IgnoreRuleSet({}, true, true)));
    ASSERT_TRUE(outcome.tree);
    // An excluded folder counts once, whatever it holds and even when both sides have it. The .git
    // and .DS_Store entries are missing from the tree too but are not counted, or the sum would be
    // higher.
    EXPECT_EQ(outcome.tree->excluded, 3 + 1); // three node_modules folders, one log on both sides
    EXPECT_EQ(outcome.node(".git"), nullptr);
    EXPECT_EQ(outcome.node(".DS_Store"), nullptr);
    EXPECT_EQ(outcome.node("sub/build.log"), nullptr);
    EXPECT_NE(outcome.node("sub/.gitignore"), nullptr);
    EXPECT_EQ(outcome.status("keep.txt"), S::identical);
    EXPECT_EQ(outcome.node("onlyLeft")->status, S::onlyLeft);
    EXPECT_TRUE(outcome.node("onlyLeft")->children.isEmpty());

    // Without the gitignore switch no file is read.
    const Outcome plain = scan(scanner(folder, IgnoreRuleSet({}, false, false)));
    EXPECT_NE(plain.node("sub/build.log"), nullptr);
    EXPECT_EQ(plain.tree->excluded, 0);
}

TEST(FolderScanner, OneSidedSubtreesCarryTheirSideOnly)
{
    TempFolder folder;
    folder.write("L/gone/a/b.txt", "x");
    QDir(folder.path()).mkpath("L/gone/empty");
    folder.write("R/new.txt", "x");
    // A folder on the left meets a file of the same name on the right.
    QDir(folder.path()).mkpath("L/both");
    folder.write("R/both", "a file on the right");
    const Outcome outcome = scan(scanner(folder));
    for (const QString path : {"gone", "gone/a", "gone/a/b.txt", "gone/empty"}) {
        ASSERT_NE(outcome.node(path), nullptr) << qPrintable(path);
        EXPECT_EQ(outcome.node(path)->status, S::onlyLeft);
        EXPECT_TRUE(outcome.node(path)->left.has_value());
        EXPECT_FALSE(outcome.node(path)->right.has_value());
        EXPECT_EQ(outcome.node(path)->leftRelativePath, path);
        EXPECT_TRUE(outcome.node(path)->rightRelativePath.isEmpty());
    }
    EXPECT_EQ(outcome.node("new.txt")->status, S::onlyRight);
    EXPECT_EQ(outcome.node("new.txt")->rightRelativePath, "new.txt");
    EXPECT_EQ(outcome.node("both")->status, S::modified); // folder against file
    EXPECT_FALSE(outcome.node("both")->isDirectory);
    // Only files present on both sides count as pairs; one-sided entries and a folder against a
    // file have nothing to read and compare.
    EXPECT_EQ(outcome.tree->totalPairs, 0);
}

TEST(FolderScanner, CancellingAfterTheTreeEndsWithoutFinished)
{
    TempFolder folder;
    // Enough pairs that the scan will usually still be busy when the tree is read.
    for (int i = 0; i < 400; ++i) {
        folder.write(QString("L/f%1").arg(i), QByteArray(4096, 'x'));
        folder.write(QString("R/f%1").arg(i), QByteArray(4096, 'x'));
    }
    QObject context;
    // The scanner is a temporary and is gone after this statement, so the running scan cannot
    // depend on it.
    auto stream = scanner(folder).scan();
    bool sawTree = false;
    bool sawFinished = false;
    stream->setReadyHandler(&context, [&] {
        // A batch taken before the cancel may hold later events too (on a loaded machine the
        // whole scan can end before the tree is read): the reader drops the rest of its batch.
        // Nothing may arrive after the cancel.
        for (const ScanEvent& event : stream->take()) {
            // Reached only when the handler runs again after the cancel, as the return below
            // leaves the batch that held the tree.
            if (sawTree) {
                sawFinished = sawFinished || std::holds_alternative<ScanEvent::Finished>(event.value);
                continue;
            }
            if (std::holds_alternative<ScanEvent::Tree>(event.value)) {
                sawTree = true;
                stream->cancel();
                return;
            }
        }
    });
    ASSERT_TRUE(waitUntil([&] { return sawTree; }, 30000));
    // Gives any call to the handler that is already queued its chance to run before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sawFinished);
    EXPECT_TRUE(stream->take().empty());
}

TEST(FolderScanner, NamesAreBytes)
{
    TempFolder folder;
    const QByteArray left = QFile::encodeName(folder.filePath("L"));
    const QByteArray right = QFile::encodeName(folder.filePath("R"));
    QDir(folder.path()).mkpath("L");
    QDir(folder.path()).mkpath("R");
    // Writes through the system calls, because a name with a lone E9 or E8 byte is not valid UTF-8
    // and would not survive a trip through QString.
    const auto writeRaw = [](const QByteArray& path, const QByteArray& bytes) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
    };
    writeRaw(left + "/caf\xE9", "one");
    writeRaw(right + "/caf\xE9", "one");
    // Same length on both sides but different contents. If the two undecodable names were confused
    // with each other, the results for E9 and E8 would not both come out right.
    writeRaw(left + "/caf\xE8", "two");
    writeRaw(right + "/caf\xE8", "TWO");
    // Two spellings of one name in one folder, and names that differ only in case.
    folder.write("L/cafe\u0301/x.txt", "nfd");
    folder.write("L/caf\u00e9/x.txt", "nfc");
    folder.write("R/caf\u00e9/x.txt", "nfc");
    // The two files differ in contents, so pairing Makefile with makefile would show up as
    // modified.
    folder.write("L/Makefile", "a");
    folder.write("L/makefile", "b");
    folder.write("R/Makefile", "a");
    folder.write("R/makefile", "b");
    FolderScanner caseSensitive = scanner(folder);
    // Fixes the answer for the test, so the result does not depend on the volume that holds the
    // temporary folder.
    caseSensitive.setCaseInsensitivityProbe([](const QByteArray&) { return false; });
    const Outcome outcome = scan(caseSensitive);
    const QString e9 = FolderFileName::fromBytes(QByteArray("caf\xE9"));
    const QString e8 = FolderFileName::fromBytes(QByteArray("caf\xE8"));
    ASSERT_NE(e9, e8);
    ASSERT_NE(outcome.node(e9), nullptr);
    ASSERT_NE(outcome.node(e8), nullptr);
    // The name for display has a replacement character, while the path still tells the two files
    // apart and turns back into the original bytes.
    EXPECT_EQ(outcome.node(e9)->name, QString("caf\uFFFD"));
    EXPECT_EQ(outcome.status(e9), S::identical);
    EXPECT_EQ(outcome.status(e8), S::modified);
    EXPECT_EQ(FolderFileName::toBytes(e9), QByteArray("caf\xE9"));
    EXPECT_EQ(outcome.status("Makefile"), S::identical);
    EXPECT_EQ(outcome.status("makefile"), S::identical);
    EXPECT_EQ(outcome.status(QString("caf\u00e9/x.txt")), S::identical);
    EXPECT_EQ(outcome.node(QString("cafe\u0301"))->status, S::onlyLeft);
    // QDir cannot see these names, so the temporary folder could not remove them.
    for (const QByteArray& side : {left, right}) {
        ::unlink((side + "/caf\xE9").constData());
        ::unlink((side + "/caf\xE8").constData());
    }
}

TEST(FolderScanner, PairsNamesAcrossCaseAndNormalisationWhereTheVolumeFoldsCase)
{
    TempFolder folder;
    folder.write("L/Readme.md", "same");
    folder.write("R/README.md", "same");
    folder.write("L/cafe\u0301/x.txt", "left");
    folder.write("R/caf\u00e9/x.txt", "right");
    FolderScanner folding = scanner(folder);
    // Makes the scanner treat the names as case-folding even on a volume that keeps case apart,
    // which lets both spellings be written first.
    folding.setCaseInsensitivityProbe([](const QByteArray&) { return true; });
    const Outcome outcome = scan(folding);
    ASSERT_NE(outcome.node("Readme.md"), nullptr);
    // The pair is one entry under the left side's spelling; the right spelling is kept only in
    // rightRelativePath.
    EXPECT_EQ(outcome.node("README.md"), nullptr);
    EXPECT_EQ(outcome.status("Readme.md"), S::identical);
    EXPECT_EQ(outcome.node("Readme.md")->rightRelativePath, "README.md");
    const ScanNode* file = outcome.node(QString("cafe\u0301/x.txt"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(outcome.status(file->relativePath), S::modified);
    EXPECT_EQ(file->leftRelativePath, QString("cafe\u0301/x.txt"));
    // Each side's path keeps its own spelling of the parent folder too, so that either file can be
    // found on disk.
    EXPECT_EQ(file->rightRelativePath, QString("caf\u00e9/x.txt"));
}
