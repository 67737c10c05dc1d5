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

// Runs `arguments` (the program first) under /usr/bin/time, which tells the program's own peak
// memory (a child's resource usage would count the memory of the process it was started from);
// prints its wall time and peak memory after `name`.
inline void runPeer(const char* name, const QStringList& arguments)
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
    if (!program.waitForFinished(-1)) {
        std::printf("%-34s could not be run\n", name);
        return;
    }
    const double wall = double(clock.nsecsElapsed()) / 1e6;
    QFile peak(report);
    peak.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
    std::printf("%-34s %8.1f ms wall %8.1f MB peak (exit %d)\n", name, wall, lines.last().toDouble() / 1024.0,
        program.exitCode());
}

} // namespace tavlon::bench
