// A small program that tests run as a child process, for what only a process of its own shows: a
// save killed at any moment, as a crash or kill -9 would stop it, and the memory that one decode,
// one gh answer or one patch review costs (its own peak, not the test process's).
//
//   tavlon-test-probe save <path> <byte count> <fill character>
//       writes that many fill characters over the user's file <path>; prints "saving" first
//   tavlon-test-probe decode <image>
//       reads the metadata of <image>, asks whether it is an image and decodes it as the image
//       comparison does
//   tavlon-test-probe backups <path>
//       lists the backups that interrupted saves of <path> left ("|" between them)
//   tavlon-test-probe conversation <gh>
//       loads pull request 1 of "owner/name" through the gh at <gh>
//   tavlon-test-probe patch <patch> <root>
//       turns the patch file into a review under <root>, as `tavlon --patch` does
//   tavlon-test-probe preferences <path> <key> <character count> [quit]
//       sets <key> of the preferences file <path> to that many "p" characters, printing "setting"
//       first, and has it written: at once, or with "quit" by ending the event loop as quitting
//       and a termination signal do, then leaving without running a destructor
//
// Each prints one line of "key=value" fields, the peak resident memory among them ("peakKiB"),
// and exits 0 when the action worked, 1 when it failed, 2 on a wrong command line.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/resource.h>

#include "Image/ImageComparison.h"
#include "Image/ImageMetadata.h"
#include "Image/ImagePixels.h"
#include "Review/PatchReview.h"
#include "Review/PullRequestConversationLoader.h"
#include "Settings/UserDefaults.h"
#include "Support/AtomicFile.h"

namespace {

long peakKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int report(bool worked, const QString& fields, const QElapsedTimer& clock)
{
    QTextStream(stdout) << fields << " ms=" << clock.elapsed() << " peakKiB=" << peakKiB() << '\n';
    return worked ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString action = arguments.value(1);
    QElapsedTimer clock;
    clock.start();
    if (action == QLatin1String("save") && arguments.size() == 5) {
        const QByteArray bytes(arguments[3].toLongLong(), arguments[4].toLatin1().at(0));
        // The moment the save starts, for a test that kills it some time after.
        std::fputs("saving\n", stdout);
        std::fflush(stdout);
        clock.start();
        const auto written = tavlon::writeUserFileAtomically(arguments[2], bytes);
        return report(written.has_value(),
            written ? QStringLiteral("saved=1") : QStringLiteral("saved=0 error=\"%1\"").arg(written.error()), clock);
    }
    if (action == QLatin1String("preferences")
        && (arguments.size() == 5 || (arguments.size() == 6 && arguments[5] == QLatin1String("quit")))) {
        const std::unique_ptr<QSettings> settings = tavlon::UserDefaults::open(arguments[2]);
        std::fputs("setting\n", stdout);
        std::fflush(stdout);
        settings->setValue(arguments[3], QString(arguments[4].toLongLong(), QLatin1Char('p')));
        if (arguments.size() == 6) {
            QTimer::singleShot(0, &application, [] { QCoreApplication::exit(0); });
            application.exec();
            const QSettings::Status status = tavlon::UserDefaults::fileStatus(*settings);
            report(status == QSettings::NoError, QStringLiteral("status=%1").arg(int(status)), clock);
            std::fflush(nullptr);
            // What the object's going would write must already be in the file.
            std::_Exit(status == QSettings::NoError ? 0 : 1);
        }
        const QSettings::Status status = tavlon::UserDefaults::writeNow(*settings);
        return report(status == QSettings::NoError, QStringLiteral("status=%1").arg(int(status)), clock);
    }
    if (action == QLatin1String("backups") && arguments.size() == 3)
        return report(true, QStringLiteral("backups=%1").arg(tavlon::interruptedSaveBackups(arguments[2]).join(u'|')), clock);
    if (action == QLatin1String("decode") && arguments.size() == 3) {
        // Everything the comparison reads of an image: its metadata (and so its size), whether it
        // is one, and its pixels.
        const std::optional<tavlon::ImageMetadata> metadata = tavlon::ImageMetadata::read(arguments[2]);
        const bool isImage = tavlon::ImageComparison::isImage(arguments[2]);
        const bool decoded = isImage && tavlon::ImagePixels::loadImage(arguments[2]).has_value();
        return report(decoded,
            QStringLiteral("image=%1 decoded=%2 size=%3")
                .arg(int(isImage))
                .arg(int(decoded))
                .arg(metadata ? metadata->dimensionsText() : QStringLiteral("none")),
            clock);
    }
    if (action == QLatin1String("conversation") && arguments.size() == 3) {
        tavlon::PullRequestConversationLoader loader;
        loader.context.repo = QStringLiteral("owner/name");
        loader.context.number = 1;
        loader.context.ghPath = arguments[2];
        const auto loaded = loader.loadConversation();
        return report(loaded.has_value(),
            loaded ? QStringLiteral("loaded=1")
                   : QStringLiteral("loaded=0 kind=%1 error=\"%2\"").arg(int(loaded.error().kind)).arg(loaded.error().text),
            clock);
    }
    if (action == QLatin1String("patch") && arguments.size() == 4) {
        const auto manifest
            = tavlon::PatchReview::materializePatchFile(arguments[2], std::nullopt, QUuid::createUuid(), arguments[3]);
        return report(manifest.has_value(),
            manifest ? QStringLiteral("manifest=%1").arg(*manifest)
                     : QStringLiteral("manifest=none error=\"%1\"").arg(manifest.error().description()),
            clock);
    }
    std::fputs("usage: tavlon-test-probe save <path> <bytes> <fill> | backups <path> | decode <image> | conversation <gh>"
               " | patch <patch> <root>\n",
        stderr);
    return 2;
}
