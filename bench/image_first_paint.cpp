// Opens an image pair in the real image comparison view, in a window of its own, and reports the
// wall time from the request to the first paint of an image canvas (the window's check whether
// the pair is an image pair included, as classifiedMs), then the memory once
// the view is idle (every canvas has its reduced levels and nothing has run for a while):
//
//   image_first_paint [LEFT RIGHT] [--make-pair FOLDER] [--width W --height H]
//                     [--mode MODE] [--zoom Z] [--screenshot FILE]
//
// With --make-pair it writes a 6000 × 4000 PNG pair that differs in a band (once; kept for later
// runs) into FOLDER and opens it. Preferences are read from a private file in a temporary folder.
// --mode (twoUp, difference, onion, split) and --zoom open the view as the launch presets would;
// --screenshot saves the idle view as a PNG, to compare what it shows between builds.
// Prints, to standard output: classifiedMs, fullPaintMs (the first paint from the full images; a
// preview may paint before), firstPaintMs, idleMs, VmHWM and VmRSS (MB, from /proc/self/status).

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <optional>

#include "Image/ImageCanvas.h"
#include "Image/ImageDiffView.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/SplitImageCanvas.h"
#include "Settings/DiffSettings.h"
#include "Support/MemoryRelease.h"
#include "Windows/DiffViewModelStore.h"

using namespace tavlon;

namespace {

// In megabytes (10^6 bytes), as the kernel reports them.
double statusMegabytes(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            const QByteArray value = line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0);
            return value.toDouble() * 1024.0 / 1e6;
        }
    }
    return -1;
}

// A photograph-like pair: smooth gradients with fine texture, the right one changed in a band.
void makePair(const QString& left, const QString& right)
{
    if (QFileInfo::exists(left) && QFileInfo::exists(right))
        return;
    QImage image(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x / 24 + (x * y) % 7) & 255, (y / 16 + (x ^ y) % 5) & 255, ((x + y) / 40) & 255);
    }
    image.save(left, "png");
    for (int y = 1800; y < 2200; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] ^= 0x00102030;
    }
    image.save(right, "png");
}

// Notes the first paint an image canvas finishes.
class App : public QApplication {
public:
    using QApplication::QApplication;
    QElapsedTimer clock;
    std::optional<qint64> firstPaint;
    // The first paint once the full images arrived (a preview may have shown before).
    bool ready = false;
    std::optional<qint64> fullPaint;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool result = QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint
            && (qobject_cast<ImageCanvas*>(receiver) || qobject_cast<SplitImageCanvas*>(receiver))) {
            if (!firstPaint)
                firstPaint = clock.elapsed();
            if (ready && !fullPaint)
                fullPaint = clock.elapsed();
        }
        return result;
    }
};

} // namespace

int main(int argc, char** argv)
{
    App app(argc, argv);
    // The allocator as the application sets it up at start.
    configureMemoryRelease();
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("left"), QStringLiteral("Left image"));
    parser.addPositionalArgument(QStringLiteral("right"), QStringLiteral("Right image"));
    parser.addOption({QStringLiteral("make-pair"), QStringLiteral("Write a 6000x4000 pair here."), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("Window width."), QStringLiteral("w"), QStringLiteral("1400")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("Window height."), QStringLiteral("h"), QStringLiteral("900")});
    parser.addOption({QStringLiteral("mode"), QStringLiteral("View mode to open in."), QStringLiteral("mode")});
    parser.addOption({QStringLiteral("zoom"), QStringLiteral("Zoom relative to the fit."), QStringLiteral("zoom")});
    parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Save the idle view here."), QStringLiteral("file")});
    parser.process(app);
    QString left;
    QString right;
    if (parser.isSet(QStringLiteral("make-pair"))) {
        const QDir folder(parser.value(QStringLiteral("make-pair")));
        folder.mkpath(QStringLiteral("."));
        left = folder.filePath(QStringLiteral("left-6000x4000.png"));
        right = folder.filePath(QStringLiteral("right-6000x4000.png"));
        makePair(left, right);
    } else if (parser.positionalArguments().size() == 2) {
        left = parser.positionalArguments()[0];
        right = parser.positionalArguments()[1];
    } else {
        parser.showHelp(2);
    }

    QTemporaryDir home;
    DiffSettings settings(home.filePath(QStringLiteral("settings.json")), std::nullopt);
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(left, right);
    const double startMB = statusMegabytes("VmRSS:");

    app.clock.start();
    // As the window does before it makes the view: is either side an image (the headers are read
    // on a worker; the window waits for the answer).
    DiffViewModelStore models(settings);
    const bool isImagePair = models.isImagePair(session);
    const qint64 classifiedMs = app.clock.elapsed();
    if (!isImagePair) {
        std::fprintf(stderr, "not an image pair\n");
        return 1;
    }
    QStringList presets {QStringLiteral("image_first_paint")};
    if (parser.isSet(QStringLiteral("mode")))
        presets << QStringLiteral("-tavlonImageMode") << parser.value(QStringLiteral("mode"));
    if (parser.isSet(QStringLiteral("zoom")))
        presets << QStringLiteral("-tavlonImageZoom") << parser.value(QStringLiteral("zoom"));
    ImageDiffViewModel model(session, settings, nullptr, presets);
    QObject::connect(&model, &ImageDiffViewModel::changed, &app, [&] {
        app.ready = model.state().kind == ImageDiffViewModel::State::Kind::ready;
    });
    ImageDiffView view(model);
    view.resize(parser.value(QStringLiteral("width")).toInt(), parser.value(QStringLiteral("height")).toInt());
    view.show();
    model.load();

    // Idle: every canvas has its levels, then a second with nothing more to do.
    qint64 idleAt = -1;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (app.clock.elapsed() > 60'000) {
            std::fprintf(stderr, "gave up: no first paint or levels within 60 s\n");
            app.exit(1);
            return;
        }
        if (!app.fullPaint || model.state().kind != ImageDiffViewModel::State::Kind::ready)
            return;
        const auto canvases = view.findChildren<ImageCanvasBase*>();
        for (ImageCanvasBase* canvas : canvases)
            if (!canvas->hasPyramids())
                return;
        if (idleAt < 0) {
            idleAt = app.clock.elapsed();
            QTimer::singleShot(1000, &app, [&] { app.quit(); });
        }
    });
    poll.start();
    const int code = app.exec();
    if (code == 0 && parser.isSet(QStringLiteral("screenshot")))
        view.grab().toImage().save(parser.value(QStringLiteral("screenshot")), "png");
    if (code != 0)
        return code;
    std::printf("classifiedMs %lld\nfullPaintMs %lld\n", static_cast<long long>(classifiedMs),
        static_cast<long long>(*app.fullPaint));
    std::printf("firstPaintMs %lld\nidleMs %lld\nstartRssMB %.0f\nVmHWM_MB %.0f\nVmRSS_MB %.0f\n",
        static_cast<long long>(*app.firstPaint), static_cast<long long>(idleAt), startMB, statusMegabytes("VmHWM:"),
        statusMegabytes("VmRSS:"));
    return 0;
}
