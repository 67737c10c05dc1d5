/*
 * Builds a row of controls over a folder comparison and keeps them in step with its model. Data
 * goes two ways: the signal of a control calls a setter or rescan() on the model, and refresh()
 * copies the model's state back into the controls. Nothing in the bar subscribes to the model, so
 * whoever changes the model has to call refresh() afterwards. applyTheme() is separate and handles
 * colours, and it has to run again after a theme change. Both work on child widgets that the
 * constructor creates.
 */
#include "Folder/FolderFilterBar.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "Preferences/SettingsWindow.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Chrome/SymbolIcon.h"
#include "Folder/FolderCompareViewModel.h"
#include "Folder/FolderTableDelegate.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {
namespace {

// Trailing slashes are cut first because QFileInfo::fileName() is empty for a path that ends in
// one: "/work/src//" becomes "/work/src" and yields "src". The size check keeps the last
// character, so "/" stays "/"; its file name is empty, and the path itself is returned.
QString folderName(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QString name = QFileInfo(trimmed).fileName();
    return name.isEmpty() ? trimmed : name;
}

// Qt's parent chain owns the box and what is in it. The object name goes on the text label and not
// on the box, so a lookup by that name finds the label. The label shows the last path component,
// and the full path is in the tooltip.
QWidget* folderLabel(const QString& path, const QString& objectName, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(box);
    icon->setPixmap(symbolIcon(QStringLiteral("folder"), box).pixmap(14, 14));
    auto* name = new MiddleElidedLabel(folderName(path), box);
    name->setObjectName(objectName);
    name->setToolTip(plainTextToolTip(path));
    layout->addWidget(icon);
    layout->addWidget(name, 1);
    return box;
}

// HexArgb writes #AARRGGBB and so keeps the alpha, which the half-transparent border in
// applyTheme() depends on.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

// The filter sign light on a disc of the secondary text colour.
QIcon filledFilterIcon()
{
    const ThemePalette& theme = ThemePalette::shared();
    const int size = 16;
    // The pixmap has 32 by 32 device pixels at ratio 2, so the painter works in 16 logical units.
    // The disc runs from 0.5 to 15.5, which leaves room for its smoothed edge, and the sign takes
    // 16 - 6 = 10 units starting at 3, so 3 units of disc remain on each side.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.secondaryText.current());
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    painter.drawPixmap(QRect(3, 3, size - 6, size - 6),
        FolderTableDelegate::tintedIcon(QStringLiteral("line.3.horizontal.decrease.circle"),
            theme.paneBackground.current(), size - 6, 2));
    return QIcon(pixmap);
}

} // namespace

// The model is held by reference and has to outlive the bar. The child widgets are parented to the
// bar or to widgets inside it, so nothing is deleted by hand.
FolderFilterBar::FolderFilterBar(FolderCompareViewModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("tavlon.folder.filterBar"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    // Both labels get stretch 1 and share the header's spare width around the arrow. The roots are
    // read here once; refresh() does not look at them again.
    headerLayout->addWidget(folderLabel(model.leftRoot(), QStringLiteral("tavlon.folder.leftName"), header), 1);
    arrow_ = new QLabel(QStringLiteral("\u21c4"), header);
    headerLayout->addWidget(arrow_);
    headerLayout->addWidget(folderLabel(model.rightRoot(), QStringLiteral("tavlon.folder.rightName"), header), 1);
    layout->addWidget(header, 1);
    layout->addSpacing(12);

    // The filter: two exclusive buttons.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // The outer lambda captures by reference because it runs only during construction, while the
    // inner one lives as long as the connection and so copies the filter. It listens to clicked
    // and not to toggled: setChecked() in refresh() emits toggled alone, so showing the model's
    // filter does not write it back.
    const auto filterButton = [&](FolderFilter filter) {
        auto* button = new QToolButton(this);
        button->setText(title(filter));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setObjectName(QStringLiteral("tavlon.folder.filter.") + rawValue(filter));
        button->setAccessibleName(QStringLiteral("Filter"));
        group->addButton(button);
        connect(button, &QToolButton::clicked, this, [this, filter] { model_.setFilter(filter); });
        return button;
    };
    all_ = filterButton(FolderFilter::all);
    changesOnly_ = filterButton(FolderFilter::changesOnly);
    auto* segments = new QWidget(this);
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    all_->setParent(segments);
    changesOnly_->setParent(segments);
    segmentLayout->addWidget(all_);
    segmentLayout->addWidget(changesOnly_);
    layout->addWidget(segments);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("tavlon.folder.search"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setAccessibleName(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(160);
    // The text is set before the signal is connected, so filling the field with the model's own
    // text does not call setSearchText().
    search_->setText(model.searchText());
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setSearchText(text); });
    layout->addWidget(search_);

    exclusions_ = new QToolButton(this);
    exclusions_->setObjectName(QStringLiteral("tavlon.folder.exclusions"));
    exclusions_->setAutoRaise(true);
    exclusions_->setPopupMode(QToolButton::InstantPopup);
    exclusions_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exclusions_->setIcon(symbolIcon(QStringLiteral("line.3.horizontal.decrease.circle"), this));
    auto* menu = new QMenu(exclusions_);
    applyExclusions_ = menu->addAction(QStringLiteral("Apply Exclusions"));
    applyExclusions_->setCheckable(true);
    // toggled also fires when the code changes the check mark, which is why refresh() blocks the
    // action's signals.
    connect(applyExclusions_, &QAction::toggled, this, [this](bool on) { model_.setApplyExclusions(on); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Exclusion Settings…"), this, [] {
        SettingsNavigator& navigator = SettingsNavigator::shared();
        navigator.setSelection(SettingsNavigator::Tab::folders);
        navigator.open();
    });
    exclusions_->setMenu(menu);
    layout->addWidget(exclusions_);

    rescan_ = new QToolButton(this);
    rescan_->setObjectName(QStringLiteral("tavlon.folder.rescan"));
    rescan_->setAutoRaise(true);
    rescan_->setIcon(symbolIcon(QStringLiteral("arrow.clockwise"), this));
    rescan_->setToolTip(QStringLiteral("Rescan"));
    rescan_->setAccessibleName(QStringLiteral("Rescan"));
    connect(rescan_, &QToolButton::clicked, this, [this] { model_.rescan(); });
    layout->addWidget(rescan_);

    // These two come last because they dereference the search field, the arrow, the buttons and
    // the menu action made above.
    applyTheme();
    refresh();
}

// The switched-off case is tested first and wins over the count: (false, 5) gives the "off" text,
// while (true, 1) gives the singular and (true, 5) gives "5 entries excluded by your ignore
// rules".
QString FolderFilterBar::exclusionsHelpText(bool applyExclusions, int excludedCount)
{
    if (!applyExclusions)
        return QStringLiteral("Exclusions are off for this comparison \u2014 everything but .git, .hg, .svn and .DS_Store is shown");
    if (excludedCount == 1)
        return QStringLiteral("1 entry excluded by your ignore rules");
    if (excludedCount == 0)
        return QStringLiteral("Nothing was excluded from this comparison");
    return QStringLiteral("%1 entries excluded by your ignore rules").arg(excludedCount);
}

// Checking one filter button is enough, since the exclusive group unchecks the other.
void FolderFilterBar::refresh()
{
    (model_.filter() == FolderFilter::all ? all_ : changesOnly_)->setChecked(true);
    // A focused field is left alone so that a refresh in the middle of typing cannot replace the
    // text or move the cursor. When setText() does run, textChanged hands the model the text it
    // already holds.
    if (search_->text() != model_.searchText() && !search_->hasFocus())
        search_->setText(model_.searchText());
    const bool apply = model_.applyExclusions();
    {
        // Without the blocker, showing the model's state would emit toggled and call
        // setApplyExclusions() from inside a refresh.
        const QSignalBlocker blocker(applyExclusions_);
        applyExclusions_->setChecked(apply);
    }
    const int count = model_.excludedCount();
    // The number shows only when exclusions apply and hid something: a count of 3 gives "3", while
    // 0 or switched-off exclusions give an empty text, and the next line then drops to the icon
    // alone.
    exclusions_->setText(apply && count >= 1 ? QString::number(count) : QString());
    exclusions_->setToolButtonStyle(exclusions_->text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    // Exclusions off show the filled form of the filter sign.
    exclusions_->setIcon(apply ? symbolIcon(QStringLiteral("line.3.horizontal.decrease.circle"), this) : filledFilterIcon());
    exclusions_->setProperty("exclusionsOff", !apply);
    exclusions_->setToolTip(exclusionsHelpText(apply, count));
    // The button shows at most an icon and a number, so the full sentence serves as its name for
    // assistive tools.
    exclusions_->setAccessibleName(exclusions_->toolTip());
}

// Colours are read from the theme at the moment of the call and are not tracked. The filled
// exclusions icon gets its colours in refresh(), not here.
void FolderFilterBar::applyTheme()
{
    const ThemePalette& theme = ThemePalette::shared();
    QPalette colours = palette();
    colours.setColor(QPalette::Window, theme.shadedBackground.current());
    setPalette(colours);
    QColor faintBorder = theme.tertiaryText.current();
    // Halves the colour's own alpha instead of setting a fixed one, so an opaque colour ends at
    // 0.5 and one at 0.6 ends at 0.3.
    faintBorder.setAlphaF(faintBorder.alphaF() * 0.5);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                                          " padding: 3px 8px; } QLineEdit:focus { border-color: %4; }")
                               .arg(css(theme.deepBackground.current()), css(theme.text.current()), css(faintBorder),
                                   css(theme.accent.current())));
    // The style sheet names no placeholder colour, so that one goes through the palette the field
    // has once the sheet is set.
    QPalette searchColours = search_->palette();
    searchColours.setColor(QPalette::PlaceholderText, theme.tertiaryText.current());
    search_->setPalette(searchColours);
    QPalette arrowColours = arrow_->palette();
    arrowColours.setColor(QPalette::WindowText, theme.tertiaryText.current());
    arrow_->setPalette(arrowColours);
}

} // namespace tavlon
