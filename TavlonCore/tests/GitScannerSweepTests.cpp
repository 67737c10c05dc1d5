// Generated repositories, each scanned in every scope and compared with what the real git lists and
// holds: the paths as bytes, the statuses, the old names of renames, the staging of the work-tree
// scope, and the bytes of both sides of every change.

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <functional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "Git/GitChangeScanner.h"
#include "Git/GitNameStatus.h"
#include "Git/GitPathBytes.h"
#include "Git/GitStatus.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

// A repository driven by raw bytes: names go to git on its standard input, never as arguments.
class SweepRepository {
public:
    // Commits need an identity, so it is set in the repository's own configuration. The first
    // branch is named explicitly because the test later returns to it with "checkout main".
    SweepRepository()
    {
        run({ QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
        run({ QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("sweep@example.com") });
        run({ QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Sweep") });
    }

    QString path() const { return folder_.path(); }
    // Joins bytes to bytes, so a name that is not valid UTF-8, such as "latin\xE9.txt", reaches
    // the system calls unchanged.
    QByteArray native(const QByteArray& name) const { return QFile::encodeName(path()) + '/' + name; }

    // Runs git; a non-zero exit fails the test unless `mayFail`.
    QByteArray run(const QStringList& arguments, const QByteArray& input = {}, bool mayFail = false,
        const QString& indexFile = {}) const
    {
        QProcess git;
        git.setWorkingDirectory(path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps the machine's system-wide git configuration out, where a setting such as
        // core.autocrlf would change what gets stored.
        environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        // With the author and committer fixed too, constant dates make a commit's id depend only
        // on its tree, parents and message, so a replay gives the same ids.
        environment.insert(QStringLiteral("GIT_AUTHOR_DATE"), QStringLiteral("2026-01-01T00:00:00Z"));
        environment.insert(QStringLiteral("GIT_COMMITTER_DATE"), QStringLiteral("2026-01-01T00:00:00Z"));
        // With this variable git reads and writes the given index instead of .git/index, so a
        // caller can stage into a copy and leave the repository's own staging as it is.
        if (!indexFile.isEmpty())
            environment.insert(QStringLiteral("GIT_INDEX_FILE"), indexFile);
        git.setProcessEnvironment(environment);
        // Without --literal-pathspecs, a name like "*star.lf" would be taken as a pattern and
        // could match other files.
        git.start(QStringLiteral("git"), QStringList { QStringLiteral("--literal-pathspecs") } + arguments);
        git.write(input);
        // Gives git its end of input. A command that reads its standard input to the end, such as
        // "cat-file --batch", would otherwise wait for more until the timeout.
        git.closeWriteChannel();
        git.waitForFinished(60000);
        const QByteArray output = git.readAllStandardOutput();
        if (!mayFail) {
            EXPECT_EQ(git.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                         << git.readAllStandardError().toStdString();
        }
        // The output is returned even after a failed exit; the failure is recorded in the test but
        // does not stop the caller.
        return output;
    }

    // "git <command> --pathspec-from-file=- --pathspec-file-nul" over the names.
    void withNames(QStringList command, const QList<QByteArray>& names) const
    {
        // With no names the input would still be one NUL, which is an empty name and not an empty
        // list, so git is not run at all.
        if (names.isEmpty())
            return;
        // Each name ends in NUL, so "a" and "b" are sent as "a\0b\0" and names holding line feeds,
        // tabs or quotes need no escaping.
        command << QStringLiteral("--pathspec-from-file=-") << QStringLiteral("--pathspec-file-nul");
        run(command, names.join('\0') + '\0');
    }

    // Replaces whatever file or link has the name and creates the folders above it. A fatal
    // assertion in here returns from this helper only; the caller carries on with the failure
    // recorded.
    void write(const QByteArray& name, const QByteArray& bytes) const
    {
        // Makes one folder per slash: "deep/a/b/c/d.txt" gives deep, deep/a, deep/a/b and
        // deep/a/b/c. The result of mkdir is ignored because a folder may already be there.
        for (qsizetype slash = name.indexOf('/'); slash > 0; slash = name.indexOf('/', slash + 1))
            ::mkdir(native(name.left(slash)).constData(), 0755);
        ::unlink(native(name).constData());
        // The unlink before this matters twice: opening a symbolic link would write through to its
        // target, and truncating an existing file would keep its old mode. A rewritten file
        // therefore loses an executable bit.
        const int descriptor = ::open(native(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0) << name.toStdString();
        ASSERT_EQ(::write(descriptor, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(descriptor);
    }
    // The result is ignored, so removing an absent name does nothing. The folders above it stay.
    void remove(const QByteArray& name) const { ::unlink(native(name).constData()); }
    void link(const QByteArray& target, const QByteArray& name) const
    {
        ::unlink(native(name).constData());
        // The target is stored as plain text and need not exist. Unlike write(), this makes no
        // parent folders, so the link's folder must already be there.
        ASSERT_EQ(::symlink(target.constData(), native(name).constData()), 0);
    }
    bool exists(const QByteArray& name) const
    {
        // lstat looks at the link itself, so a link to nothing still counts as existing.
        struct stat info { };
        return ::lstat(native(name).constData(), &info) == 0;
    }
    bool isRegular(const QByteArray& name) const
    {
        // Again lstat: a symbolic link is not regular here, even when it points to a regular file.
        struct stat info { };
        return ::lstat(native(name).constData(), &info) == 0 && S_ISREG(info.st_mode);
    }

private:
    TempFolder folder_;
};

// The entries of "ls-tree -r -z" or "ls-files -s -z": path → "<mode> <id>", stage 0 only.
QHash<QByteArray, std::pair<QByteArray, QByteArray>> entries(const QByteArray& listing, bool isTree)
{
    QHash<QByteArray, std::pair<QByteArray, QByteArray>> result;
    for (const QByteArray& line : listing.split('\0')) {
        // The first tab ends the fixed fields and later ones belong to the name, as in
        // "tab\there.txt", since -z leaves names unquoted. The empty piece after the last NUL has
        // no tab and is skipped.
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        const QList<QByteArray> words = line.left(tab).split(' ');
        // A tree line reads "100644 blob <id>" and an index line "100644 <id> 0", so the third
        // word is the id in one and the stage in the other. An unmerged path has only stages 1 to
        // 3 and so is absent from the result.
        if (words.size() < 3 || (!isTree && words[2] != "0"))
            continue;
        result.insert(line.mid(tab + 1), { words[0], isTree ? words[2] : words[1] });
    }
    return result;
}

// The blobs of the ids, read in one "cat-file --batch".
QHash<QByteArray, QByteArray> blobs(const SweepRepository& repo, const QSet<QByteArray>& ids)
{
    // The order of the set does not matter, because every reply begins with the id it answers.
    QByteArray input;
    for (const QByteArray& id : ids)
        input += id + '\n';
    const QByteArray output = repo.run({ QStringLiteral("cat-file"), QStringLiteral("--batch") }, input);
    QHash<QByteArray, QByteArray> result;
    qsizetype at = 0;
    while (at < output.size()) {
        const qsizetype end = output.indexOf('\n', at);
        // A found object is announced as "<id> <type> <size>". An unknown one gives only "<id>
        // missing", two words, which ends the reading.
        const QList<QByteArray> header = output.mid(at, end - at).split(' ');
        if (header.size() < 3)
            break;
        // The body is cut by its announced size, not by searching for its end, since a blob may
        // itself hold line feeds.
        const qsizetype size = header[2].toLongLong();
        result.insert(header[0], output.mid(end + 1, size));
        // Steps over the header's line feed, the body and the line feed after it. With a 40-digit
        // id and "blob 5", the header ends at 47, the body fills 48 to 52 and the next header
        // starts at 47 + 1 + 5 + 1 = 54.
        at = end + 1 + size + 1;
    }
    return result;
}

QByteArray readSide(const QString& file)
{
    // The marker keeps a missing file apart from an empty one; an expected empty side would
    // otherwise match a file that was never written.
    QFile side(file);
    return side.open(QIODevice::ReadOnly) ? side.readAll() : QByteArray("<unreadable>");
}

QString quoted(const QByteArray& bytes)
{
    // Used only in failure messages; the comparisons work on the bytes themselves.
    return GitPathBytes::shown(GitPathBytes::decode(bytes));
}

GitChangeStatus statusOf(char letter)
{
    // Only the letter counts, so the similarity score in "R087" is dropped before this. Letters
    // without a case of their own, M and U among them, read as modified.
    switch (letter) {
    case 'A': return GitChangeStatus::added;
    case 'D': return GitChangeStatus::deleted;
    case 'R': return GitChangeStatus::renamed;
    case 'C': return GitChangeStatus::copied;
    case 'T': return GitChangeStatus::typeChanged;
    default: return GitChangeStatus::modified;
    }
}

// One change the scan has to report. For a rename, `path` is the new name.
struct Expected {
    QByteArray path;
    QByteArray oldPath; // empty unless renamed or copied
    GitChangeStatus status;
};

// "git diff --name-status -M -z" read by hand.
QList<Expected> nameStatus(const QByteArray& output)
{
    QList<Expected> result;
    const QList<QByteArray> fields = output.split('\0');
    // A plain record takes two fields and a rename or copy three. For "R100", "a", "b", "M", "c"
    // and the empty piece after the last NUL, i goes 0, 3, 5 and stops there, as no field follows.
    for (qsizetype i = 0; i + 1 < fields.size();) {
        const QByteArray& letters = fields[i];
        if (letters.isEmpty()) {
            ++i;
            continue;
        }
        if (letters[0] == 'R' || letters[0] == 'C') {
            // Git writes the old name first, while Expected holds the new one first. value() gives
            // an empty name if the listing ends early.
            result.append({ fields.value(i + 2), fields[i + 1], statusOf(letters[0]) });
            i += 3;
        } else {
            result.append({ fields[i + 1], {}, statusOf(letters[0]) });
            i += 2;
        }
    }
    return result;
}

// A set's names in a fixed order, so that a starting value always replays the same repositories.
QList<QByteArray> sorted(const QSet<QByteArray>& set)
{
    // Qt seeds its hashes per process, so a set's own order can differ between runs. Loops over
    // these names draw random numbers as they go, and another order would give other repositories.
    QList<QByteArray> list(set.cbegin(), set.cend());
    std::ranges::sort(list);
    return list;
}

// The names cover what git quotes, bytes that are not UTF-8, a leading dash, a pattern character
// and a word that is also a revision. The endings .txt, .crlf and .lf are those the attribute
// patterns match. The length of the list feeds the draws, so adding a name changes the generated
// repositories.
const QList<QByteArray> names {
    "plain.txt",
    "with space.txt",
    "tab\there.txt",
    "quote\"d.txt",
    "back\\slash.txt",
    "new\nline.txt",
    "caf\xC3\xA9.txt",
    "latin\xE9.txt",
    "\xEF\xBB\xBF" "bom.txt",
    "-dash.crlf",
    "HEAD",
    "*star.lf",
    "deep/a/b/c/d.txt",
    "dir two/x y.crlf",
    "dir two/raw\xFF.bin",
    "empty",
    "other.lf",
    "sub/file.txt",
};

// Each entry is the whole content of a .gitattributes file. "text=auto" lets git tell text from
// binary, "-text" turns conversion off, and where two lines match a name the later one wins for
// the attributes it sets.
const QList<QByteArray> attributeChoices {
    "",
    "*.txt text\n",
    "* text=auto\n",
    "*.crlf eol=crlf\n*.lf text eol=lf\n",
    "* -text\n",
    "*.txt crlf\n*.crlf text=auto eol=crlf\n",
};

// The null entry means that the setting is never written. "true" converts to LF when staging and
// to CR LF on checkout; "input" converts only when staging.
const QList<QString> autoCrlfChoices { QString(), QStringLiteral("true"), QStringLiteral("input"),
    QStringLiteral("false") };

QByteArray randomContent(std::mt19937& random)
{
    // The standard fixes the sequence of mt19937, and a plain modulo keeps each draw independent
    // of the library, which the standard distributions do not promise. n must be above zero.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const int lines = 1 + pick(6);
    QByteArray text;
    switch (pick(8)) {
    case 0: return {};
    case 1: // binary
        text = "bin\0ary\x01\x02";
        text += QByteArray::number(pick(1000));
        return text;
    case 2: // lone CR
        // Git's automatic conversion takes a file with a lone CR for binary and leaves its line
        // ends alone.
        return "one\rtwo\r" + QByteArray::number(pick(1000)) + "\n";
    default:
        break;
    }
    const int ends = pick(4); // 0: LF, 1: CR LF, 2: mixed, 3: LF without a final one
    for (int line = 0; line < lines; ++line) {
        // Only twenty different lines exist, so separate files can come out alike and git may pair
        // them as a rename. The expected list is git's own, so such a pairing needs no special
        // case.
        text += "line " + QByteArray::number(pick(20));
        // In the mixed form every line draws its own ending; the other forms use up no number
        // here.
        const bool crlf = ends == 1 || (ends == 2 && pick(2) == 0);
        if (ends == 3 && line + 1 == lines)
            break;
        text += crlf ? "\r\n" : "\n";
    }
    return text;
}

// Git's staging of a porcelain v2 "XY": nothing in the index, all of it, or part of it.
StagingState stagingOf(char x, char y)
{
    // X compares the index with HEAD, and Y the work tree with the index. So ".M" is unstaged,
    // "A." is staged, and "MM" as well as the unmerged "UU" is partial.
    if (x == '.' || x == '?' || x == '!')
        return StagingState::unstaged;
    return y == '.' ? StagingState::staged : StagingState::partial;
}

QHash<QByteArray, StagingState> stagingFromStatus(const QByteArray& output, QSet<QByteArray>& untracked,
    QSet<QByteArray>& unmerged, QHash<QByteArray, QByteArray>& renamedFrom)
{
    // The three reference parameters are only added to, never cleared, so the caller passes them
    // in empty.
    QHash<QByteArray, StagingState> result;
    const QList<QByteArray> fields = output.split('\0');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray& field = fields[i];
        if (field.startsWith("? ")) {
            // A path dropped from the index but kept on disk has already appeared as deleted; this
            // insert replaces that state with unstaged.
            untracked.insert(field.mid(2));
            result.insert(field.mid(2), StagingState::unstaged);
            continue;
        }
        // "1 XY sub mH mI mW hH hI path", "2 XY sub mH mI mW hH hI Xscore path NUL orig", "u XY sub m1 m2 m3 mW h1 h2 h3 path"
        const int words = field.startsWith("1 ") ? 8 : field.startsWith("2 ") ? 9 : field.startsWith("u ") ? 10 : 0;
        // Skips the empty piece after the last NUL and any record that is not a change.
        if (words == 0)
            continue;
        qsizetype at = 0;
        // Counts spaces up to the path instead of splitting, because the path may hold spaces too.
        // In a "1" record eight fields are passed over, and "with space.txt" remains whole.
        for (int word = 0; word < words; ++word)
            at = field.indexOf(' ', at) + 1;
        result.insert(field.mid(at), stagingOf(field[2], field[3]));
        if (field.startsWith("u "))
            unmerged.insert(field.mid(at));
        // The original path is a field of its own. Advancing i consumes it, so it is not read as
        // the next record.
        if (field.startsWith("2 "))
            renamedFrom.insert(field.mid(at), fields.value(++i));
    }
    return result;
}

} // namespace

TEST(GitScannerSweep, GeneratedRepositoriesScanAsGitListsAndHoldsThem)
{
    // Decides every draw below. Another value, or a draw added or moved, gives other repositories,
    // and then the check of the forms at the end may need more rounds.
    constexpr unsigned startValue = 20261217;
    constexpr int repositories = 24;
    std::mt19937 random(startValue);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto anyName = [&] { return names[pick(int(names.size()))]; };
    // The forms the repositories held, so that a change to the generator cannot quietly stop making one.
    QSet<QString> seen;

    for (int round = 0; round < repositories; ++round) {
        // Names the start and the round in every failure message, which is enough to find the
        // repository again.
        SCOPED_TRACE(::testing::Message() << "generator's start " << startValue << ", repository " << round);
        SweepRepository repo;
        // The setting comes before the first commit, or after it: then files committed with CR LF
        // stay so under the automatic conversion.
        const QString autoCrlf = autoCrlfChoices[pick(int(autoCrlfChoices.size()))];
        const bool settingFirst = pick(2) == 0;
        if (!autoCrlf.isEmpty() && settingFirst)
            repo.run({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), autoCrlf });
        repo.write(".gitattributes", attributeChoices[pick(int(attributeChoices.size()))]);
        // The ignored file written later must not appear in any listing; the count of changes
        // would show it.
        repo.write(".gitignore", "*.ign\n");

        // The base: a handful of files, some executable, one a symbolic link.
        QSet<QByteArray> tracked;
        // Draws four to nine names, but a repeated name is skipped, so fewer files may result.
        for (int file = 0, count = 4 + pick(6); file < count; ++file) {
            const QByteArray name = anyName();
            if (tracked.contains(name) || name == "sub/file.txt")
                continue;
            repo.write(name, randomContent(random));
            if (pick(6) == 0)
                ::chmod(repo.native(name).constData(), 0755);
            tracked.insert(name);
        }
        // Git stores the target's text as the blob, so it does not matter whether plain.txt was
        // drawn. The link is not among `names` and stays unchanged in the steps below.
        repo.link("plain.txt", "link");
        repo.run({ QStringLiteral("add"), QStringLiteral("-A") });
        repo.run({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base") });
        if (!autoCrlf.isEmpty() && !settingFirst)
            repo.run({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), autoCrlf });
        // Kept as an id because the branch moves on with the next commit.
        const QString base = QString::fromLatin1(repo.run({ QStringLiteral("rev-parse"), QStringLiteral("HEAD") }).trimmed());

        // A side branch that changes some of the same files, merged later with conflicts.
        const bool conflict = pick(3) == 0;
        QList<QByteArray> conflicting;
        if (conflict) {
            repo.run({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side") });
            for (const QByteArray& name : sorted(tracked)) {
                if (pick(2) == 0) {
                    pick(3) == 0 ? repo.remove(name) : repo.write(name, "side " + randomContent(random));
                    // Removed files are noted as well: if main then rewrites such a file, the
                    // merge meets a change on one side and a deletion on the other.
                    conflicting.append(name);
                }
            }
            // Added on both branches with different content, it leaves git no common version to
            // merge from, so the merge stops with a conflict. It is not among `names`, so no later
            // step stages it and it remains unmerged.
            repo.write("both-added.txt", "side\n");
            repo.run({ QStringLiteral("add"), QStringLiteral("-A") });
            repo.run({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("side") });
            // Brings back the base's files, including those the side branch removed, before the
            // head is built on them.
            repo.run({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        }

        // The head: changes, additions, deletions, renames with and without edits, mode and type changes.
        for (const QByteArray& name : sorted(tracked)) {
            switch (pick(7)) {
            case 0: repo.write(name, randomContent(random)); break;
            // The loop runs over a sorted copy, so taking a name out of the set does not disturb
            // it.
            case 1: repo.remove(name); tracked.remove(name); break;
            case 2: ::chmod(repo.native(name).constData(), 0755); break;
            default: break;
            }
        }
        for (const QByteArray& name : conflicting) {
            // A file deleted just above stays deleted. For the others, "main " against "side "
            // makes the first lines differ on the two branches.
            if (repo.isRegular(name))
                repo.write(name, "main " + randomContent(random));
        }
        if (conflict)
            repo.write("both-added.txt", "main\n");
        if (repo.isRegular("plain.txt") && pick(2) == 0) {
            // A rename into another folder, with or without an edit.
            ::mkdir(repo.native("moved").constData(), 0755);
            ASSERT_EQ(::rename(repo.native("plain.txt").constData(), repo.native("moved/plain.txt").constData()), 0);
            // The old bytes are read while the argument is built, before write() unlinks the file.
            if (pick(2) == 0)
                repo.write("moved/plain.txt", readSide(QFile::decodeName(repo.native("moved/plain.txt"))) + "moved\n");
        }
        // Gives every round a sure addition. Without any change "git commit" would exit with an
        // error and fail run().
        repo.write("added-" + QByteArray::number(round) + ".txt", randomContent(random));
        repo.run({ QStringLiteral("add"), QStringLiteral("-A") });
        repo.run({ QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("head") });
        // Taken before the merge. A merge stopped by a conflict makes no commit, so this id is
        // still HEAD when the scopes are scanned.
        const QString head = QString::fromLatin1(repo.run({ QStringLiteral("rev-parse"), QStringLiteral("HEAD") }).trimmed());
        if (conflict) {
            // A conflict makes "git merge" exit with an error, so here a failure is allowed.
            repo.run({ QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--no-edit"), QStringLiteral("side") },
                {}, true);
        }

        // The work tree and the index, in two steps: what is staged, then what changes after it.
        const QList<QByteArray> present = [&] {
            // Collected once after the merge, in the order of `names`, so the edits below do not
            // change what the loop visits.
            QList<QByteArray> all;
            for (const QByteArray& name : names) {
                if (repo.isRegular(name))
                    all.append(name);
            }
            return all;
        }();
        QList<QByteArray> toStage;
        QList<QByteArray> intentToAdd;
        QList<QByteArray> unstage;
        // Steps to run once staging is done. They hold the name by value, as the loop's variable
        // is gone by then, and the repository by reference.
        QList<std::function<void()>> afterwards;
        for (const QByteArray& name : present) {
            switch (pick(12)) {
            case 0: repo.write(name, randomContent(random)); toStage.append(name); break;
            case 1: // staged, then changed again
                repo.write(name, randomContent(random));
                toStage.append(name);
                // The content is drawn now, when the step is made, so the sequence of draws does
                // not depend on when it runs.
                afterwards.append([&repo, name, content = randomContent(random)] { repo.write(name, content); });
                break;
            case 2: repo.write(name, randomContent(random)); break;
            case 3: repo.remove(name); break;
            case 4: // a link to a folder or to nothing
                // A target is relative to the link's own folder, so a link inside "dir two" leads
                // nowhere with either of them.
                repo.link(pick(2) ? QByteArray("untracked folder") : QByteArray("nowhere/at all"), name);
                break;
            case 5: // a file turned into a folder
                repo.remove(name);
                // write() makes a folder of the old file's name, which works only once the file is
                // gone. Git then sees the file as deleted and the one inside as untracked.
                repo.write(name + "/inside.txt", randomContent(random));
                break;
            case 6: ::chmod(repo.native(name).constData(), 0755); break;
            // Leaves the index but stays on disk, so it is deleted in the staged scope and
            // untracked in the work-tree scope.
            case 7: unstage.append(name); break;
            case 8: // a rename made by hand and staged
                if (!repo.exists(name + ".renamed")) {
                    const QByteArray bytes = readSide(QFile::decodeName(repo.native(name)));
                    repo.remove(name);
                    repo.write(name + ".renamed", bytes + (pick(2) ? "" : "tail\n"));
                    // The old name is staged too, so that its deletion reaches the index; git
                    // needs the deletion and the addition together to see a rename.
                    toStage << name << name + ".renamed";
                    // A new file where the old one was: its old side shares the rename's path.
                    if (pick(2) == 0)
                        afterwards.append([&repo, name, content = randomContent(random)] { repo.write(name, content); });
                }
                break;
            default: break;
            }
        }
        for (int extra = 0, count = pick(4); extra < count; ++extra) {
            const QByteArray name = "new " + QByteArray::number(extra) + (pick(2) ? ".txt" : ".crlf");
            repo.write(name, randomContent(random));
            switch (pick(4)) {
            case 0: toStage.append(name); break;
            case 1: // staged, then deleted from the work tree
                toStage.append(name);
                afterwards.append([&repo, name] { repo.remove(name); });
                break;
            // "add -N" records the name without its content. The status gives it as ".A", which
            // reads as unstaged.
            case 2: intentToAdd.append(name); break;
            default: break; // untracked
            }
        }
        // Status is asked for with --untracked-files=all, so it names this file itself instead of
        // only its folder.
        repo.write("untracked folder/" + anyName(), randomContent(random));
        repo.write("ignored.ign", "ignored\n");
        // No name is in two of these lists, so their commands do not undo each other. The later
        // steps must come last, since a change made before "git add" would be staged with it.
        repo.withNames({ QStringLiteral("add"), QStringLiteral("-A") }, toStage);
        repo.withNames({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("--cached") }, unstage);
        repo.withNames({ QStringLiteral("add"), QStringLiteral("-N") }, intentToAdd);
        for (const auto& step : afterwards)
            step();

        // What git holds: the trees, the index, and the work tree as "git add" would store it.
        const auto baseTree = entries(repo.run({ QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), base }), true);
        const auto headTree = entries(repo.run({ QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), head }), true);
        const auto index = entries(repo.run({ QStringLiteral("ls-files"), QStringLiteral("-s"), QStringLiteral("-z") }), false);
        QTemporaryDir scratch;
        // The copy lies outside the repository, so the "git add -A" below does not pick it up as a
        // file.
        const QString copy = scratch.filePath(QStringLiteral("index"));
        QFile::copy(repo.path() + QStringLiteral("/.git/index"), copy);
        // The copy is dated long ago, so that git trusts no entry's file times and reads every file
        // again: a file rewritten in the second it was staged, at the same size, looks unchanged.
        const struct utimbuf longAgo { 1, 1 };
        ASSERT_EQ(::utime(QFile::encodeName(copy).constData(), &longAgo), 0);
        // Stages the whole work tree into the copy: line ends are converted as git would store
        // them, and an unmerged path becomes an ordinary stage 0 entry. The blobs go into the
        // repository's object store, where "cat-file" finds them, while the real index keeps its
        // staging.
        repo.run({ QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("-f") }, {}, true, copy);
        const auto workTree = entries(repo.run({ QStringLiteral("ls-files"), QStringLiteral("-s"), QStringLiteral("-z") }, {}, false, copy), false);
        QSet<QByteArray> ids;
        // Ids shared by several listings are collected once, and a single git process then reads
        // them all.
        for (const auto* map : { &baseTree, &headTree, &index, &workTree }) {
            for (const auto& [mode, id] : *map)
                ids.insert(id);
        }
        const QHash<QByteArray, QByteArray> bytes = blobs(repo, ids);
        const auto side = [&](const QHash<QByteArray, std::pair<QByteArray, QByteArray>>& map,
                              const QByteArray& path) -> std::optional<QByteArray> {
            // An absent path gives no value, which stays distinct from a file that is there but
            // empty.
            const auto entry = map.constFind(path);
            if (entry == map.cend())
                return std::nullopt;
            return bytes.value(entry->second);
        };

        QSet<QByteArray> untracked;
        QSet<QByteArray> unmerged;
        QHash<QByteArray, QByteArray> renamedFrom;
        const QHash<QByteArray, StagingState> staging = stagingFromStatus(
            repo.run({ QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"),
                QStringLiteral("--untracked-files=all") }),
            untracked, unmerged, renamedFrom);
        // The short status the review also reads names the same paths, renames and staging.
        QHash<QByteArray, std::pair<QByteArray, StagingState>> shortStatus;
        for (const GitStatusEntry& entry : GitStatus::parse(repo.run({ QStringLiteral("status"),
                 QStringLiteral("--porcelain"), QStringLiteral("-z"), QStringLiteral("--untracked-files=all") }))) {
            shortStatus.insert(GitPathBytes::encode(entry.path),
                { entry.oldPath ? GitPathBytes::encode(*entry.oldPath) : QByteArray(), entry.staging });
            // A path out of the index but on disk is listed twice; its untracked entry comes last.
            if (entry.isUntracked)
                EXPECT_TRUE(untracked.contains(GitPathBytes::encode(entry.path)));
        }
        // The loop below visits only the paths of the v2 status, so this count is what shows a
        // path that only the short status lists.
        EXPECT_EQ(shortStatus.size(), staging.size());
        for (auto it = staging.cbegin(); it != staging.cend(); ++it) {
            EXPECT_EQ(shortStatus.value(it.key()).second, it.value()) << quoted(it.key()).toStdString();
            EXPECT_EQ(shortStatus.value(it.key()).first, renamedFrom.value(it.key())) << quoted(it.key()).toStdString();
        }

        // Each scope after the first rescans the root of the one before: sides rewritten in place,
        // files of changes that are gone pruned.
        std::optional<QString> root;
        // Runs on every way out of the round, including a fatal assertion or the early return
        // below.
        const auto cleanup = qScopeGuard([&] {
            if (root)
                QDir(*root).removeRecursively();
        });
        for (const GitDiffScope& scope : { GitDiffScope::workingTree(), GitDiffScope::staged(),
                 GitDiffScope::range(base, head), GitDiffScope::vsRef(base) }) {
            SCOPED_TRACE(scope.title().toStdString());
            QStringList listing { QStringLiteral("diff"), QStringLiteral("--name-status"), QStringLiteral("-M"),
                QStringLiteral("-z") };
            // The work-tree scope compares HEAD with the files, the staged one HEAD with the
            // index, vsRef the base with the files, and range the two commits.
            switch (scope.kind) {
            case GitDiffScope::Kind::workingTree: listing << QStringLiteral("HEAD"); break;
            case GitDiffScope::Kind::staged: listing << QStringLiteral("--cached"); break;
            case GitDiffScope::Kind::vsRef: listing << base; break;
            case GitDiffScope::Kind::range: listing << base + QStringLiteral("..") + head; break;
            }
            // Ends the revisions. Without it git could not tell the revision HEAD from the file of
            // that name and would refuse the command.
            listing << QStringLiteral("--");
            const QByteArray listed = repo.run(listing);
            QList<Expected> expected = nameStatus(listed);
            // The history's reader of the same listing frames every record alike (its names are shown
            // as UTF-8, U+FFFD for each byte that is not).
            const QList<GitNameStatusRecord> parsed = GitNameStatus::parse(listed);
            EXPECT_EQ(parsed.size(), expected.size());
            // The shorter length bounds the loop, because the check before it records a difference
            // without stopping.
            for (qsizetype i = 0; i < qMin(parsed.size(), expected.size()); ++i) {
                EXPECT_EQ(parsed[i].path, GitPathBytes::displayed(GitPathBytes::decode(expected[i].path)));
                EXPECT_EQ(parsed[i].oldPath.value_or(QString()),
                    GitPathBytes::displayed(GitPathBytes::decode(expected[i].oldPath)));
                EXPECT_EQ(parsed[i].status, expected[i].status);
            }
            // Only this scope adds untracked files; for vsRef, git's own listing is the whole
            // expectation.
            if (scope.kind == GitDiffScope::Kind::workingTree) {
                // Untracked files follow, one change per path: a path git lists twice is its untracked file.
                expected.removeIf([&](const Expected& change) { return untracked.contains(change.path); });
                for (const QByteArray& name : untracked)
                    expected.append({ name, {}, GitChangeStatus::untracked });
            }

            const auto scanned = GitChangeScanner(repo.path()).scan(scope, root);
            ASSERT_TRUE(scanned.has_value()) << scanned.error().description().toStdString();
            // Handed to the next scan, which reuses the folder.
            root = scanned->materializationRoot;
            QSet<QString> sideFiles;
            // Hidden and system entries are included, so that a leftover dot file or a link to
            // nothing is counted too.
            for (QDirIterator it(*root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
                 it.hasNext();)
                sideFiles.insert(QDir::cleanPath(it.next()));
            QSet<QString> listedFiles;
            for (const GitFileChange& change : scanned->changes)
                listedFiles << QDir::cleanPath(change.leftURL) << QDir::cleanPath(change.rightURL);
            EXPECT_EQ(sideFiles, listedFiles) << "the root holds exactly the sides of the changes";
            // Equal paths fall together in the set, so three changes must give six different
            // files. An added or deleted change therefore also has a file for its empty side.
            EXPECT_EQ(listedFiles.size(), 2 * scanned->changes.size()) << "no two sides share a file";

            QHash<QByteArray, const GitFileChange*> byPath;
            // The pointers lead into scanned->changes, which must not be altered while the map is
            // in use.
            for (const GitFileChange& change : scanned->changes)
                byPath.insert(GitPathBytes::encode(change.path), &change);
            // Shows a path the scan reports beyond git's list; the loop below finds only those
            // that are missing.
            EXPECT_EQ(byPath.size(), expected.size());
            for (const Expected& want : std::as_const(expected)) {
                SCOPED_TRACE(quoted(want.path).toStdString());
                const GitFileChange* change = byPath.value(want.path);
                ASSERT_NE(change, nullptr) << "not listed";
                EXPECT_EQ(rawValue(change->status), rawValue(want.status));
                EXPECT_EQ(change->oldPath ? GitPathBytes::encode(*change->oldPath) : QByteArray(), want.oldPath);
                if (scope.kind == GitDiffScope::Kind::workingTree) {
                    const auto state = staging.constFind(want.path);
                    // A path the status does not name must have no staging at all, which is not
                    // the same as unstaged.
                    EXPECT_EQ(change->staging, state == staging.cend() ? std::nullopt : std::optional(*state));
                } else {
                    EXPECT_FALSE(change->staging.has_value());
                }

                // A rename's old side is stored under its old name, every other change's under the
                // same path.
                const QByteArray oldPath = want.oldPath.isEmpty() ? want.path : want.oldPath;
                const auto& oldTree = scope.kind == GitDiffScope::Kind::workingTree
                        || scope.kind == GitDiffScope::Kind::staged ? headTree : baseTree;
                const QByteArray oldSide = want.status == GitChangeStatus::added
                        || want.status == GitChangeStatus::untracked ? QByteArray()
                    // An unmerged path may be one that the old side never had.
                    : side(oldTree, oldPath).value_or(unmerged.contains(oldPath) ? QByteArray() : "<none>");
                // Stays empty for a deletion, whose new side must be an empty file.
                QByteArray newSide;
                if (want.status != GitChangeStatus::deleted) {
                    switch (scope.kind) {
                    case GitDiffScope::Kind::workingTree:
                    case GitDiffScope::Kind::vsRef:
                        // These are the bytes as git would store them, not as they lie on disk: a
                        // CR LF file that git converts is expected with LF.
                        newSide = side(workTree, want.path).value_or("<none>");
                        break;
                    case GitDiffScope::Kind::staged:
                        // An unmerged path has nothing at stage 0: its side is the work tree's file, if any.
                        newSide = side(index, want.path).value_or(side(workTree, want.path).value_or(QByteArray()));
                        break;
                    case GitDiffScope::Kind::range:
                        newSide = side(headTree, want.path).value_or("<none>");
                        break;
                    }
                }
                seen.insert(rawValue(want.status));
                if (unmerged.contains(want.path))
                    seen.insert(QStringLiteral("unmerged"));
                if (GitPathBytes::hasRawBytes(change->path))
                    seen.insert(QStringLiteral("not UTF-8"));
                if (want.path.contains('\n'))
                    seen.insert(QStringLiteral("line feed in a name"));
                if (change->staging == StagingState::partial)
                    seen.insert(QStringLiteral("partly staged"));
                // The file on disk differs from its expected side, so git converted it on the way
                // in.
                if (scope.kind == GitDiffScope::Kind::workingTree && repo.isRegular(want.path)
                    && readSide(QFile::decodeName(repo.native(want.path))) != newSide)
                    seen.insert(QStringLiteral("line ends converted"));
                if (scope.kind == GitDiffScope::Kind::workingTree && repo.exists(want.path) && !repo.isRegular(want.path))
                    seen.insert(QStringLiteral("symbolic link"));
                // True for a change such as "other.lf" deleted while "other.lf/inside.txt" is
                // untracked, where one path is both a file and a folder.
                if (std::ranges::any_of(expected, [&](const Expected& other) { return other.path.startsWith(want.path + '/'); }))
                    seen.insert(QStringLiteral("file and folder"));
                EXPECT_EQ(readSide(change->leftURL), oldSide) << "old side";
                EXPECT_EQ(readSide(change->rightURL), newSide) << "new side";
            }
            // Stops at the first scope that fails, since the next one would rescan the same root.
            // The check of the forms is then skipped, as not all rounds were generated.
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // These words must match those put into `seen`, the first ones being the raw values of the
    // statuses. "copied" is not among them because -M looks for renames only.
    for (const char* form : { "added", "modified", "deleted", "renamed", "typeChanged", "untracked", "unmerged",
             "not UTF-8", "line feed in a name", "partly staged", "line ends converted", "symbolic link",
             "file and folder" })
        EXPECT_TRUE(seen.contains(QString::fromLatin1(form))) << "no repository held: " << form;
}
