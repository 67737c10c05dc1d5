#pragma once

// A peer program (git, cmp) run on the same inputs in the same run as a measurement, for the
// figure it is held against.
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <cstdio>

namespace tavlon::bench {

// What a peer program took: its wall time and its own peak memory, and how it ended (`ran` false
// when it could not be run).
struct PeerFigures {
    bool ran = false;
    double wall = 0;
    double peak = 0;
    int exitCode = -1;
};

// Runs `arguments` (the program first) under /usr/bin/time, which tells the program's own peak
// memory (a child's resource usage would count the memory of the process it was started from).
inline PeerFigures measurePeer(const QStringList& arguments)
{
    QTemporaryDir folder;
    const QString report = folder.filePath(QStringLiteral("time.txt"));
    QProcess program;
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral("/usr/bin/time"),
        QStringList { QStringLiteral("-o"), report, QStringLiteral("-f"), QStringLiteral("%M") } + arguments);
    PeerFigures figures;
    if (!program.waitForFinished(-1))
        return figures;
    figures.ran = true;
    figures.wall = double(clock.nsecsElapsed()) / 1e6;
    QFile peak(report);
    if (peak.open(QIODevice::ReadOnly))
        figures.peak = peak.readAll().trimmed().split('\n').last().toDouble() / 1024.0;
    figures.exitCode = program.exitCode();
    return figures;
}

// Runs the peer as `measurePeer` does and prints its wall time and peak memory after `name`.
inline PeerFigures runPeer(const char* name, const QStringList& arguments)
{
    const PeerFigures figures = measurePeer(arguments);
    if (!figures.ran)
        std::printf("%-34s could not be run\n", name);
    else
        std::printf("%-34s %8.1f ms wall %8.1f MB peak (exit %d)\n", name, figures.wall, figures.peak, figures.exitCode);
    return figures;
}

} // namespace tavlon::bench
