#pragma once

// A comparison window as the application makes it: the registry with real two-file models and
// comparison views, and the application's menus in the window's menu bar. Files are written
// outside every temporary location so that their panes can be edited.

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/TavlonCommands.h"
#include "App/TwoFileComparisons.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Panes/DiffTextView.h"
#include "Sessions/EditableFile.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"
#include "Windows/ComparisonViews.h"
#include "Windows/DiffViewModelStore.h"
#include "Windows/MainWindow.h"
#include "Windows/WindowsTestSupport.h"

namespace tavlon::testing {

class AppWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace.emplace(lastingFolderBase() + QStringLiteral("/window-XXXXXX"));
        ASSERT_TRUE(workspace->isValid());
        if (EditableFile::isThrowawayLocation(workspace->filePath(QStringLiteral("x"))))
            GTEST_SKIP() << "the build folder lies in a temporary location";
        ApplicationFolders::setBaseDirectoryOverride(workspace->filePath(QStringLiteral("base")));
        installTwoFileComparisons(registry.models(), views);
    }

    void TearDown() override
    {
        window.reset();
        commands.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApplicationFolders::setBaseDirectoryOverride({});
    }

    // The window with the menus, shown and active. Hooks are the menus' own unless given.
    MainWindow& showWindow(TavlonCommands::Hooks hooks = {})
    {
        commands = std::make_unique<TavlonCommands>(registry, std::move(hooks));
        window = std::make_unique<MainWindow>(registry, registry.workspaces().first(), views, fixture.defaults.get());
        commands->install(window->menuBar());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        return *window;
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString target = workspace->filePath(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
        file.write(bytes);
        return target;
    }
    // Another program writes `bytes` to the workspace file `name`, in the second of the file's last
    // modification (with a nanosecond part `step` milliseconds on, so that a look at the file can
    // tell the write): what a write right after ours looks like on a file system that keeps whole
    // seconds, or within one tick of the clock.
    void writeInTheSameSecond(const QString& name, const QByteArray& bytes, int step) const
    {
        const QByteArray path = QFile::encodeName(workspace->filePath(name));
        struct stat was { };
        const bool stamped = ::stat(path.constData(), &was) == 0;
        write(name, bytes);
        if (!stamped)
            return;
        timespec times[2] = { was.st_atim, was.st_mtim };
        times[1].tv_nsec = (was.st_mtim.tv_nsec + 1'000'000L * (1 + step % 900)) % 1'000'000'000L;
        EXPECT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    // The ways another program writes a file in the generated histories, in the order they draw them.
    enum class OutsideWrite {
        writes,
        writesTwice,
        writesInTheSameSecond,
        replacesByRename,
        truncates,
        deletesAndRecreates,
        putsALinkInItsPlace,
        deletes,
    };
    // Another program writes `bytes` to the workspace file `name` in one of those ways (`step` tells
    // its writes apart: their time in the same second, a link's target): what it did, for a history.
    QString writeAsAnotherProgram(const QString& name, const QByteArray& bytes, OutsideWrite kind, int step) const
    {
        const QByteArray path = QFile::encodeName(workspace->filePath(name));
        switch (kind) {
        case OutsideWrite::writes:
            write(name, bytes);
            return QStringLiteral("writes");
        case OutsideWrite::writesTwice:
            write(name, "first of two\n");
            write(name, bytes);
            return QStringLiteral("writes twice");
        case OutsideWrite::writesInTheSameSecond:
            writeInTheSameSecond(name, bytes, step);
            return QStringLiteral("writes in the same second");
        case OutsideWrite::replacesByRename:
            EXPECT_EQ(::rename(QFile::encodeName(write(name + QStringLiteral(".new"), bytes)).constData(), path.constData()), 0);
            return QStringLiteral("replaces by rename");
        case OutsideWrite::truncates:
            write(name, QByteArray());
            return QStringLiteral("truncates");
        case OutsideWrite::deletesAndRecreates:
            EXPECT_EQ(::unlink(path.constData()), 0);
            write(name, bytes);
            return QStringLiteral("deletes and re-creates");
        case OutsideWrite::putsALinkInItsPlace: {
            const QString target = write(name + QStringLiteral(".target") + QString::number(step), bytes);
            EXPECT_EQ(::unlink(path.constData()), 0);
            EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
            return QStringLiteral("puts a link in its place");
        }
        case OutsideWrite::deletes:
            EXPECT_EQ(::unlink(path.constData()), 0);
            return QStringLiteral("deletes");
        }
        return {};
    }
    // Places the caret at `at` in the pane and types `typed` as its keys (Return for a line break).
    static void typeAt(DiffTextView* pane, std::int64_t at, const QString& typed)
    {
        pane->setSelection(at, at);
        for (const QChar character : typed) {
            if (character == u'\n')
                QTest::keyClick(pane, Qt::Key_Return);
            else
                QTest::keyClicks(pane, QString(character));
        }
    }
    // Undoes (or redoes) in the pane until it shows `text`: false when it never does.
    static bool stepHistoryTo(DiffTextView* pane, const QString& text, bool undoing)
    {
        for (int step = 0; step < 40 && pane->text() != text; ++step) {
            if (undoing)
                QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
            else
                QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        }
        return pane->text() == text;
    }
    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Opens the pair in the window's store and waits until its view shows (the panes once loaded).
    FileDiffView* open(const QString& left, const QString& right)
    {
        store->open(ComparisonRequest::fileDiff(left, right), {}, false);
        FileDiffView* view = nullptr;
        const auto request = ComparisonRequest::fileDiff(left, right);
        const bool shown = waitUntil(
            [&] {
                view = nullptr;
                for (FileDiffView* candidate : window->findChildren<FileDiffView*>(QStringLiteral("tavlon.diff.view"))) {
                    if (candidate->isVisible() && candidate->model().session().request == request)
                        view = candidate;
                }
                return view && view->model().state().kind() != ComparisonState::Kind::loading;
            },
            20000);
        EXPECT_TRUE(shown);
        if (view && view->model().state().kind() == ComparisonState::Kind::ready)
            EXPECT_TRUE(waitUntil([&] { return pane(QStringLiteral("tavlon.diff.leftPane"))
                                               || pane(QStringLiteral("tavlon.diff.unifiedPane")); }));
        return view;
    }

    // The comparison view on screen, if any.
    FileDiffView* shownView() const
    {
        for (FileDiffView* view : window->findChildren<FileDiffView*>(QStringLiteral("tavlon.diff.view"))) {
            if (view->isVisible())
                return view;
        }
        return nullptr;
    }
    // Saves write off the main thread: true once the comparison in front has none running.
    bool savesLanded() const
    {
        return waitUntil([&] {
            const FileDiffView* view = shownView();
            return !view || (!view->model().isSaving(DiffPane::left) && !view->model().isSaving(DiffPane::right));
        }, 10000);
    }
    // A text view of the window by its name (a pane of the split editor or the unified pane).
    DiffTextView* pane(const QString& name) const
    {
        for (DiffTextView* found : window->findChildren<DiffTextView*>(name)) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }
    QAction* action(MenuCommand command) const
    {
        commands->refresh();
        return commands->action(command);
    }
    // Chooses a menu item as the user does: the menu is brought up to date first.
    void choose(MenuCommand command) const
    {
        QAction* item = action(command);
        ASSERT_TRUE(item->isEnabled()) << menuItemObjectName(command).toStdString();
        item->trigger();
    }

    // Quits as the user does: the desktop's Quit key where its key theme has one (Ctrl+Q), else
    // File > Quit Tavlon (the offscreen platform binds no key to it).
    void quit() const
    {
        const QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
        if (!keys.isEmpty()) {
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
            QTest::keySequence(focus, keys.first());
            return;
        }
        for (QAction* menu : window->menuBar()->actions()) {
            for (QAction* item : menu->menu() ? menu->menu()->actions() : QList<QAction*>()) {
                if (item->objectName() == QStringLiteral("tavlon.menu.quit")) {
                    item->trigger();
                    return;
                }
            }
        }
        FAIL() << "no Quit item in the File menu";
    }

    std::optional<QTemporaryDir> workspace;
    WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
    ComparisonWindows registry { *store, fixture.settings };
    ComparisonViewFactories views;
    std::unique_ptr<TavlonCommands> commands;
    std::unique_ptr<MainWindow> window;
};

} // namespace tavlon::testing
