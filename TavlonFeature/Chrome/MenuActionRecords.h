#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QWidget;

namespace tavlon {

// The records through which the application's menu commands act on the comparison in front of
// a window. The front view publishes them into its window's FocusedActions; each menu item reads
// one record, takes its enabled state (and sometimes its title) from the record's fields and runs
// one of its actions. A record that is absent disables the items that need it, and so does an
// action that is absent inside a present record. Records compare by their flags and titles
// only, never by their actions. Main thread.

using MenuAction = std::function<void()>;

// "Next Change", "Previous Change".
struct DiffNavigationActions {
    MenuAction next;
    MenuAction previous;
    bool operator==(const DiffNavigationActions&) const { return true; }
};

// "Swap Left and Right".
struct DiffSwapAction {
    MenuAction swap;
    bool operator==(const DiffSwapAction&) const { return true; }
};

// "Apply Change to Left", "Apply Change to Right".
struct DiffApplyActions {
    bool canApplyLeft = false;
    bool canApplyRight = false;
    MenuAction applyLeft;
    MenuAction applyRight;
    bool operator==(const DiffApplyActions& other) const
    {
        return canApplyLeft == other.canApplyLeft && canApplyRight == other.canApplyRight;
    }
};

// The reload item, titled by the record ("Reload from Disk" when there is none).
struct ReloadFromDiskAction {
    QString title;
    MenuAction reload;
    bool operator==(const ReloadFromDiskAction& other) const { return title == other.title; }
};

// "Save", "Save Both Sides", "Save Side As…".
struct SaveEditsAction {
    bool hasUnsavedEdits = false;
    bool hasTwoUnsavedPanes = false;
    MenuAction saveFocused;
    MenuAction saveAll;
    bool canSaveAs = false;
    MenuAction saveAs;
    bool operator==(const SaveEditsAction& other) const
    {
        return hasUnsavedEdits == other.hasUnsavedEdits && hasTwoUnsavedPanes == other.hasTwoUnsavedPanes
            && canSaveAs == other.canSaveAs;
    }
};

// "Show File History" / "Hide File History".
struct FileHistoryAction {
    bool isShowing = false;
    MenuAction toggle;
    bool operator==(const FileHistoryAction& other) const { return isShowing == other.isShowing; }
};

// "Show Blame" / "Hide Blame".
struct BlameAction {
    bool isShowing = false;
    MenuAction toggle;
    bool operator==(const BlameAction& other) const { return isShowing == other.isShowing; }
};

// "Show Pixel Inspector" / "Hide Pixel Inspector".
struct PixelInspectorAction {
    bool isShowing = false;
    MenuAction toggle;
    bool operator==(const PixelInspectorAction& other) const { return isShowing == other.isShowing; }
};

// The Find menu: "Find…", "Find Next", "Find Previous", "Use Selection for Find", hiding the bar.
struct FindActions {
    bool isPresented = false;
    bool hasMatches = false;
    MenuAction find;
    MenuAction findNext;
    MenuAction findPrevious;
    MenuAction useSelection;
    MenuAction hide;
    bool operator==(const FindActions& other) const
    {
        return isPresented == other.isPresented && hasMatches == other.hasMatches;
    }
};

// "Paste" on the welcome screen: a new comparison of the clipboard's text. Focused text that
// takes a paste comes first.
struct PasteToCompareAction {
    MenuAction paste;
    bool operator==(const PasteToCompareAction&) const { return true; }
};

// Everything one view publishes at once; an absent member is a record not published.
struct FocusedActionRecords {
    std::optional<DiffNavigationActions> diffNavigation;
    std::optional<DiffSwapAction> diffSwap;
    std::optional<DiffApplyActions> diffApply;
    std::optional<ReloadFromDiskAction> reloadFromDisk;
    std::optional<SaveEditsAction> saveEdits;
    std::optional<FileHistoryAction> fileHistory;
    std::optional<BlameAction> blame;
    std::optional<PixelInspectorAction> pixelInspector;
    std::optional<FindActions> findActions;
    std::optional<PasteToCompareAction> pasteToCompare;

    bool operator==(const FocusedActionRecords&) const = default;
};

// Whether a menu item that runs `action` can run it: the action is present.
inline bool canRun(const MenuAction& action)
{
    return static_cast<bool>(action);
}

// The records of the view in front of one window. Lives as a child of the window (see of()).
// One view publishes at a time: a new publisher replaces the previous one's records, and a
// withdrawal counts only from the view that published.
class FocusedActions : public QObject {
    Q_OBJECT

public:
    explicit FocusedActions(QObject* parent = nullptr);

    // The registry of the widget's top-level window, made on first use.
    static FocusedActions& of(QWidget* widget);
    // The registry of the window, or null when none was made.
    static FocusedActions* find(const QWidget* widget);

    const FocusedActionRecords& records() const { return records_; }
    const QObject* publisher() const { return publisher_.data(); }

    // Takes the publisher's records (actions included); `changed` is emitted when the publisher
    // or the records (by their equality) differ from before.
    void publish(const QObject* publisher, FocusedActionRecords records);
    // Drops the records when `publisher` published them.
    void withdraw(const QObject* publisher);

signals:
    void changed();

private:
    QPointer<const QObject> publisher_;
    FocusedActionRecords records_;
};

} // namespace tavlon
