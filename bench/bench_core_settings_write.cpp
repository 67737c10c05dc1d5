// The main thread while the preferences are written: a setting is changed, and for the next
// second and a half (the write comes half a second after the change) a 1 ms timer on the main
// thread notes how late it fires. Run it on a busy disk to see what a slow flush does:
//
//   bench_core_settings_write FOLDER [--rounds N] [--keys K]
//
// FOLDER holds the preferences file (put it on the disk under test, not in a tmpfs); K keys are
// in the file (the preferences of a long-used installation hold recent comparisons and window
// states), and each of N rounds changes one of them. Prints, per round, the longest gap between
// two beats from the change until the write is done, then the largest and the median of them.
// A background load that makes flushing slow, for example:
//
//   dd if=/dev/zero of=FOLDER/load bs=1M count=2000 conv=fsync

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Settings/UserDefaults.h"

#include "support/LateBeats.h"

using namespace tavlon;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_core_settings_write FOLDER [--rounds N] [--keys K]\n");
        return 2;
    }
    const auto option = [&](const char* name, int fallback) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(name));
        return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
    };
    const int rounds = option("--rounds", 10);
    const int keys = option("--keys", 200);
    const QString path = QDir(arguments.at(1)).filePath(QStringLiteral("bench-preferences.json"));
    QFile::remove(path);

    {
        const auto settings = UserDefaults::open(path);
        for (int key = 0; key < keys; ++key)
            settings->setValue(QStringLiteral("dev.hollowmere.tavlon.bench.key%1").arg(key),
                QStringLiteral("/home/someone/projects/some/path/to/a/file-%1.txt").arg(key));
    }

    const auto settings = UserDefaults::open(path);
    tavlon::bench::LateBeats beats;
    std::vector<double> longest;
    for (int round = 0; round < rounds; ++round) {
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        beats.reset();
        settings->setValue(QStringLiteral("dev.hollowmere.tavlon.bench.key%1").arg(round % keys), round);
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        longest.push_back(beats.longest());
        std::printf("round %d: longest main-thread gap %s\n", round, qPrintable(beats.described()));
    }
    std::vector<double> sorted = longest;
    std::sort(sorted.begin(), sorted.end());
    std::printf("longest gap over %d rounds: %.1f ms; median %.1f ms\n", rounds, sorted.back(),
        sorted[sorted.size() / 2]);
    return 0;
}
