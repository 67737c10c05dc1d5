#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "Comparison/ViewModeControl.h"
#include "Comparison/FileDiffViewModel.h"
#include "Chrome/FilePropertiesPopover.h"
#include "Reveal/RevealTarget.h"

namespace tavlon {

class DiffSettings;

class FindCommandSource;
class RevealActions;
class RevealMenu;
class Workspace;

// The toolbar of a two-file comparison, in this order: the layout switch, the file-history and
// blame switches, the reveal and open-with controls for the shown files, the find switch and the
// file-properties button. Every item reads the model, the settings or the hooks and every
// action calls one of them; it keeps nothing but whether the properties popover is open.
// Main thread.
class ComparisonToolbar : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // The reveal and open-with controls show.
        bool showsFileActions = false;
        // The comparison's own find bar; none while a search outside the comparison drives it.
        FindCommandSource* search = nullptr;
        // Shows or hides blame (the view's toggle, the same that the blame command runs).
        std::function<void()> toggleBlame;
        Workspace* workspace = nullptr; // the desktop when null
    };

    ComparisonToolbar(FileDiffViewModel& model, DiffSettings& settings, Hooks hooks, QWidget* parent = nullptr);

    void refresh();
    // A file-history context exists: the history switch shows.
    void setHasFileHistory(bool hasFileHistory);

    // "Left" and "Right" for the files as shown.
    static QList<RevealTarget> revealTargets(const QString& shownLeftURL, const QString& shownRightURL);
    QList<RevealTarget> revealTargets() const;

    ViewModeControl* viewModeControl() const { return viewMode_; }
    QToolButton* historyToggle() const { return history_; }
    QToolButton* blameToggle() const { return blame_; }
    RevealActions* revealActions() const { return revealActions_; }
    RevealMenu* revealMenu() const { return revealMenu_; }
    QToolButton* findToggle() const { return find_; }
    QToolButton* propertiesButton() const { return properties_; }
    // The open properties popover, if any.
    FilePropertiesPopover* propertiesPopover() const { return popover_; }
    bool isShowingProperties() const { return popover_ != nullptr; }
    void setShowingProperties(bool showing);

private:
    // What the properties are read from: the files as shown and their decoded texts.
    struct PropertiesSource {
        QString leftURL;
        QString rightURL;
        std::shared_ptr<const TextFile> leftFile;
        std::shared_ptr<const TextFile> rightFile;
        bool operator==(const PropertiesSource&) const = default;
    };
    PropertiesSource propertiesSource() const;
    void scheduleRefresh();

    FileDiffViewModel& model_;
    DiffSettings& settings_;
    Hooks hooks_;
    bool refreshScheduled_ = false;
    bool hasFileHistory_ = false;
    ViewModeControl* viewMode_ = nullptr;
    QToolButton* history_ = nullptr;
    QToolButton* blame_ = nullptr;
    RevealActions* revealActions_ = nullptr;
    RevealMenu* revealMenu_ = nullptr;
    QToolButton* find_ = nullptr;
    QToolButton* properties_ = nullptr;
    QPointer<FilePropertiesPopover> popover_;
    // What the open popover was built from (nothing while it is closed).
    PropertiesSource popoverSource_;
};

} // namespace tavlon
