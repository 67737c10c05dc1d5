#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QMainWindow>

#include <chrono>
#include <functional>
#include <optional>

#include "Support/Appearance.h"
#include "Windows/ComparisonViews.h"
#include "Windows/ComparisonWindows.h"

class QAction;
class QSettings;
class QVBoxLayout;

namespace tavlon {

class MainWindowClosing;
class SessionStore;
class TabStrip;
class WindowChrome;
class WindowCloseInterceptor;

// A comparison window: the window of one workspace of the registry. Without tabs it shows the
// welcome screen alone; otherwise the tab strip over the view of the active tab, which is made
// for the tab's session by the kind of its request, with the session's model from the shared
// view-model cache, so switching tabs or moving a tab to another window never rebuilds a
// model. A view is made afresh whenever the active tab shows another session (or none); the
// view's own state never carries over.
//
// It opens at its start size where the screen has the room and never beyond the screen's free
// area, its frame included. Around the content it keeps the window's chrome, its close interceptor and closing (the
// strip's close commands and the close shortcut go there), and the tab shortcuts Ctrl+1 … 9
// (tab by position), Ctrl+T (new tab), Ctrl+Shift+[ and Ctrl+Shift+] (previous and next tab,
// wrapping), which act while the window is active and show nowhere. It reports to the registry
// when it appears, becomes active and closes, and prunes the shared cache whenever its list of
// sessions changes after it was made.
//
// Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 520;
    // The size a window opens at where its screen has the room.
    static constexpr int startWidth = 1100;
    static constexpr int startHeight = 720;

    // Run in order with the window's store each time a window appears: the forced appearance,
    // the interface-test openers and the onboarding check of the application.
    using AppearHook = std::function<void(SessionStore&)>;
    static QList<AppearHook>& appearHooks();

    // `defaults` hold the tab-drag and layout-diagnostics flags; the standard ones unless given.
    MainWindow(ComparisonWindows& registry, ComparisonWindows::Workspace workspace,
        const ComparisonViewFactories& views = ComparisonViewFactories::shared(), QSettings* defaults = nullptr,
        QWidget* parent = nullptr);
    // The window keeps the factories by reference, so they must outlive it: a temporary is refused.
    MainWindow(ComparisonWindows& registry, ComparisonWindows::Workspace workspace, ComparisonViewFactories&& views,
        QSettings* defaults = nullptr, QWidget* parent = nullptr)
        = delete;
    ~MainWindow() override;

    // The registry's present action: a new window for the workspace (deleted when it closes),
    // shown raised or, without taking the focus, behind the active one.
    static MainWindow* present(ComparisonWindows& registry, const QUuid& workspaceID, bool raise);

    ComparisonWindows& registry() const { return registry_; }
    const ComparisonWindows::Workspace& workspace() const { return workspace_; }
    SessionStore& store() const;
    // What the registry drives of this window.
    ComparisonWindow& handle() const { return *handle_; }
    TabStrip* tabStrip() const { return strip_; }
    // The view below the strip (or the whole content without tabs).
    QWidget* content() const { return content_; }
    MainWindowClosing& closing() const { return *closing_; }
    WindowCloseInterceptor& closeInterceptor() const { return *interceptor_; }
    WindowChrome& chrome() const { return *chrome_; }
    // Ctrl+1 … Ctrl+9, Ctrl+T, previous tab, next tab.
    const QList<QAction*>& tabShortcuts() const { return shortcuts_; }

    // The scheme the window is drawn in: the appearance setting when it is light or dark, else
    // the one "TAVLON_FORCE_APPEARANCE" forces ("light" or "dark"), else the desktop's (none).
    std::optional<Appearance> colorScheme() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Handle;
    // What the content shows; a new value makes a new view.
    // How long the window waits for a comparison's file headers before showing an empty page
    // until they are read: local files answer in a few milliseconds.
    static constexpr std::chrono::milliseconds imageAnswerWait {50};

    struct ContentKey {
        enum class Kind { noTabs, noActiveTab, blankTab, session } kind = Kind::noTabs;
        QUuid id;
        bool operator==(const ContentKey&) const = default;
    };

    // Fits the window onto the screen it opens on (never larger than the free area with the
    // frame, down to a smaller minimum where the screen is smaller), centred there unless it was
    // placed already, and clear of another window opened at the same place.
    void placeOnScreen();
    void addShortcuts();
    void addShortcut(const QString& name, const QList<QKeySequence>& keys, std::function<void()> action);
    void refreshContent();
    void sessionsChanged();
    ContentKey contentKey() const;
    QWidget* makeContent(const ContentKey& key);
    QList<QUuid> sessionIDs() const;

    ComparisonWindows& registry_;
    ComparisonWindows::Workspace workspace_;
    const ComparisonViewFactories& views_;
    ComparisonWindow* handle_;
    TabStrip* strip_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    std::optional<ContentKey> contentKey_;
    MainWindowClosing* closing_;
    WindowCloseInterceptor* interceptor_;
    WindowChrome* chrome_;
    QList<QAction*> shortcuts_;
    QList<QUuid> lastSessionIDs_;
    bool attached_ = false;
    bool placed_ = false;
    // The content is the empty page of a comparison whose files' headers are still being read.
    bool awaitsImageAnswer_ = false;
};

} // namespace tavlon
