// Opens the two-file comparison view for two files in a window of its own, for looking at it
// (and taking screenshots) before the application's window host shows comparisons:
//
//   show_comparison_view LEFT RIGHT [--screenshot OUT.png] [--width W --height H]
//
// With --screenshot the window is grabbed to a PNG once the comparison is ready, and the
// program ends. Preferences are read from a private file in a temporary folder, never from the
// user's.

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <cstdio>

#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Settings/DiffSettings.h"

using namespace tavlon;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("left"), QStringLiteral("left file"));
    parser.addPositionalArgument(QStringLiteral("right"), QStringLiteral("right file"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"), QStringLiteral("PNG to write"), QStringLiteral("file"));
    const QCommandLineOption width(
        QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("pixels"), QStringLiteral("1100"));
    const QCommandLineOption height(
        QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("pixels"), QStringLiteral("700"));
    parser.addOptions({ screenshot, width, height });
    parser.addHelpOption();
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: show_comparison_view LEFT RIGHT [--screenshot OUT.png]\n");
        return 2;
    }

    QTemporaryDir preferences;
    DiffSettings settings(preferences.filePath(QStringLiteral("preferences.json")), std::nullopt);
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(
        QDir::current().absoluteFilePath(files[0]), QDir::current().absoluteFilePath(files[1]));
    FileDiffViewModel model(session, settings);

    QMainWindow window;
    auto* view = new FileDiffView(model, settings);
    window.setCentralWidget(view);
    window.setWindowTitle(view->windowTitle());
    QObject::connect(view, &QWidget::windowTitleChanged, &window, &QWidget::setWindowTitle);
    window.resize(parser.value(width).toInt(), parser.value(height).toInt());
    window.show();

    if (parser.isSet(screenshot)) {
        const QString out = parser.value(screenshot);
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
            if (model.isLoading() || model.state().kind() == ComparisonState::Kind::loading)
                return;
            poll->stop();
            // One more turn so the view has taken the outcome and painted it.
            QTimer::singleShot(300, &window, [&] {
                const bool saved = window.grab().save(out);
                std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
                QApplication::exit(saved ? 0 : 1);
            });
        });
        poll->start(50);
    }
    return app.exec();
}
