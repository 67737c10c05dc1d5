#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <optional>

#include "Welcome/WelcomeDropModel.h"
#include "Windows/ComparisonViews.h"

class QLabel;
class QPushButton;

namespace tavlon {

class AlertPresenter;
class FocusedActions;
class PanelRunner;
class RecentComparisonsList;
class SessionStore;
class WelcomeColumnScroller;
class WelcomeDropZone;
struct RecentComparison;

// The panels and alerts the welcome screen runs; the application's own when not given.
struct WelcomeServices {
    PanelRunner* panels = nullptr;
    AlertPresenter* alerts = nullptr;
};

// What a window shows where nothing is open: on the left the logo, name and version, the drop
// zone and the buttons that start comparisons (a column that scrolls where the window is shorter
// than it, after the drop zone has given up the room it can spare); on the right the recent
// comparisons. Everything opens through the window's store. Each screen keeps its own staged
// item and refusal message, so every blank tab has its own. While shown it offers the Edit menu's
// Paste as "Paste to Compare". Main thread.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int leftColumnWidth = 400;
    static inline const QString tagline = QStringLiteral("Fast, native diff and merge for Linux.");
    static inline const QString missingRecentTitle = QStringLiteral("File Not Found");
    static inline const QString missingRecentMessage
        = QStringLiteral("One or more of the files no longer exist. The entry was removed from Recents.");

    // `reachesTitlebar`: the screen fills a window without tabs (rather than a blank tab).
    WelcomeView(SessionStore& store, bool reachesTitlebar, WelcomeServices services = {}, QWidget* parent = nullptr);
    ~WelcomeView() override;

    // The window host's maker of welcome screens.
    static WelcomeViewMaker maker(WelcomeServices services = {});

    // Dropped or picked items (local paths, in order) through the drop rule: stage, refuse or open.
    void handleDrop(const QStringList& paths);
    // The panel for files and folders ("Compare"); what is chosen is handed to handleDrop.
    void pickItems();
    // Forgets the staged item and the refusal.
    void clearStaged();
    // Opens a recent comparison, or removes it and says so when its files are gone.
    void openRecent(const RecentComparison& recent);
    // A comparison of the clipboard's text, as Paste does on this screen.
    void pasteToCompare();

    const WelcomeDropModel& drop() const { return drop_; }
    const std::optional<QString>& rejection() const { return rejection_; }
    bool reachesTitlebar() const { return reachesTitlebar_; }

    // "Version <version> (<build>)" with "—" for a version or build that is missing or not text.
    static QString versionText(const QVariant& shortVersion, const QVariant& build);
    // Of the running application: its version and the About window's build property.
    static QString versionText();

    // Redraws with the colours of the active themes.
    void setThemeGeneration(qint64 generation);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeLeftColumn();
    void refreshDropZone();
    void applyColors();
    void publishRecords();
    void withdrawRecords();

    QPointer<SessionStore> store_;
    bool reachesTitlebar_;
    WelcomeColumnScroller* leftScroller_ = nullptr;
    PanelRunner& panels_;
    AlertPresenter& alerts_;
    WelcomeDropModel drop_;
    std::optional<QString> rejection_;
    QLabel* logo_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* tagline_ = nullptr;
    QLabel* version_ = nullptr;
    WelcomeDropZone* dropZone_ = nullptr;
    QPushButton* compare_ = nullptr;
    RecentComparisonsList* recents_ = nullptr;
    QPointer<FocusedActions> publishedTo_;
};

} // namespace tavlon
