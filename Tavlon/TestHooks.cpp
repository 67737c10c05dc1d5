/*
 * Reports the application's state to a folder and carries out commands that arrive as links. State
 * flows out through one snapshot function, which runs at creation, when the set of windows
 * changes, when a store's tabs change, and after the commands that ask for it. Commands flow in
 * through takeCommands, which picks its own links out of a list and hands the rest back.
 * Separately, an observer on the steps of a save can hold a save still, using files in the same
 * folder as signals in both directions.
 */
#include "TestHooks.h"

#include <optional>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include "App/AppDelegate.h"
#include "Merge/MergeResultController.h"
#include "Merge/MergeViewModel.h"
#include "Windows/DiffViewModelStore.h"
#include "Sessions/SessionStore.h"
#include "Support/AtomicFile.h"
#include "Windows/ComparisonWindows.h"
#include "Windows/MainWindow.h"
#include "Windows/MainWindowClosing.h"

namespace tavlon {

// An empty variable counts as unset. The folder is made first because both the hold marks and the
// state file are created inside it, and opening a file does not create its parent folder.
std::unique_ptr<TestHooks> TestHooks::fromEnvironment(AppDelegate& delegate)
{
    const QString folder = qEnvironmentVariable(variable);
    if (folder.isEmpty())
        return nullptr;
    QDir().mkpath(folder);
    holdSaves(folder);
    std::unique_ptr<TestHooks> hooks(new TestHooks(delegate, folder));
    hooks->watchStores();
    hooks->writeState();
    return hooks;
}

// Installs a single observer that serves both kinds of hold. A step name that matches none of the
// four leaves `held` empty, which is the same as asking for no hold at that point.
void TestHooks::holdSaves(const QString& folder)
{
    const QString name = qEnvironmentVariable(holdSavesVariable);
    const bool holdEnd = qEnvironmentVariableIsSet(holdSaveEndVariable);
    const std::pair<const char*, SaveStep> steps[] = { { "encoding", SaveStep::encoding },
        { "written", SaveStep::written }, { "synced", SaveStep::synced }, { "replacing", SaveStep::replacing } };
    std::optional<SaveStep> held;
    for (const auto& [stepName, step] : steps) {
        if (name == QLatin1String(stepName))
            held = step;
    }
    // With nothing to hold, no observer is installed and saves run without one.
    if (!held && !holdEnd)
        return;
    // Creates the empty mark file, then looks for the release file every 5 ms, with no time limit.
    // The release file is not removed here: if it is already there the hold ends at once, and
    // later holds pass straight through until the test deletes it.
    const auto holdUntil = [folder](const QString& mark, const QString& release) {
        QFile file(folder + u'/' + mark);
        (void)file.open(QIODevice::WriteOnly);
        file.close();
        while (!QFileInfo::exists(folder + u'/' + release))
            QThread::msleep(5);
    };
    // Everything is captured by value, since the observer is called long after this function has
    // returned.
    setSaveStepObserver([held, holdEnd, holdUntil](SaveStep reached, const QString&) {
        // On the save thread: the application goes on meanwhile.
        if (held && reached == *held)
            holdUntil(QStringLiteral("save-held"), QStringLiteral("save-release"));
        // On the main thread, the save over: nothing the event loop would do is done meanwhile.
        if (holdEnd && reached == SaveStep::ended)
            holdUntil(QStringLiteral("save-end-held"), QStringLiteral("save-end-release"));
    });
}

TestHooks::TestHooks(AppDelegate& delegate, QString folder)
    : delegate_(delegate)
    , folder_(std::move(folder))
{
    // A new workspace brings a store that is not watched yet, so the stores are gone through again
    // before the state is written.
    connect(&delegate_.windows(), &ComparisonWindows::workspacesChanged, this, [this] {
        watchStores();
        writeState();
    });
}

// Can be run repeatedly: it goes over all workspaces each time, and stores that are already
// connected are left as they are.
void TestHooks::watchStores()
{
    for (const ComparisonWindows::Workspace& workspace : delegate_.windows().workspaces()) {
        SessionStore* store = &workspace->store();
        // The unique connection keeps one tab change from writing the file several times after
        // repeated calls. It works only with a member function as the slot; a lambda here could
        // not be recognised as a duplicate.
        connect(store, &SessionStore::tabsChanged, this, &TestHooks::writeState, Qt::UniqueConnection);
    }
}

// Rebuilds the whole state from the live objects each time and keeps nothing between calls, so it
// can be called at any point on the main thread.
void TestHooks::writeState()
{
    QJsonArray sessions;
    int windowIndex = 0;
    for (const ComparisonWindows::Workspace& workspace : delegate_.windows().workspaces()) {
        for (const ComparisonSession& session : workspace->store().sessions()) {
            const auto [left, right] = session.request.sideURLs();
            QJsonObject entry { { QStringLiteral("id"), session.id.toString(QUuid::WithoutBraces) },
                { QStringLiteral("title"), session.title() }, { QStringLiteral("left"), left },
                { QStringLiteral("right"), right }, { QStringLiteral("window"), windowIndex } };
            // A session without a merge model gets no "merge" key at all, which readers must tell
            // apart from a merge that is still loading.
            if (const MergeViewModel* merge = mergeModel(session.id)) {
                // Indexed by the numeric value of the state's kind: kind 0 gives "loading", kind 4
                // "failed". The names must stay in the order of that enumeration, and a kind added
                // there needs a name here, or the lookup runs past the end.
                static const char* const states[] = { "loading", "ready", "binary", "tooLarge", "failed" };
                entry.insert(QStringLiteral("merge"),
                    QJsonObject { { QStringLiteral("state"),
                                      QString::fromLatin1(states[static_cast<int>(merge->state().kind())]) },
                        { QStringLiteral("decisions"), qint64(merge->decisionCount()) },
                        { QStringLiteral("unresolved"), qint64(merge->unresolvedCount()) },
                        { QStringLiteral("result"),
                            merge->controller() ? merge->controller()->text() : QString() },
                        { QStringLiteral("gitOperation"),
                            merge->gitContext() ? QJsonValue(MergeGitContext::rawValue(merge->gitContext()->operation))
                                                : QJsonValue() } });
            }
            sessions.append(entry);
        }
        // Counts every workspace, also one without sessions. If the first of two windows is empty,
        // the sessions of the second still carry index 1.
        ++windowIndex;
    }
    int visibleWindows = 0;
    int welcomeSheets = 0;
    QJsonArray dialogs;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        // Each comparison adds 0 or 1. Windows are recognised by object name, so renaming one in
        // its own class makes this count drop to 0.
        visibleWindows += window->objectName() == QLatin1String("tavlon.window.main") && window->isVisible();
        welcomeSheets += window->objectName() == QLatin1String("tavlon.welcomeSheet") && window->isVisible();
        // Only message boxes are listed; other kinds of visible dialog do not appear here,
        // although pressButton can reach their buttons.
        if (const auto* box = qobject_cast<const QMessageBox*>(window); box && box->isVisible()) {
            dialogs.append(QJsonObject { { QStringLiteral("name"), box->objectName() },
                { QStringLiteral("title"), box->text() }, { QStringLiteral("message"), box->informativeText() } });
        }
    }
    // Another process may read this file at any moment, hence the atomic writer in place of a
    // plain write.
    writeJsonAtomically(QDir(folder_).filePath(QStringLiteral("state.json")),
        QJsonDocument(QJsonObject { { QStringLiteral("pid"), QCoreApplication::applicationPid() },
            { QStringLiteral("visibleWindows"), visibleWindows }, { QStringLiteral("welcomeSheets"), welcomeSheets },
            { QStringLiteral("dialogs"), dialogs },
            { QStringLiteral("sessions"), sessions } }));
}

// Searches the tabs of every main window and goes through that window's closing logic, not the
// store. It returns right after closeTab, so the loops do not go on over a tab list which that
// call may have changed. An unknown id does nothing.
void TestHooks::closeTabOfSession(const QUuid& sessionID)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(widget);
        if (!window)
            continue;
        for (const SessionTab& tab : window->store().tabs()) {
            // A tab can be without a session, so the pointer is tested before its id is read.
            if (tab.session && tab.session->id == sessionID) {
                window->closing().closeTab(tab.id);
                return;
            }
        }
    }
}

// Clicks the first visible button with this title in a visible top-level dialog, and does nothing
// when none matches. It returns right after the click, because the click may close the dialog
// whose buttons are being looped over.
void TestHooks::pressButton(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !qobject_cast<QDialog*>(widget))
            continue;
        for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
            // Mnemonic marks are removed before the comparison, so "&Later" matches "Later". Every
            // ampersand goes: a button labelled "Save && Close" has to be asked for with two
            // spaces between the words.
            if (button->isVisible() && button->text().remove(QLatin1Char('&')) == title) {
                button->click();
                return;
            }
        }
    }
}

MergeViewModel* TestHooks::mergeModel(const QUuid& sessionID) const
{
    // Gives null both when no model exists for the session and when the model is of another type.
    // Callers look it up anew for each use and do not keep the pointer.
    return dynamic_cast<MergeViewModel*>(delegate_.windows().models().existingMergeModel(sessionID).get());
}

// Links of other schemes are returned in their original order. Each link with the test scheme is
// consumed, also when its command is unknown or its session does not exist, so it is never passed
// on as something to open.
QList<QUrl> TestHooks::takeCommands(const QList<QUrl>& urls)
{
    QList<QUrl> others;
    for (const QUrl& url : urls) {
        if (url.scheme() != QLatin1String("tavlon-test")) {
            others.append(url);
            continue;
        }
        // "tavlon-test:quit" and "tavlon-test://quit" alike.
        const QString command = url.host().isEmpty() ? url.path() : url.host();
        // Goes straight to the store that holds the session, without the window's closing logic
        // that "close-tab" uses.
        if (command == QLatin1String("close-session")) {
            const QUuid id(QUrlQuery(url).queryItemValue(QStringLiteral("id")));
            if (SessionStore* store = SessionStore::storeHoldingSession(id))
                store->closeSession(id);
        } else if (command == QLatin1String("close-tab")) {
            // After the hand-off was answered: the window may ask, and its question waits for
            // a later "press".
            const QUuid id(QUrlQuery(url).queryItemValue(QStringLiteral("id")));
            // The id is copied into the lambda because the call runs from the event loop, after
            // this function has returned.
            QMetaObject::invokeMethod(this, [id] { closeTabOfSession(id); }, Qt::QueuedConnection);
        } else if (command == QLatin1String("press")) {
            // Full decoding turns escapes such as %20 into the characters a button shows. A plus
            // sign stays a plus and does not stand for a space.
            pressButton(QUrlQuery(url).queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded));
        } else if (command == QLatin1String("close-windows")) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QLatin1String("tavlon.window.main"))
                    window->close();
            }
        } else if (command == QLatin1String("state")) {
            writeState();
        } else if (command == QLatin1String("merge-take-all") || command == QLatin1String("merge-take-current")
            || command == QLatin1String("merge-save")) {
            const QUrlQuery query(url);
            if (MergeViewModel* merge = mergeModel(QUuid(query.queryItemValue(QStringLiteral("id"))))) {
                // Any value other than "right", a missing one included, means the left side.
                // Saving ignores it.
                const Resolution side = query.queryItemValue(QStringLiteral("side")) == QLatin1String("right")
                    ? Resolution::takeRemote()
                    : Resolution::takeLocal();
                if (command == QLatin1String("merge-save")) {
                    merge->save();
                } else if (command == QLatin1String("merge-take-all")) {
                    merge->takeAll(side);
                } else if (const std::vector<std::int64_t> open = merge->unresolvedDecisionIDs(); !open.empty()) {
                    // resolveCurrent works on the current decision, so the first open one is made
                    // current beforehand. With no open decision the command changes nothing.
                    merge->setCurrentDecision(open.front());
                    merge->resolveCurrent(side, false);
                }
            }
            // Resolving a decision need not change the tabs, the only store signal watched here,
            // so the state is written explicitly. This happens even when the id matched no merge.
            writeState();
        } else if (command == QLatin1String("quit")) {
            // After the hand-off that carried the command has been answered.
            QPointer<TestHooks> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    // The guarded pointer is checked before the delegate is reached through it.
                    // The delegate can refuse, and the application then keeps running.
                    if (self && self->delegate_.shouldTerminate())
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
    }
    return others;
}

} // namespace tavlon
