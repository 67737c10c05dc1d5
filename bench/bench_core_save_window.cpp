// The time a save of a large user's file leaves unguarded: from the end of its last check of the
// file against the snapshot to the end of the rename that replaces the file. A write of another
// program inside that window is lost; one before it is refused. Printed beside the window the check
// before the write would leave (from that check to the rename), for a file of 100 MB by default.
//
//   bench_core_save_window [folder] [megabytes] [runs]
//
// The folder should lie on the disk the user's files are on (not a tmpfs, where flushing costs
// nothing): the current folder by default.

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Sessions/FileSnapshot.h"
#include "Support/AtomicFile.h"

using namespace tavlon;

int main(int argc, char** argv)
{
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const qsizetype megabytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : 100;
    const int runs = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 5;
    const QString path = QDir(folder).filePath(QStringLiteral("save-window-bench.txt"));

    // Lines of text, as a large source file or log has them.
    QByteArray bytes;
    bytes.reserve(megabytes << 20);
    for (qsizetype line = 0; bytes.size() < (megabytes << 20); ++line)
        bytes += "line " + QByteArray::number(line) + " of a large file that is being saved again\n";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    QElapsedTimer clock;
    clock.start();
    qint64 lastCheckEnd = 0;
    qint64 renamed = 0;
    setSaveStepObserver([&](SaveStep step, const QString&) {
        if (step == SaveStep::replaced)
            renamed = clock.nsecsElapsed();
    });
    std::vector<double> unguarded;
    std::vector<double> checkedBeforeWrite;
    std::vector<double> whole;
    for (int run = 0; run < runs; ++run) {
        bytes[0] = char('a' + run % 26);
        const FileSnapshot expected(QUrl::fromLocalFile(path));
        const qint64 start = clock.nsecsElapsed();
        // The check a save makes before it writes, as it did alone before.
        const bool unchangedBefore = FileSnapshot(QUrl::fromLocalFile(path)) == expected;
        const qint64 firstCheckEnd = clock.nsecsElapsed();
        const auto written = writeCheckedUserFile(path, bytes, [&] {
            const bool unchanged = FileSnapshot(QUrl::fromLocalFile(path)) == expected;
            lastCheckEnd = clock.nsecsElapsed();
            return unchanged;
        });
        const qint64 end = clock.nsecsElapsed();
        if (!unchangedBefore || !written || *written != CheckedWrite::written) {
            std::fprintf(stderr, "the save did not write\n");
            return 1;
        }
        unguarded.push_back(double(renamed - lastCheckEnd) / 1e3);
        checkedBeforeWrite.push_back(double(renamed - firstCheckEnd) / 1e6);
        whole.push_back(double(end - start) / 1e6);
    }
    setSaveStepObserver({});
    QFile::remove(path);

    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("file: %lld MB, %d runs (medians; max of the unguarded window in brackets)\n",
        static_cast<long long>(megabytes), runs);
    std::printf("unguarded, last check to renamed:       %.1f us [%.1f us]\n", median(unguarded),
        *std::max_element(unguarded.begin(), unguarded.end()));
    std::printf("unguarded with the check before writing: %.1f ms\n", median(checkedBeforeWrite));
    std::printf("whole save:                              %.1f ms\n", median(whole));
    return 0;
}
