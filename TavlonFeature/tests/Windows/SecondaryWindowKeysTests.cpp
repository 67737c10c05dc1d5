// Every window that is not a comparison window closes with Escape and with the desktop's Close key
// (Ctrl+W), whichever module made it and however it was opened: each is opened the way the
// application opens it, and the keys are pressed as the desktop delivers them, to the window
// that has the keyboard.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <functional>
#include <optional>

#include "ChangelogWindowPresenter.h"
#include "Chrome/AlertPresenter.h"
#include "Chrome/OpenPanels.h"
#include "Preferences/GalleryBrowserView.h"
#include "Preferences/PreferencesTestSupport.h"
#include "Preferences/SettingsWindow.h"
#include "Syntax/GalleryLoader.h"
#include "Welcome/OnboardingModel.h"
#include "Welcome/WelcomeSheet.h"
#include "Windows/AboutDialog.h"
#include "Windows/MainWindowRegistry.h"
#include "Windows/SecondaryWindowKeys.h"

using namespace tavlon;
using tavlon::testing::PreferencesFixture;
using tavlon::testing::waitUntil;

namespace {

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
const Key closingKeys[]
    = { { "Escape", Qt::Key_Escape, Qt::NoModifier }, { "Ctrl+W", Qt::Key_W, Qt::ControlModifier } };

void press(QWidget* window, const Key& key)
{
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window);
    QTest::keyClick(window->windowHandle(), key.key, key.modifiers);
}

// The visible top-level window of that type (and object name, when given) other than `except`.
template <class Window> Window* shownWindow(const QString& name = {}, const QWidget* except = nullptr)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<Window*>(widget);
        if (window && window != except && window->isVisible() && (name.isEmpty() || window->objectName() == name))
            return window;
    }
    return nullptr;
}

// Presses the key in the application-modal window once it is up (found by polling: the modal loop
// that shows it does not return before it closes) and tells its title. A window the key leaves
// open must not hold the test: it is rejected a while later, and `stayedOpen` says so.
void pressInNextModalWindow(const Key& key, QString* title, bool* stayedOpen)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, key, title, stayedOpen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *title = modal->windowTitle().isEmpty() ? QString::fromLatin1(modal->metaObject()->className())
                                                : modal->windowTitle();
        press(modal, key);
        QTimer::singleShot(2000, modal, [modal = QPointer<QWidget>(modal), stayedOpen] {
            if (auto* dialog = qobject_cast<QDialog*>(modal.data()); dialog && dialog->isVisible()) {
                *stayedOpen = true;
                dialog->done(QDialog::Rejected);
            }
        });
    });
    poll->start();
}

class SecondaryWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the application does at its start.
        SecondaryWindowKeys::install();
        host.resize(900, 640);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    PreferencesFixture f;
    GalleryLoader offline { QUrl(QStringLiteral("http://127.0.0.1:9/")) };
    PreferenceServices services = [this] {
        PreferenceServices made = f.services();
        made.gallery = &offline;
        return made;
    }();
    SettingsWindow settings { f.navigator,
        [this](SettingsNavigator::Tab tab) { return makePreferencePane(tab, services); } };
    orb::ChangelogWindowPresenter changelog { QStringLiteral("Tavlon"),
        QUrl(QStringLiteral("http://127.0.0.1:9/none.json")) };
    std::unique_ptr<QSettings> onboardingDefaults
        = UserDefaults::open(f.folder.filePath(QStringLiteral("onboarding.json")));
    OnboardingModel onboarding { *onboardingDefaults };
    // Stands for a comparison window: the welcome sheet and window-modal alerts open over it.
    QWidget host;
};

// The windows that stay open beside the others, each opened as the application opens it.
TEST_F(SecondaryWindows, EachClosesWithEscapeAndCtrlW)
{
    WelcomeSheet::follow(&host, onboarding, f.navigator);
    const auto openGallery = [this](const char* button) -> QWidget* {
        settings.present();
        for (int index = 0; index < settings.tabs()->count(); ++index) {
            if (settings.tabs()->tabText(index) == QStringLiteral("Syntax"))
                settings.tabs()->setCurrentIndex(index);
        }
        auto* browse = settings.tabs()->currentWidget()->findChild<QPushButton*>(QString::fromLatin1(button));
        if (!browse)
            return nullptr;
        browse->click();
        return shownWindow<GalleryBrowserView>();
    };
    std::optional<int> alertAnswer;
    struct Opened {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Opened windows[] = {
        { "Settings",
            [&]() -> QWidget* {
                settings.present();
                return &settings;
            } },
        { "What's New",
            [&] {
                changelog.show();
                return changelog.window();
            } },
        { "About",
            [] {
                AboutDialog::showShared();
                return shownWindow<AboutDialog>();
            } },
        { "Theme Gallery", [&] { return openGallery("tavlon.settings.syntax.browseThemes"); } },
        { "Language Gallery", [&] { return openGallery("tavlon.settings.syntax.browseLanguages"); } },
        { "Welcome",
            [&] {
                onboarding.present();
                return static_cast<QWidget*>(WelcomeSheet::shownOver(&host));
            } },
        { "alert over a window",
            [&]() -> QWidget* {
                Alert alert { QStringLiteral("Couldn't change the index"), QStringLiteral("Nothing was written."),
                    { QStringLiteral("Retry"), QStringLiteral("Cancel") }, 1 };
                alertAnswer.reset();
                AlertPresenter::standard().open(alert, &host, [&](int button) { alertAnswer = button; });
                return host.findChild<QMessageBox*>();
            } },
    };
    for (const Opened& opened : windows) {
        for (const Key& key : closingKeys) {
            SCOPED_TRACE(std::string(opened.name) + ", " + key.name);
            QPointer<QWidget> window = opened.open();
            ASSERT_TRUE(window);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            EXPECT_FALSE(MainWindowRegistry::shared().contains(window));
            press(window, key);
            EXPECT_TRUE(waitUntil([&] { return !window || !window->isVisible(); }, 5000));
            // The window that opened a gallery stays.
            if (QString::fromLatin1(opened.name).endsWith(QLatin1String("Gallery")))
                EXPECT_TRUE(settings.isVisible());
            if (QString::fromLatin1(opened.name).startsWith(QLatin1String("alert")))
                EXPECT_EQ(alertAnswer, 1) << "closing answers the cancel button";
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        settings.close();
    }
}

// The windows that hold the application until they are answered: the alerts that ask before
// something is lost, the file panels and the message boxes of Qt's own functions.
TEST_F(SecondaryWindows, ModalOnesCloseWithEscapeAndCtrlWAsTheirCancel)
{
    struct Opened {
        const char* name;
        // Runs the window until it closes; true when it closed as cancelled.
        std::function<bool()> run;
    };
    const Opened windows[] = {
        { "alert",
            [] {
                const Alert alert { QStringLiteral("Save changes to \u201Ca.txt\u201D?"), QString(),
                    { QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard") }, 1, 2, {} };
                return AlertPresenter::standard().runModal(alert) == 1;
            } },
        { "open panel",
            [] {
                OpenPanel panel;
                panel.message = QStringLiteral("Choose the Left File");
                panel.canChooseFiles = true;
                return PanelRunner::standard().runOpen(panel).isEmpty();
            } },
        { "save panel",
            [] {
                SavePanel panel;
                panel.message = QStringLiteral("Save the Left Side");
                return !PanelRunner::standard().runSave(panel).has_value();
            } },
        { "message box",
            [] {
                return QMessageBox::information(
                           nullptr, QStringLiteral("Tavlon"), QStringLiteral("You're up to date."), QMessageBox::Ok)
                    == QMessageBox::Ok;
            } },
    };
    for (const Opened& opened : windows) {
        for (const Key& key : closingKeys) {
            SCOPED_TRACE(std::string(opened.name) + ", " + key.name);
            QString title;
            bool stayedOpen = false;
            pressInNextModalWindow(key, &title, &stayedOpen);
            EXPECT_TRUE(opened.run());
            EXPECT_FALSE(title.isEmpty()) << "the window came up";
            EXPECT_FALSE(stayedOpen) << title.toStdString();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace
