#pragma once

// What the benchmarks that run a window of the application share about their own process: its
// CPU time and memory as the kernel counts them, and a home of its own, so that nothing of the user's is read or
// written.
#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <ctime>

namespace tavlon::bench {

// The whole process's CPU time (all threads), in milliseconds.
inline double processCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's CPU time, in milliseconds.
inline double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A field of /proc/self/status in MB ("VmRSS", "RssAnon", "RssFile", "VmHWM").
inline double statusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Points HOME and the XDG folders into `home`, private to the user, before Qt or a store looks a
// folder up. False when the folder could not be made.
inline bool usePrivateHome(const QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    const auto own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFile::setPermissions(home.path(), own);
    const QByteArray base = QFile::encodeName(home.path());
    qputenv("HOME", base);
    for (const char* name : { "config", "data", "cache", "state" }) {
        const QByteArray folder = base + "/." + name;
        QDir().mkpath(QFile::decodeName(folder));
        QFile::setPermissions(QFile::decodeName(folder), own);
        qputenv(("XDG_" + QByteArray(name).toUpper() + "_HOME").constData(), folder);
    }
    return true;
}

} // namespace tavlon::bench
