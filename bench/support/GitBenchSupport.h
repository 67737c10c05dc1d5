#pragma once

// Git for the benchmarks that measure against it: running git, timing a piece of work, and
// repositories of many changed source files made with git before the timing.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <functional>

namespace tavlon::bench {

// Runs git in the folder and answers its standard output, read as it comes (a large output never
// fills the pipe).
inline QByteArray runGit(const QString& folder, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    if (!input.isEmpty())
        git.write(input);
    git.closeWriteChannel();
    QByteArray output;
    while (git.state() != QProcess::NotRunning) {
        git.waitForReadyRead(-1);
        output += git.readAllStandardOutput();
    }
    return output + git.readAllStandardOutput();
}

// Git's own time for a piece of work, the baseline a measurement is held against: its output goes
// straight to the null device and its input comes from a file, as in "git … <in >/dev/null", so
// that no reading through a pipe on our side is counted as git's.
inline void runGitAlone(const QString& folder, const QStringList& arguments, const QString& inputFile = {})
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.setStandardOutputFile(QProcess::nullDevice());
    git.setStandardErrorFile(QProcess::nullDevice());
    git.setStandardInputFile(inputFile.isEmpty() ? QProcess::nullDevice() : inputFile);
    git.start(QStringLiteral("git"), arguments);
    git.waitForFinished(-1);
}

inline double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// A repository of `count` committed source files of about 120 lines, spread over folders; then all
// of them modified in the working tree, or (`committed`) changed by a second commit. The commits are
// tagged "base" and "head".
struct ChangedRepository {
    QTemporaryDir dir;

    ChangedRepository(int count, bool committed)
    {
        const QString path = dir.path();
        runGit(path, { "init", "-q", "-b", "main" });
        runGit(path, { "config", "user.name", "Bench" });
        runGit(path, { "config", "user.email", "bench@example.com" });
        write(count, 0);
        runGit(path, { "add", "-A" });
        runGit(path, { "commit", "-q", "-m", "first" });
        runGit(path, { "tag", "base" });
        write(count, 1);
        if (committed) {
            runGit(path, { "commit", "-q", "-a", "-m", "second" });
            runGit(path, { "tag", "head" });
        }
        runGit(path, { "status", "--porcelain" }); // fresh stat data in the index, as in a repository in use
    }
    QString path() const { return dir.path(); }

    // The blob ids of both sides of every change between "base" and "head", one a line, as
    // "git cat-file --batch" reads them; written to a file in the repository's git folder for
    // runGitAlone, answered as its path.
    QString blobsOfRangeFile() const
    {
        const QString file = dir.filePath(QStringLiteral(".git/blobs-of-range.txt"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(blobsOfRange());
        return file;
    }
    QByteArray blobsOfRange() const
    {
        QByteArray blobs;
        for (const QByteArray& line : runGit(path(), { "diff", "--raw", "--no-abbrev", "base", "head" }).split('\n')) {
            const QList<QByteArray> words = line.split('\t').value(0).split(' ');
            if (words.size() >= 4)
                blobs += words[2] + "\n" + words[3] + "\n";
        }
        return blobs;
    }

private:
    void write(int count, int version) const
    {
        for (int i = 0; i < count; ++i) {
            const QString file = dir.path()
                + QStringLiteral("/src/module%1/part%2/file%3.cpp").arg(i % 20).arg(i % 97).arg(i);
            QDir().mkpath(QFileInfo(file).absolutePath());
            QByteArray text;
            for (int line = 0; line < 120; ++line)
                text += "    value_" + QByteArray::number(i) + "_" + QByteArray::number(line) + " = compute("
                    + QByteArray::number(line * (line % 7 == 3 ? version + 1 : 1)) + ");\n";
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(text);
        }
    }
};

} // namespace tavlon::bench
