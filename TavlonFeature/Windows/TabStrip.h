#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Windows/TabCell.h"
#include "Windows/TabStripModel.h"

class QMenu;
class QSettings;
class QAbstractButton;
class QVariantAnimation;

namespace tavlon {

class ComparisonWindows;
class SessionStore;

// Drag-to-reorder of tab cells: whether it is on, read from the user defaults at every use.
namespace TabReorderDrag {
inline constexpr const char* disableKey = "TavlonDisableTabDrag";
// Reads the key (absent: false). The first call in the process logs
// "tab drag-to-reorder: on" or "tab drag-to-reorder: OFF (TavlonDisableTabDrag)".
bool isEnabled(const QSettings& defaults);
// The same with the once-only flag given, for checking the log line.
bool isEnabled(const QSettings& defaults, bool& logged);
} // namespace TabReorderDrag

// The 30-point row of tabs across the top of a comparison window: one cell per tab of the
// window's session store, at natural widths, scrolled sideways when they do not fit, with
// scroll buttons, a new-tab button, a context menu per tab, renaming, live reordering by drag
// and tear-off into another window or a new one. The strip never closes or opens tabs itself:
// the window host connects the close and new-tab actions.
//
// Main thread only.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 30;

    TabStrip(SessionStore& store, ComparisonWindows& windows, QWidget* parent = nullptr);
    ~TabStrip() override;

    // Actions of the window host.
    std::function<void(const QUuid& tabID)> onClose;
    std::function<void(const QList<QUuid>& tabIDs)> onCloseMany; // in tab order
    std::function<void()> onNewTab;

    // The theme's colours (derived from the palette until set).
    void setColors(const TabStripColors& colors);
    // The preferences holding "TavlonDisableTabDrag"; the standard ones until set.
    void setDefaults(QSettings* defaults);

    SessionStore& store() const { return store_; }
    const TabStripModel& model() const { return model_; }
    const std::optional<QUuid>& renaming() const { return renaming_; }
    const QString& draftName() const { return draftName_; }
    const std::optional<QUuid>& dragging() const { return dragging_; }
    TabCell* cell(const QUuid& tabID) const;
    QWidget* tabRow() const { return row_; }
    QAbstractButton* scrollLeftButton() const { return scrollLeft_; }
    QAbstractButton* scrollRightButton() const { return scrollRight_; }
    QAbstractButton* newTabButton() const { return newTab_; }
    // The drop marker's x in the row while another drag aims at this strip.
    std::optional<double> dropMarkerX() const;

    // The context menu of a tab (owned by the caller).
    std::unique_ptr<QMenu> tabContextMenu(const QUuid& tabID);

    // Renaming.
    void beginRename(const QUuid& tabID);
    void commitRename(const QUuid& tabID);
    void cancelRename();
    void setDraftName(const QString& text);

    // Scrolling; a wheel delta answers whether it was used.
    bool handleScroll(double delta);
    void scrollTabsLeft();
    void scrollTabsRight();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void syncCells();
    void relayout();
    void placeChildren();
    void positionCells();
    void animateOffset();
    void activeTabChanged();
    void dragChanged(const QUuid& tabID, const QPointF& globalPoint);
    void dragEnded(const QPointF& globalPoint);
    bool dragEnabled() const;
    const SessionTab* tab(const QUuid& tabID) const;

    SessionStore& store_;
    QPointer<ComparisonWindows> windows_;
    QSettings* defaults_ = nullptr;
    TabStripColors colors_;
    TabStripModel model_;
    std::optional<QUuid> renaming_;
    QString draftName_;
    std::optional<QUuid> dragging_;
    double displayedOffset_ = 0;
    bool animatesPlacement_ = false; // cells slide to their places after a reorder step

    QWidget* row_;
    QWidget* marker_;
    QAbstractButton* scrollLeft_;
    QAbstractButton* scrollRight_;
    QAbstractButton* newTab_;
    QVariantAnimation* offsetAnimation_;
    QHash<QUuid, TabCell*> cells_;
};

} // namespace tavlon
