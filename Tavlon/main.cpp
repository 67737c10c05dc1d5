#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>

#include "App/AppDelegate.h"
#include "App/ApplicationShell.h"
#include "App/FeedUpdater.h"
#include "App/ServicesProvider.h"
#include "App/SettingsWindow.h"
#include "App/TavlonCommands.h"
#include "App/TwoFileComparisons.h"
#include "App/UpdaterController.h"
#include "App/WindowBridges.h"
#include "Launch/SingleInstance.h"
#include "Support/Log.h"
#include "TerminationSignals.h"
#include "TestHooks.h"
#include "UpdatePrompts.h"
#include "UpdateSignature.h"
#include "Windows/AboutDialog.h"
#include "Windows/CompareFilePicker.h"
#include "Windows/ComparisonViews.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/GitReviewPicker.h"
#include "Windows/MainWindow.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/NewComparison.h"
#include "Windows/UpdateCheckBridge.h"

#include <cstdio>
#include <cstring>

namespace {

// The argument of the desktop entry's "Compare with Tavlon" action. The items after it are the
// selection; without items, what was copied to the clipboard is.
const QString compareSelectionArgument = QStringLiteral("--compare-selection");

bool hasVisibleWindow()
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Answer --version before any window system is touched.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tavlon %s\n", TAVLON_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlon"));
    QApplication::setOrganizationDomain(QStringLiteral("dev.hollowmere.tavlon"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLON_VERSION));
    // Tavlon keeps running without windows: waiting launchers are answered only when it ends.
    QApplication::setQuitOnLastWindowClosed(false);
    // From the start: a termination signal is handled once the event loop runs, after launching.
    if (!tavlon::TerminationSignals::install(&app))
        qCWarning(TAVLON_LOG("AppDelegate")) << "Could not watch for termination signals";

    QStringList arguments = app.arguments().mid(1);
    QList<QUrl> opened;
    if (const qsizetype selection = arguments.indexOf(compareSelectionArgument); selection >= 0) {
        // The Services entry: exactly two items, or the reason why not.
        const QStringList items = arguments.mid(selection + 1);
        arguments = arguments.mid(0, selection);
        QMimeData given;
        tavlon::ServicesProvider::fillSelection(given, items, QDir::currentPath());
        const QMimeData* mimeData = items.isEmpty() ? QGuiApplication::clipboard()->mimeData() : &given;
        const tavlon::ServicesProvider provider([&opened](const QList<QUrl>& urls) { opened.append(urls); });
        if (const auto message = mimeData ? provider.compareWithTavlon(*mimeData)
                                          : std::optional(tavlon::ServicesProvider::wrongCountMessage)) {
            std::fprintf(stderr, "Tavlon: %s\n", qPrintable(*message));
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                QMessageBox::warning(nullptr, QStringLiteral("Tavlon"), *message);
            return 1;
        }
    }
    // Files and links given on the command line (by the launcher, a file manager or the desktop entry).
    opened.append(tavlon::SingleInstance::urlsFromArguments(arguments, QDir::currentPath()));

    // One Tavlon per user: a later start hands what it was given to the running one and ends.
    std::unique_ptr<tavlon::SingleInstance> instance;
    if (const auto socketPath = tavlon::SingleInstance::defaultSocketPath()) {
        instance = std::make_unique<tavlon::SingleInstance>(*socketPath);
        const auto role = instance->claim(opened);
        if (role && *role == tavlon::SingleInstance::Role::secondary)
            return 0;
        if (!role)
            qCWarning(TAVLON_LOG("AppDelegate")).noquote()
                << "Running without single-instance hand-off:" << role.error();
    } else {
        qCWarning(TAVLON_LOG("AppDelegate")).noquote()
            << "Running without single-instance hand-off:" << socketPath.error();
    }

    // Windows appear through the registry, which asks for one per workspace.
    tavlon::ComparisonWindows& windows = tavlon::ComparisonWindows::shared();
    // The quit check asks about unsaved edits and merges in every window before closing their tabs.
    windows.setTabClosing(tavlon::MainWindowClosing::tabClosing());
    tavlon::installTwoFileComparisons(windows.models(), tavlon::ComparisonViewFactories::shared());

    // The application object: delegate, update controller, languages, catalog, in that order.
    const tavlon::UpdaterController::Configuration updates { QStringLiteral(TAVLON_UPDATE_FEED_URL),
        QStringLiteral(TAVLON_UPDATE_PUBLIC_KEY) };
    tavlon::ApplicationShell shell(windows,
        {
            .makeDelegate = [] { return std::make_unique<tavlon::AppDelegate>(); },
            .makeUpdater =
                [&updates] {
                    auto updater = std::make_unique<tavlon::FeedUpdater>(QUrl(updates.feedAddress),
                        QCoreApplication::applicationVersion(),
                        [key = updates.publicKey](const QByteArray& data, const QByteArray& signature) {
                            return tavlon::verifyUpdateSignature(key, data, signature);
                        });
                    return std::make_unique<tavlon::UpdaterController>(
                        std::move(updater), tavlon::UpdaterController::isConfigured(updates));
                },
            // The syntax language store and the apps catalog plug in here once they exist.
            .loadLanguages = {},
            .startCatalogTask = {},
        });
    tavlon::AppDelegate& delegate = shell.delegate();
    tavlon::connectUpdatePrompts(shell.updater());
    // The About window reaches the update controller through the shared bridge.
    shell.updater().bindBridge([](bool canCheck) { tavlon::UpdateCheckBridge::shared().setCanCheck(canCheck); },
        [](std::function<void()> action) { tavlon::UpdateCheckBridge::shared().setAction(std::move(action)); });

    tavlon::SettingsOpenerBridge::install(tavlon::SettingsNavigator::shared(),
        [] { return new tavlon::SettingsWindow(tavlon::SettingsNavigator::shared()); });
    tavlon::TavlonCommands commands(windows,
        {
            .compareFiles = [](tavlon::SessionStore& store) { tavlon::CompareFilePicker::pickAndCompare(store); },
            .reviewGitRepository = [](tavlon::SessionStore& store) { tavlon::GitReviewPicker::pickAndReview(store); },
            .newEmptyComparison = [](tavlon::SessionStore& store) { tavlon::NewComparison::start(store); },
            .about = [] { tavlon::AboutDialog::showShared(); },
            .settings = [] { tavlon::SettingsNavigator::shared().open(); },
            .quit =
                [&delegate] {
                    if (delegate.shouldTerminate())
                        QCoreApplication::quit();
                },
            .updater = &shell.updater(),
            .helpAddress = QUrl(QStringLiteral("https://hollowmere.dev/tavlon")),
        });
    // Every comparison window carries the menus.
    const auto openWindow = [&windows, &commands](const QUuid& workspaceID, bool raise) {
        if (tavlon::MainWindow* window = tavlon::MainWindow::present(windows, workspaceID, raise))
            commands.install(window->menuBar());
    };

    const std::unique_ptr<tavlon::TestHooks> testHooks = tavlon::TestHooks::fromEnvironment(delegate);
    const auto openURLs = [&delegate, &testHooks](const QList<QUrl>& urls) {
        delegate.openURLs(testHooks ? testHooks->takeCommands(urls) : urls);
    };
    if (instance)
        QObject::connect(instance.get(), &tavlon::SingleInstance::urlsReceived, &delegate,
            [&delegate, &openURLs, &testHooks](const QList<QUrl>& urls) {
                // A start without files is the user asking for Tavlon again.
                if (urls.isEmpty())
                    delegate.shouldHandleReopen(hasVisibleWindow());
                else
                    openURLs(urls);
                if (testHooks)
                    testHooks->writeState();
            });
    if (!opened.isEmpty())
        openURLs(opened);

    shell.launch(openWindow);
    // Whichever way the application ends, no launcher is left waiting.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.answerParkedTickets(); });
    return app.exec();
}
