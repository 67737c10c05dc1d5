#pragma once

// A comparison window as the application makes it, with the welcome screen, the application's
// menus, and panels and alerts answered by the test. Comparisons show as placeholders.

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenuBar>

#include <memory>

#include "App/TavlonCommands.h"
#include "Syntax/LanguageChangeNotifier.h"
#include "TestSupport.h"
#include "Welcome/WelcomeDropZone.h"
#include "Welcome/WelcomeView.h"
#include "Chrome/CompareFilePicker.h"
#include "Windows/FakeAlertPresenter.h"
#include "Windows/FakePanels.h"
#include "Windows/MainWindow.h"
#include "Windows/MergeFilePicker.h"
#include "Windows/NewComparison.h"
#include "Windows/ScratchTestSupport.h"
#include "Windows/WindowsTestSupport.h"

namespace tavlon::testing {

class WelcomeWindowTest : public ::testing::Test {
protected:
    WelcomeWindowTest() { views.welcome = WelcomeView::maker({ &panels, &alerts }); }
    ~WelcomeWindowTest() override
    {
        window.reset();
        commands.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The window of the first workspace with the menus, shown and active.
    MainWindow& showWindow()
    {
        commands = std::make_unique<TavlonCommands>(registry,
            TavlonCommands::Hooks {
                .compareFiles = [this](SessionStore& target) { CompareFilePicker::pickAndCompare(target, panels); },
                .newEmptyComparison = [](SessionStore& target) { NewComparison::start(target); },
            });
        window = std::make_unique<MainWindow>(registry, registry.workspaces().first(), views, fixture.defaults.get());
        commands->install(window->menuBar());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        return *window;
    }

    // The welcome screen the window shows now, if any.
    WelcomeView* welcome() const { return window ? qobject_cast<WelcomeView*>(window->content()) : nullptr; }
    WelcomeDropZone* dropZone() const
    {
        return welcome() ? welcome()->findChild<WelcomeDropZone*>(QStringLiteral("tavlon.welcome.dropZone")) : nullptr;
    }
    template <class Widget> Widget* find(const QString& name) const
    {
        return welcome() ? welcome()->findChild<Widget*>(name) : nullptr;
    }

    // The requests of the store's open sessions, in tab order.
    QList<ComparisonRequest> opened() const
    {
        QList<ComparisonRequest> requests;
        for (const ComparisonSession& session : store->sessions())
            requests.append(session.request);
        return requests;
    }

    // Drags `data` onto the drop zone and drops it there; returns whether the zone took the drop.
    bool dropOnZone(QMimeData& data)
    {
        WelcomeDropZone* zone = dropZone();
        const QPointF where(zone->width() / 2.0, zone->height() / 2.0);
        QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
        QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &drop);
        return enter.isAccepted() && drop.isAccepted();
    }
    bool dropPaths(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        return dropOnZone(data);
    }

    ApplicationFoldersOverride folders;
    WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
    LanguageChangeNotifier languages;
    ComparisonWindows registry { *store, fixture.settings };
    FakePanels panels;
    FakeAlertPresenter alerts;
    ComparisonViewFactories views;
    std::unique_ptr<TavlonCommands> commands;
    std::unique_ptr<MainWindow> window;
    TempFolder files;
};

} // namespace tavlon::testing
