#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <memory>

namespace tavlon {

class AppDelegate;
class MergeViewModel;

// Lets automated tests drive the running application from outside. Off unless the environment
// variable TAVLON_TEST_HOOKS names a folder; then the application keeps "state.json" there (its
// process id, how many comparison windows and welcome sheets are visible and every open session:
// id, title, left and right path, and the window's position among the windows) and takes commands
// as "tavlon-test:" links handed to it like opened files:
//   tavlon-test:close-session?id=<session id>   closes that session's tab
//   tavlon-test:close-tab?id=<session id>       closes that session's tab as its close button
//                                               does (the window asks what it asks)
//   tavlon-test:press?title=<button title>      clicks that button of the dialog showing
//   tavlon-test:close-windows                   closes every window, as the user would
//   tavlon-test:quit                            quits the way the user does (confirmations first)
//   tavlon-test:state                           writes "state.json" again
//   tavlon-test:merge-take-all?id=<session>&side=left|right
//                                               resolves the merge's open conflicts with one side
//   tavlon-test:merge-take-current?id=<session>&side=left|right
//                                               resolves the first open conflict with one side
//   tavlon-test:merge-save?id=<session>         saves the merge as shown
// With TAVLON_TEST_HOLD_SAVE set to a step of a save ("encoding", "written", "synced",
// "replacing"), every save waits at that step until a file "save-release" appears in the folder,
// and makes "save-held" there when it waits. With TAVLON_TEST_HOLD_SAVE_END set, the main thread
// waits once a save ended, before its window hears of it, until "save-end-release" appears, and
// makes "save-end-held" when it waits.
// A merge session's entry also carries "merge": its state ("loading", "ready", …), its
// decisions, its unresolved conflicts and the result's text. "dialogs" lists the dialogs showing:
// object name, title and message.
class TestHooks : public QObject {
public:
    static constexpr const char* variable = "TAVLON_TEST_HOOKS";
    static constexpr const char* holdSavesVariable = "TAVLON_TEST_HOLD_SAVE";
    static constexpr const char* holdSaveEndVariable = "TAVLON_TEST_HOLD_SAVE_END";

    // Null when the variable is not set.
    static std::unique_ptr<TestHooks> fromEnvironment(AppDelegate& delegate);

    // Carries out the test commands among `urls`; returns the others.
    QList<QUrl> takeCommands(const QList<QUrl>& urls);
    // Writes "state.json" again (it follows the sessions on its own; windows are reported when
    // this is called).
    void writeState();

private:
    TestHooks(AppDelegate& delegate, QString folder);
    void watchStores();
    static void holdSaves(const QString& folder);
    MergeViewModel* mergeModel(const QUuid& sessionID) const;
    static void closeTabOfSession(const QUuid& sessionID);
    static void pressButton(const QString& title);

    AppDelegate& delegate_;
    QString folder_;
};

} // namespace tavlon
