#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <optional>
#include <random>

#include "Git/GitHunk.h"
#include "Git/GitLineEndings.h"
#include "Git/GitWriter.h"
#include "RepositorySweep.h"
#include "TestSupport.h"
#include "TrashEntries.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::ScopedEnvironment;
using tavlon::testing::TempFolder;

namespace {

using Lines = QList<QByteArray>;

// Lines with their terminators; a last line without one stays a line.
Lines splitLines(QByteArrayView bytes)
{
    Lines lines;
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype feed = bytes.indexOf('\n', start);
        const qsizetype end = feed < 0 ? bytes.size() : feed + 1;
        lines.append(bytes.sliced(start, end - start).toByteArray());
        start = end;
    }
    return lines;
}

QByteArray joined(const Lines& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line;
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A hunk's two sides read from its patch by the test itself: the lines it expects on the old side
// and the lines it puts there, each with its terminator ("\ No newline" takes the one before away).
struct Sides {
    qsizetype oldAt = 0; // zero-based line where the old side starts
    qsizetype newAt = 0;
    Lines oldLines;
    Lines newLines;
};

Sides sidesOf(const GitHunk& hunk)
{
    Sides sides;
    // A count of 0 names the line after which the side is empty.
    sides.oldAt = hunk.oldRange.isEmpty() ? hunk.oldRange.lowerBound : hunk.oldRange.lowerBound - 1;
    sides.newAt = hunk.newRange.isEmpty() ? hunk.newRange.lowerBound : hunk.newRange.lowerBound - 1;
    const qsizetype at = hunk.patchText.indexOf("\n@@");
    const Lines body = splitLines(QByteArrayView(hunk.patchText).sliced(at + 1)).mid(1);
    char last = 0;
    for (const QByteArray& line : body) {
        const char kind = line.isEmpty() ? 0 : line.front();
        if (kind == '\\') {
            if (last == ' ' || last == '-')
                sides.oldLines.back().chop(1);
            if (last == ' ' || last == '+')
                sides.newLines.back().chop(1);
            continue;
        }
        // An empty context line may lose its space (diff.suppressBlankEmpty).
        const QByteArray text = line == "\n" ? line : line.mid(1);
        const char side = line == "\n" ? ' ' : kind;
        if (side == ' ' || side == '-')
            sides.oldLines.append(text);
        if (side == ' ' || side == '+')
            sides.newLines.append(text);
        last = side;
    }
    return sides;
}

// The bytes git stores for the work-tree file (after its clean conversion): added to the index, read
// back, and the index entry set back to HEAD's, as it was.
QByteArray gitCleaned(const GitRepository& repo, const QString& path)
{
    repo.git({ QStringLiteral("add"), QStringLiteral("--"), path });
    const QByteArray stored = repo.git({ QStringLiteral("show"), QLatin1Char(':') + path });
    repo.git({ QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--"), path });
    return stored;
}

// How a generated repository stores its line ends.
enum class Ends {
    lf, // LF, no conversion
    crlf, // CR LF stored as they are
    autoCrlf, // core.autocrlf: CR LF in the work tree, LF in the index
    attributeCrlf, // "text eol=crlf" from .gitattributes
    crlfThenAuto, // committed with CR LF, core.autocrlf set afterwards: git keeps them
    mixed, // some lines CR LF, some LF, no conversion
    autoInput, // core.autocrlf=input: CR LF in the work tree, LF in the index, checked out as stored
    attributeAuto, // "text=auto" from .gitattributes: the same, by the file's own guess
};

// What checking the file out writes: HEAD's blob as it is where git only cleans, else the bytes that
// were committed (the conversions that clean and smudge give them back).
QByteArray checkedOut(const QByteArray& committed, const QByteArray& blob, Ends ends)
{
    return ends == Ends::autoInput || ends == Ends::attributeAuto ? blob : committed;
}

struct Generated {
    Ends ends = Ends::lf;
    QByteArray head; // the committed work-tree bytes
    QByteArray edited; // the work tree's bytes for the review
    bool fixWhitespace = false;
    bool suppressBlankEmpty = false;
};

// How often a file repeats lines: now and then, or in long runs of one or two lines, where a hunk's
// context is found at many places.
struct Repetition {
    int share = 6; // of 20 lines
    int kinds = 5; // how many different repeated lines
    // Runs of one line with a line of their own between them, edited with lines of their own: the
    // context of a hunk inside a run matches a line or two away, where its change would be different.
    bool runs = false;
};

QByteArray generatedLine(std::mt19937& random, int number, const Repetition& repetition)
{
    static const char* const repeated[] = { "}", "", "{", "    return value;", "end" };
    const int pick = int(random() % 20);
    if (pick < repetition.share)
        return repeated[random() % repetition.kinds];
    QByteArray line = "line " + QByteArray::number(number) + " " + QByteArray::number(random() % 1000);
    const int flavour = int(random() % 14);
    if (flavour == 0)
        line += " caf\xE9 \xFF\xFE"; // not UTF-8
    if (flavour == 1)
        line += QByteArray(300 + int(random() % 3000), char('a' + random() % 26));
    if (flavour == 2)
        line += "  "; // trailing blanks, which a whitespace fix would take away
    if (flavour == 3)
        line += "\t";
    if (flavour == 4)
        line += " lone\rCR"; // which makes git take a file for binary when it guesses
    return line;
}

// Lines without their ends, and whether the last one has one.
struct Text {
    QList<QByteArray> lines;
    bool finalNewline = true;
};

QByteArray render(const Text& text, Ends ends, std::mt19937& random)
{
    QByteArray bytes;
    for (qsizetype index = 0; index < text.lines.size(); ++index) {
        bytes += text.lines[index];
        if (index + 1 == text.lines.size() && !text.finalNewline)
            break;
        const bool crlf = ends == Ends::lf ? false : ends == Ends::mixed ? random() % 2 == 0 : true;
        bytes += crlf ? "\r\n" : "\n";
    }
    return bytes;
}

Generated generate(std::mt19937& random)
{
    Generated made;
    made.ends = Ends(random() % 8);
    made.fixWhitespace = random() % 3 == 0;
    made.suppressBlankEmpty = random() % 4 == 0;
    const int mode = int(random() % 3);
    const Repetition repetition = mode == 0 ? Repetition {}
        : mode == 1                         ? Repetition { 15 + int(random() % 5), 1 + int(random() % 2) }
                                            : Repetition { 0, 1, true };

    Text base;
    const int count = random() % 10 == 0 ? int(random() % 3) : 1 + int(random() % 150);
    for (int line = 1; line <= count; ++line) {
        if (repetition.runs && random() % 10 != 0)
            base.lines.append("}");
        else
            base.lines.append(generatedLine(random, line, repetition));
    }
    base.finalNewline = base.lines.isEmpty() || random() % 6 != 0;

    Text edited;
    if (random() % 12 != 0) {
        // Edits spread over the file, sometimes at its first and last lines, sometimes only a line or
        // two apart, so that hunks touch, merge and sit at both ends.
        const int rate = 4 + int(random() % 30);
        const bool touchEnds = random() % 2 == 0;
        for (qsizetype index = 0; index < base.lines.size(); ++index) {
            const bool atEnd = index == 0 || index + 1 == base.lines.size();
            const int roll = int(random() % rate);
            if (roll == 0 || (touchEnds && atEnd && random() % 2 == 0)) {
                // In runs, a line of its own goes in: every hunk above moves the ones below.
                switch (repetition.runs ? 2 : random() % 3) {
                case 0:
                    break; // removed
                case 1:
                    edited.lines.append(generatedLine(random, 1000 + int(index), repetition));
                    break;
                default:
                    edited.lines.append(generatedLine(random, 2000 + int(index), repetition));
                    edited.lines.append(base.lines[index]);
                }
                continue;
            }
            edited.lines.append(base.lines[index]);
        }
        if (random() % 4 == 0)
            edited.lines.append(generatedLine(random, 3000, repetition));
        edited.finalNewline = random() % 5 == 0 ? !base.finalNewline : base.finalNewline;
    } // else the file is emptied
    if (edited.lines.isEmpty())
        edited.finalNewline = true;

    made.head = render(base, made.ends, random);
    made.edited = render(edited, made.ends, random);
    return made;
}

// One generated repository: a committed file and a work-tree edit of it. Stages a random subset of
// the hunks one at a time, reading them again after each as the review does, unstages some, and
// discards the file in some repositories. After every step the index and the work tree are compared
// with the test's own line arithmetic on the hunk that was written.
void sweepOne(std::mt19937& random)
{
    const QString path = QStringLiteral("f.txt");
    const Generated made = generate(random);
    SCOPED_TRACE(::testing::Message() << "line ends " << int(made.ends) << ", whitespace fix " << made.fixWhitespace
                                      << ", suppressed blank context " << made.suppressBlankEmpty);
    GitRepository repo;
    TempFolder data;
    const ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("share"))));
    if (made.ends == Ends::autoCrlf)
        repo.git({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), QStringLiteral("true") });
    if (made.ends == Ends::attributeCrlf)
        repo.write(QStringLiteral(".gitattributes"), "f.txt text eol=crlf\n");
    if (made.ends == Ends::autoInput)
        repo.git({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), QStringLiteral("input") });
    if (made.ends == Ends::attributeAuto)
        repo.write(QStringLiteral(".gitattributes"), "f.txt text=auto\n");
    repo.write(path, made.head);
    repo.commitAll(QStringLiteral("base"));
    if (made.ends == Ends::crlfThenAuto)
        repo.git({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), QStringLiteral("true") });
    // Settings a user may have that must not change which bytes a hunk stages.
    if (made.fixWhitespace)
        repo.git({ QStringLiteral("config"), QStringLiteral("apply.whitespace"), QStringLiteral("fix") });
    if (made.suppressBlankEmpty)
        repo.git({ QStringLiteral("config"), QStringLiteral("diff.suppressBlankEmpty"), QStringLiteral("true") });
    repo.write(path, made.edited);

    const QString file = repo.path() + QLatin1Char('/') + path;
    const QByteArray headBlob = repo.git({ QStringLiteral("show"), QStringLiteral("HEAD:") + path });
    const Lines worktree = splitLines(gitCleaned(repo, path));
    const auto index = [&] { return repo.git({ QStringLiteral("show"), QLatin1Char(':') + path }); };

    // The line-end conversion the review compares with is the one git makes.
    {
        const QList<QByteArray> attributes
            = repo.git({ QStringLiteral("check-attr"), QStringLiteral("text"), QStringLiteral("crlf"),
                           QStringLiteral("eol"), QStringLiteral("--"), path })
                  .split('\n');
        const auto value
            = [&](int row) { return attributes.value(row).mid(attributes.value(row).lastIndexOf(": ") + 2); };
        const GitLineEndings::Clean kind = GitLineEndings::clean(value(0), value(1), value(2),
            GitLineEndings::autoCrlf(made.ends == Ends::autoInput ? std::optional<QByteArray>("input")
                    : made.ends == Ends::autoCrlf || made.ends == Ends::crlfThenAuto ? std::optional<QByteArray>("true")
                                                                                     : std::nullopt));
        EXPECT_EQ(
            GitLineEndings::cleaned(made.edited, kind, [&] { return std::optional(headBlob); }).value_or(made.edited),
            joined(worktree));
    }

    const GitWriter writer(repo.path());
    Lines expected = splitLines(headBlob);
    const auto checkState = [&](const char* step) {
        SCOPED_TRACE(step);
        const Lines actual = splitLines(index());
        qsizetype differs = 0;
        while (differs < actual.size() && differs < expected.size() && actual[differs] == expected[differs])
            ++differs;
        EXPECT_EQ(actual.size(), expected.size());
        EXPECT_EQ(actual.value(differs).toStdString(), expected.value(differs).toStdString())
            << "the index differs first at line " << differs + 1;
        EXPECT_EQ(readFile(file), made.edited); // the work tree is never written by a hunk
    };

    // Writes a random number of the unstaged hunks (staging) or of the staged ones (unstaging), one at a
    // time and each from a fresh read. A hunk's one side must be what the index holds and its other
    // side what the work tree holds (staging) or HEAD holds (unstaging); writing it puts exactly that
    // other side in the index, at its place.
    const Lines head = splitLines(headBlob);
    const auto writeSome = [&](bool staged) {
        const auto listed = writer.hunks(path, staged);
        ASSERT_TRUE(listed.has_value()) << listed.error().message().toStdString();
        const int count = listed->isEmpty() ? 0 : int(random() % (listed->size() + 1));
        for (int step = 0; step < count; ++step) {
            const auto hunks = writer.hunks(path, staged);
            ASSERT_TRUE(hunks.has_value());
            if (hunks->isEmpty())
                break;
            const GitHunk& hunk = hunks->at(qsizetype(random() % hunks->size()));
            SCOPED_TRACE(::testing::Message() << (staged ? "unstaging " : "staging ") << hunk.header.toStdString());
            const Sides sides = sidesOf(hunk);
            const auto [indexAt, indexLines]
                = staged ? std::pair(sides.newAt, sides.newLines) : std::pair(sides.oldAt, sides.oldLines);
            const auto [otherAt, otherLines]
                = staged ? std::pair(sides.oldAt, sides.oldLines) : std::pair(sides.newAt, sides.newLines);
            ASSERT_EQ(expected.mid(indexAt, indexLines.size()), indexLines);
            ASSERT_EQ((staged ? head : worktree).mid(otherAt, otherLines.size()), otherLines);
            const auto written = staged ? writer.unstageHunk(hunk, path) : writer.stageHunk(hunk, path);
            ASSERT_TRUE(written.has_value()) << written.error().message().toStdString();
            expected = expected.mid(0, indexAt) + otherLines + expected.mid(indexAt + indexLines.size());
            checkState(staged ? "after unstaging a hunk" : "after staging a hunk");
            if (::testing::Test::HasFailure())
                return;
        }
        // Once no hunk is left, the index holds what git would store for the work tree, or HEAD's text.
        if (writer.hunks(path, staged)->isEmpty())
            EXPECT_EQ(index(), staged ? headBlob : joined(worktree));
    };
    writeSome(false);
    if (::testing::Test::HasFailure())
        return;
    writeSome(true);
    if (::testing::Test::HasFailure())
        return;

    // Discarding: HEAD's text in the index and the work tree, and the work tree's bytes in the Trash.
    if (random() % 2 == 0) {
        const GitWriter::WorkTreeSnapshot asked = writer.workTreeSnapshot(path, false);
        const auto discarded = writer.discard(path, false, std::nullopt, asked);
        ASSERT_TRUE(discarded.has_value()) << discarded.error().message().toStdString();
        EXPECT_EQ(index(), headBlob);
        EXPECT_EQ(readFile(file), checkedOut(made.head, headBlob, made.ends));
        const QList<tavlon::testing::TrashedItem> trashed
            = tavlon::testing::trashedItemsByBytes(QFile::encodeName(data.filePath(QStringLiteral("share/Trash"))));
        EXPECT_EQ(trashed,
            (QList<tavlon::testing::TrashedItem> {
                { QFile::encodeName(QDir(repo.path()).absoluteFilePath(path)), made.edited } }));
    }
}

} // namespace

// Generated repositories against the real git: staging and unstaging hunks in random order changes
// the index by exactly those hunks and never the work tree, and a discard leaves HEAD's text with
// the work tree's in the Trash. The generator's start is printed with every failure so it replays.
TEST(GitHunkSweep, StagingUnstagingAndDiscardingAgreeWithLineArithmetic)
{
    tavlon::testing::sweepRepositories(20261217, 40, [](std::mt19937& random) { sweepOne(random); });
}
