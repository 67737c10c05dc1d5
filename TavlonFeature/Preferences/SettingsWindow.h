#pragma once

#include <QtCore/QList>
#include <QtCore/QMargins>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QScreen;
class QTabWidget;

namespace tavlon {

// Which tab of the Settings window shows. Code anywhere sets the selection and then opens the
// window; the window follows the selection, and choosing a tab sets it. Main thread.
class SettingsNavigator : public QObject {
    Q_OBJECT
public:
    enum class Tab { general, syntax, notifications, folders, integration, apps };

    using QObject::QObject;

    // The application's one navigator, made on first use with "General" selected.
    static SettingsNavigator& shared();

    Tab selection() const { return selection_; }
    // Notifies only when the selection changes.
    void setSelection(Tab tab);

    // Opens the Settings window; installed by the application once it can show windows.
    std::function<void()> openAction;
    // Runs openAction when one is installed, else nothing.
    void open() const;

signals:
    void selectionChanged(tavlon::SettingsNavigator::Tab tab);

private:
    Tab selection_ = Tab::general;
};

// One tab of the Settings window: its label, its icon's symbol name and its navigator case.
struct SettingsTab {
    QString label;
    QString symbol;
    SettingsNavigator::Tab tab;
    bool operator==(const SettingsTab&) const = default;
};

// The tabs in order: General, Syntax, Notifications, Folders, Integration, Our Apps.
const QList<SettingsTab>& settingsTabs();

// The Settings window: a tab view bound both ways to a navigator's selection. Each tab's pane
// comes from the pane factory; without one (or when it gives none) the tab shows a placeholder.
// The window opens large enough for a whole pane (SettingsMetrics, or the whole of a form that
// asks to open whole, as General does) and every tab's title, centred on the screen of the active
// window and never larger than its free area with the desktop's frame around it; the panes grow
// with the window and scroll where the screen is too small for them. Escape and the desktop's
// Close key (Ctrl+W) close it, as they close other tool windows; Escape first closes a pop-up
// list or menu open in it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget*(SettingsNavigator::Tab)>;

    explicit SettingsWindow(SettingsNavigator& navigator, const PaneFactory& panes = {}, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // Shows the window, or brings it forward when shown.
    void present();
    // The size it opens at where the screen has room, and where it opens on a screen whose free
    // area is `available`, with `frame` the desktop puts around it.
    QSize defaultSize() const;
    QRect placement(const QRect& available, const QMargins& frame = {}) const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Sizes and centres the window on the screen's free area.
    void place(QScreen& screen);

    SettingsNavigator& navigator_;
    QTabWidget* tabs_;
    // The screen the window is opening on, until it shows.
    QPointer<QScreen> opening_;
};

} // namespace tavlon
