#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>

#include "Comparison/DiffViewMode.h"
#include "DiffOptions.h"
#include "RowModel/DiffPane.h"
#include "Support/RawValueEnum.h"

class QKeySequence;
class QLabel;
class QMenu;
class QVariantAnimation;

namespace tavlon {

class DiffSettings;

// The small shared pieces of every comparison window's chrome: the letter badges, the unsaved
// dot, the save control and the header rows above the panes; the view-mode control and the
// footer buttons of the bottom bars. None of them holds comparison state: names, paths, flags
// and actions are handed in by the owner, and every action runs a closure the owner gave.
// Main thread.

using ChromeAction = std::function<void()>;

// An icon for a symbol name of the chrome ("arrow.left.arrow.right", "paragraphsign", …) drawn
// in one colour, so that an "on" state can use the accent colour; `edge` is the icon's size in
// pixels. Unknown names give the desktop icon of symbolIcon, else an empty icon.
QIcon chromeSymbol(const QString& symbol, const QColor& color, int edge = 16);

// A key sequence as menus and tooltips show it ("Ctrl+S").
QString shortcutText(const QKeySequence& sequence);

// The colours the chrome draws with: the theme's accent and secondary text, and a shade of the
// text background, resolved for the widget's appearance.
QColor chromeAccent(const QWidget* widget);
QColor chromeSecondaryText(const QWidget* widget);
QColor chromeShadedBackground(const QWidget* widget);

// --- Badges and edit controls -----------------------------------------------------------------

// The square letter badge of side A (the left file) or B (the right file).
class ABBadge : public QWidget {
    Q_OBJECT
public:
    enum class Side { a, b };

    ABBadge(Side side, qreal size, QWidget* parent = nullptr);
    Side side() const { return side_; }

    // "A"/"B", "Left"/"Right", "left"/"right", "Left file"/"Right file".
    static QString letter(Side side);
    static QString titleWord(Side side);
    static QString lowerWord(Side side);
    static QString accessibilityLabel(Side side);
    // The badge fill: sRGB (0.42, 0.35, 0.86), the same for both sides.
    static QColor fillColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Side side_;
    qreal size_;
};

template <> struct RawValueTable<ABBadge::Side> {
    static constexpr std::array<RawValueCase<ABBadge::Side>, 2> cases { {
        { ABBadge::Side::a, "A" },
        { ABBadge::Side::b, "B" },
    } };
};

// A red 7 × 7 dot after the name of a file with unsaved edits. Once shown it fades between full
// and 0.35 opacity once every 1.8 s, unless motion is reduced ("TAVLON_REDUCE_MOTION"), when it
// stays solid.
class UnsavedDot : public QWidget {
    Q_OBJECT
public:
    explicit UnsavedDot(QWidget* parent = nullptr);
    bool isPulsing() const { return pulsing_; }
    qreal currentOpacity() const { return opacity_; }
    // Whether motion is reduced for this run.
    static bool reducesMotion();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pulsing_ = false;
    qreal opacity_ = 1.0;
    QVariantAnimation* animation_ = nullptr;
};

// The outline of a floppy disk: the save symbol, stroked in the foreground colour.
class FloppyDiskIcon : public QWidget {
    Q_OBJECT
public:
    explicit FloppyDiskIcon(QWidget* parent = nullptr);
    void setColor(const QColor& color);

    // The icon's edge in a space of `width` × `height`, its three outlines, and its line width.
    static qreal edge(qreal width, qreal height) { return std::min(width, height); }
    static QPainterPath path(qreal edge);
    static qreal lineWidth(qreal edge) { return std::max(0.085 * edge, 1.0); }
    // The icon drawn into a pixmap of `edge` × `edge` pixels.
    static QPixmap pixmap(qreal edge, const QColor& color, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// What the header shows and does for one pane's edits. Compares by its flags only.
struct PaneHeaderEdit {
    bool isEditable = false;
    bool isDirty = false;
    bool changedOnDisk = false;
    ChromeAction save;
    ChromeAction discard;

    bool operator==(const PaneHeaderEdit& other) const
    {
        return isEditable == other.isEditable && isDirty == other.isDirty && changedOnDisk == other.changedOnDisk;
    }
};

// The edit controls after a file name: the orange "changed on disk" menu, the revert button and
// the save button. Takes no space for a pane that is neither editable nor dirty.
class PaneSaveControl : public QWidget {
    Q_OBJECT
public:
    PaneSaveControl(ABBadge::Side side, PaneHeaderEdit edit, QWidget* parent = nullptr);
    void setEdit(PaneHeaderEdit edit);
    const PaneHeaderEdit& edit() const { return edit_; }

    QToolButton* changedOnDiskButton() const { return changedOnDisk_; }
    QToolButton* revertButton() const { return revert_; }
    QToolButton* saveButton() const { return save_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    ABBadge::Side side_;
    PaneHeaderEdit edit_;
    QToolButton* changedOnDisk_ = nullptr;
    QToolButton* revert_ = nullptr;
    QToolButton* save_ = nullptr;
};

// --- Header rows ---------------------------------------------------------------------------------

// The 30-pixel strip above the panes of a two-pane comparison: for each side its badge, icon,
// name, unsaved dot, edit controls and reveal button, and a round swap button between the halves.
class ABHeaderRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString leftName;
        QString rightName;
        std::optional<QString> leftPath;
        std::optional<QString> rightPath;
        QString icon = QStringLiteral("doc.text");
        ChromeAction onSwap;
        ChromeAction onRevealLeft;
        ChromeAction onRevealRight;
        PaneHeaderEdit leftEdit;
        PaneHeaderEdit rightEdit;
        std::optional<DiffPane> emptySide;
        qreal trailingReserved = 0;
    };

    // The two column widths in a row of `width`; an empty file's column gets at most 200.
    struct Columns {
        qreal left = 0;
        qreal right = 0;
        bool operator==(const Columns&) const = default;
    };
    static Columns columns(qreal width, qreal trailingReserved, std::optional<DiffPane> emptySide);
    // The x of the swap button's centre: the middle of the 16-wide gap between the halves.
    static qreal swapCentreX(const Columns& columns) { return columns.left + 8; }
    static constexpr int height = 30;

    explicit ABHeaderRow(Content content, QWidget* parent = nullptr);
    void setContent(Content content);
    const Content& content() const { return content_; }

    QWidget* half(DiffPane pane) const { return pane == DiffPane::left ? leftHalf_ : rightHalf_; }
    QToolButton* swapButton() const { return swap_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeHalf(ABBadge::Side side);
    void fillHalf(QWidget* half, ABBadge::Side side);
    void placeChildren();

    Content content_;
    QWidget* leftHalf_ = nullptr;
    QWidget* rightHalf_ = nullptr;
    QToolButton* swap_ = nullptr;
};

// The 30-pixel strip above the three columns of a merge: local (A), the output file, remote (B).
class MergeHeaderRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString localLabel;
        QString localTooltip;
        QString remoteLabel;
        QString remoteTooltip;
        QString fileName;
        std::optional<QString> folderCrumb;
    };
    // col = floor((W − 10 − 64) / 3) for local and middle, the rest for remote; below W = 74
    // the columns are taken as 0 wide rather than negative.
    struct Columns {
        qreal column = 0;
        qreal last = 0;
        bool operator==(const Columns&) const = default;
    };
    static Columns columns(qreal width);

    explicit MergeHeaderRow(Content content, QWidget* parent = nullptr);
    void setContent(Content content);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void placeChildren();

    Content content_;
    QWidget* local_ = nullptr;
    QWidget* middle_ = nullptr;
    QWidget* remote_ = nullptr;
};

// --- View mode and footer controls ---------------------------------------------------------------

// The three-segment control that picks the layout of a comparison. Clicking a segment selects
// it and emits modeSelected, also when it was selected already.
class ViewModeControl : public QWidget {
    Q_OBJECT
public:
    explicit ViewModeControl(DiffViewMode mode, QWidget* parent = nullptr);
    DiffViewMode mode() const { return mode_; }
    void setMode(DiffViewMode mode);
    // The segment symbol of a mode ("rectangle.split.2x1", …).
    static QString symbol(DiffViewMode mode);
    QAbstractButton* segment(DiffViewMode mode) const;
    // Repaints with the palette's accent as it is now (after a theme change).
    void refreshColors();

signals:
    void modeSelected(tavlon::DiffViewMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiffViewMode mode_;
    std::array<QAbstractButton*, 3> segments_ {};
};

// A bordered, small previous/next button of a bottom bar.
class FooterStepper : public QToolButton {
    Q_OBJECT
public:
    FooterStepper(const QString& system, const QString& help, const QString& accessibilityID, ChromeAction action,
        QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();
    QString system_;
    ChromeAction action_;
};

// A borderless on/off button of a bottom bar; `active` only changes its colour.
class FooterToggle : public QToolButton {
    Q_OBJECT
public:
    FooterToggle(const QString& system, bool active, const QString& help, const QString& accessibilityID,
        ChromeAction action, QWidget* parent = nullptr);
    bool isActive() const { return active_; }
    void setActive(bool active);
    void setHelp(const QString& help) { setToolTip(help); }
    QColor symbolColor() const;

private:
    void refreshIcon();
    QString system_;
    bool active_;
    ChromeAction action_;
};

// The whitespace group of a bottom bar: a menu that picks how whitespace is compared and a
// button that shows or hides whitespace characters (the "invisibles" setting).
class WhitespaceControls : public QWidget {
    Q_OBJECT
public:
    WhitespaceControls(DiffOptions::Whitespace whitespace, DiffSettings& settings, QWidget* parent = nullptr);
    DiffOptions::Whitespace whitespace() const { return whitespace_; }
    void setWhitespace(DiffOptions::Whitespace whitespace);

    QToolButton* whitespaceMenuButton() const { return menuButton_; }
    QMenu* whitespaceMenu() const { return menu_; }
    QToolButton* showWhitespaceButton() const { return showButton_; }

signals:
    // A row of the menu was chosen; the caller reacts (the control only shows the new value).
    void whitespaceChosen(tavlon::DiffOptions::Whitespace whitespace);

private:
    void refresh();

    DiffOptions::Whitespace whitespace_;
    DiffSettings& settings_;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QToolButton* showButton_ = nullptr;
};

} // namespace tavlon
