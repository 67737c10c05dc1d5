#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMimeData>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>

#include "Sessions/BackgroundSave.h"
#include "App/AppDelegate.h"
#include "App/ApplicationShell.h"
#include "App/FeedUpdater.h"
#include "Windows/AboutDialog.h"
#include "App/ServicesProvider.h"
#include "Preferences/SettingsWindow.h"
#include "AppsCatalog.h"
#include "App/TavlonCommands.h"
#include "App/FolderComparisons.h"
#include "App/PullRequestReviews.h"
#include "App/ReviewComparisons.h"
#include "App/ImageComparisons.h"
#include "App/MergeComparisons.h"
#include "App/TwoFileComparisons.h"
#include "App/UpdaterController.h"
#include "App/WindowBridges.h"
#include "ChangelogWindowPresenter.h"
#include "Merge/MergeCommands.h"
#include "Launch/SingleInstance.h"
#include "Review/NotificationCenterBridge.h"
#include "Review/PatchReadings.h"
#include "Review/ReviewNotificationBroadcast.h"
#include "Settings/UserDefaults.h"
#include "Support/ApplicationFolders.h"
#include "Support/ApplicationIcon.h"
#include "Support/AtomicFile.h"
#include "Support/BackgroundTask.h"
#include "Support/Log.h"
#include "Support/MemoryRelease.h"
#include "Syntax/SyntaxLanguageStore.h"
#include "SettingsPanes.h"
#include "Syntax/SyntaxThemeStore.h"
#include "TerminationSignals.h"
#include "TestHooks.h"
#include "UpdatePrompts.h"
#include "UpdateSignature.h"
#include "Welcome/InterfaceTestHooks.h"
#include "Welcome/OnboardingModel.h"
#include "Welcome/WelcomeSheet.h"
#include "Welcome/WelcomeView.h"
#include "Windows/AboutDialog.h"
#include "Chrome/CompareFilePicker.h"
#include "Chrome/WindowPlacement.h"
#include "Windows/ComparisonViews.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/GitReviewPicker.h"
#include "Windows/MainWindow.h"
#include "Windows/MainWindowClosing.h"
#include "Windows/NewComparison.h"
#include "Windows/SecondaryWindowKeys.h"
#include "Windows/UpdateCheckBridge.h"
#include "Support/WorkPool.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How long quitting waits for cancelled background work.
constexpr int quitWaitMilliseconds = 2000;

// The argument of the desktop entry's "Compare with Tavlon" action. The items after it are the
// selection; without items, what was copied to the clipboard is.
const QString compareSelectionArgument = QStringLiteral("--compare-selection");

} // namespace

int main(int argc, char** argv)
{
    // First of all: a termination signal that arrives while the application starts is kept and acted on
    // once the event loop runs, never lost, and ends a start that cannot get there.
    const bool watchesSignals = tavlon::TerminationSignals::install();

    // Answer --version before any window system is touched.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tavlon %s\n", TAVLON_VERSION);
            return 0;
        }
    }

    // A write beyond the file-size limit (ulimit -f) would end the application with SIGXFSZ and
    // every unsaved edit with it; ignored, the write fails like a full disk and the save says why.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before any comparison: what a closed comparison freed goes back to the system.
    tavlon::configureMemoryRelease();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlon"));
    QApplication::setOrganizationDomain(QStringLiteral("dev.hollowmere.tavlon"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLON_VERSION));
    // One build number for every place that shows it (Welcome and About alike).
    app.setProperty(tavlon::AboutDialog::buildProperty, QStringLiteral(TAVLON_BUILD));
    // The desktop entry this process belongs to (window managers match windows to it), and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("Tavlon"));
    QApplication::setWindowIcon(tavlon::applicationIcon());
    // Qt would quit without asking; the delegate ends the application when its last window closes,
    // through the confirmations of Quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window but the comparison windows closes with the desktop's Close key, as with Escape.
    tavlon::SecondaryWindowKeys::install();
    if (watchesSignals)
        tavlon::TerminationSignals::watch(&app);
    else
        qCWarning(TAVLON_LOG("AppDelegate")) << "Could not watch for termination signals";

    // Read once and not passed on to the tools this process starts.
    const bool startedForJob = qEnvironmentVariableIsSet(tavlon::SingleInstance::startedForJobVariable);
    qunsetenv(tavlon::SingleInstance::startedForJobVariable);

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
        if (!role) {
            // A running instance that hangs, or is quitting: a second full instance would work on the
            // same stores behind its back.
            std::fprintf(stderr, "Tavlon: %s\n", qPrintable(role.error()));
            return 2;
        }
    } else {
        qCWarning(TAVLON_LOG("AppDelegate")).noquote()
            << "Running without single-instance hand-off:" << socketPath.error();
    }

    // Copies of old text that earlier versions made before saves in place, left in the temporary
    // folder by saves that were killed, go where a clean-up of temporary files or a restart does
    // not reach them.
    tavlon::workPool()->start([] {
        const auto temporary = tavlon::ApplicationFolders::privateTemporaryDirectory();
        if (!temporary)
            return;
        for (const QString& copy : tavlon::keepEarlierSaveCopies(*temporary, tavlon::interruptedSavesFolder()))
            qCWarning(TAVLON_LOG("AtomicFile")).noquote()
                << QStringLiteral("%1 holds a file's text from before a save that did not finish").arg(copy);
    });

    // Windows appear through the registry, which asks for one per workspace.
    tavlon::ComparisonWindows& windows = tavlon::ComparisonWindows::shared();
    // The quit check asks about unsaved edits and merges in every window before closing their tabs.
    windows.setTabClosing(tavlon::MainWindowClosing::tabClosing());
    tavlon::installTwoFileComparisons(windows.models(), tavlon::ComparisonViewFactories::shared());
    // The colour themes are applied before the first window paints.
    tavlon::SyntaxThemeStore::shared();
    tavlon::installFolderComparisons(windows.models(), tavlon::ComparisonViewFactories::shared());
    tavlon::installReviewComparisons(windows.models(), tavlon::ComparisonViewFactories::shared());
    tavlon::installPullRequestReviews();
    tavlon::installImageComparisons(windows.models(), tavlon::ComparisonViewFactories::shared());
    tavlon::installMerges(windows.models(), tavlon::ComparisonViewFactories::shared());
    tavlon::ComparisonViewFactories::shared().welcome = tavlon::WelcomeView::maker();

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
            .loadLanguages = [] { tavlon::SyntaxLanguageStore::shared(); },
            .startCatalogTask = [] { orb::AppsCatalog::shared().loadIfNeeded(orb::AppsCatalog::defaultFeedURL()); },
        });
    tavlon::AppDelegate& delegate = shell.delegate();
    // "What's New": shown after an update, and from the Help menu.
    // It opens as every other window does: inside the free area of the screen, its frame included.
    orb::ChangelogWindowPresenter changelog(QStringLiteral("Tavlon"), QUrl(QStringLiteral(TAVLON_CHANGELOG_FEED_URL)),
        [](QWidget* window, QSize wanted) { tavlon::WindowPlacement::fit(window, wanted); });
    delegate.showChangelogIfNeeded = [&changelog] {
        changelog.showIfNeeded(QCoreApplication::applicationVersion(), tavlon::UserDefaults::standard());
    };
    // Patches from `tavlon --patch` become reviews of before and after files, read and written in the
    // background while their review shows how far the reading got.
    delegate.materializePatch = [](const QString& path, const std::optional<QString>& source, const QUuid& reviewID,
                                    std::function<void(bool)> finished) -> std::expected<QString, QString> {
        return tavlon::PatchReadings::shared().start(path, source, reviewID, std::nullopt,
            [finished = std::move(finished)](const auto& written) { finished(written.has_value()); });
    };
    // Desktop notifications of watched reviews: an opened one reaches the delegate, and whether the
    // desktop shows them is read now, so that changes are not dropped until the settings are opened.
    delegate.registerNotifications = [](tavlon::AppDelegate& self) {
        tavlon::NotificationCenterBridge& bridge = tavlon::NotificationCenterBridge::shared();
        bridge.onResponse = [&self](const QVariantMap& userInfo) { self.notificationResponse(userInfo); };
        bridge.refreshAuthorization();
    };
    // An opened notification brings its review forward with the file it names.
    delegate.notificationOpened = [](const QString& session, const QString& path) {
        const QUuid id(session);
        tavlon::ReviewNotificationBroadcast::shared().post(
            id.isNull() ? std::nullopt : std::optional<QUuid>(id), path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    };
    tavlon::connectUpdatePrompts(shell.updater());
    // The About window reaches the update controller through the shared bridge.
    shell.updater().bindBridge([](bool canCheck) { tavlon::UpdateCheckBridge::shared().setCanCheck(canCheck); },
        [](std::function<void()> action) { tavlon::UpdateCheckBridge::shared().setAction(std::move(action)); });

    tavlon::SettingsOpenerBridge::install(tavlon::SettingsNavigator::shared(),
        [] { return new tavlon::SettingsWindow(tavlon::SettingsNavigator::shared(), &tavlon::makeSettingsPane); });
    tavlon::TavlonCommands commands(windows,
        {
            .compareFiles = [](tavlon::SessionStore& store) { tavlon::CompareFilePicker::pickAndCompare(store); },
            .reviewGitRepository = [](tavlon::SessionStore& store) { tavlon::GitReviewPicker::pickAndReview(store); },
            .newEmptyComparison = [](tavlon::SessionStore& store) { tavlon::NewComparison::start(store); },
            .welcome = [] { tavlon::OnboardingModel::shared().present(); },
            .about = [] { tavlon::AboutDialog::showShared(); },
            .whatsNew = [&changelog] { changelog.show(); },
            .settings = [] { tavlon::SettingsNavigator::shared().open(); },
            .quit =
                [&delegate] {
                    if (delegate.shouldTerminate())
                        QCoreApplication::quit();
                },
            .updater = &shell.updater(),
            .helpAddress = QUrl(QStringLiteral("https://hollowmere.dev/tavlon")),
            .mergeActions = [](QWidget* window) { return tavlon::MergeCommands::actionsIn(window); },
        });
    // As each comparison window appears: the interface-test hooks, then the onboarding check.
    for (const tavlon::MainWindow::AppearHook& hook :
        tavlon::InterfaceTestHooks::shared().appearHooks(tavlon::OnboardingModel::shared()))
        tavlon::MainWindow::appearHooks().append(hook);
    // Every comparison window carries the menus and shows the onboarding sheet while it is presented.
    const auto openWindow = [&windows, &commands](const QUuid& workspaceID, bool raise) {
        if (tavlon::MainWindow* window = tavlon::MainWindow::present(windows, workspaceID, raise)) {
            commands.install(window->menuBar());
            tavlon::WelcomeSheet::follow(
                window, tavlon::OnboardingModel::shared(), tavlon::SettingsNavigator::shared());
        }
    };

    const std::unique_ptr<tavlon::TestHooks> testHooks = tavlon::TestHooks::fromEnvironment(delegate);
    const auto openURLs = [&delegate, &testHooks](const QList<QUrl>& urls) {
        delegate.openURLs(testHooks ? testHooks->takeCommands(urls) : urls);
    };
    if (instance) {
        // A launcher's job this application cannot serve is refused at the hand-off: the launcher says why.
        instance->setHandOffCheck([&delegate](const tavlon::SingleInstance::JobReference& job) {
            return delegate.handOffRefusal(job.id, job.jobsFolder);
        });
        QObject::connect(instance.get(), &tavlon::SingleInstance::urlsReceived, &delegate,
            [&delegate, &openURLs, &testHooks](const QList<QUrl>& urls) {
                // A start without files is the user asking for Tavlon again.
                if (urls.isEmpty())
                    delegate.shouldHandleReopen(tavlon::AppDelegate::hasVisibleWindow());
                else
                    openURLs(urls);
                if (testHooks)
                    testHooks->writeState();
            });
    }
    // What the user asked to open (here, or through the launcher that started this process for its
    // job) is usable at once, not behind the first-run sheet.
    if (!opened.isEmpty() || startedForJob)
        tavlon::OnboardingModel::shared().holdBackForThisStart();
    if (!opened.isEmpty())
        openURLs(opened);

    shell.launch(openWindow);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &delegate, &tavlon::AppDelegate::lastWindowClosed);
    // Whichever way the application ends, no launcher is left waiting; then no background work goes on.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] {
        delegate.answerParkedTickets();
        tavlon::cancelAllBackgroundWork();
    });
    // A signal that came while starting ended no loop: this one ends as soon as it runs.
    if (tavlon::TerminationSignals::wasRequested())
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    const int status = app.exec();
    // However the loop ended, the saves asked for are written before anything goes.
    tavlon::BackgroundSave::finishAll();

    // Cancelled work ends quickly; work stuck in the system (a read that never returns) is not waited
    // for: joining its thread at exit would hang the process. Everything of the user's was written on
    // the way here.
    if (!tavlon::waitForBackgroundPools(quitWaitMilliseconds)
        || !tavlon::PatchReadings::shared().waitForDone(quitWaitMilliseconds)) {
        qCWarning(TAVLON_LOG("AppDelegate")) << "Background work did not end in time; leaving without it";
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
