/*
 * Offers the whitespace choices through two small tool buttons whose icons, tooltips and check
 * marks are set by one refresh. The comparison mode is held here and reported by signal, while the
 * display of whitespace characters lives in the settings: a click writes the setting, and the
 * settings' change signal leads back to refresh.
 */
#include "Comparison/WhitespaceControls.h"

#include <QtGui/QActionGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "Chrome/ChromeSymbol.h"
#include "Settings/DiffSettings.h"
#include "Settings/SettingChoices.h"

namespace tavlon {

WhitespaceControls::WhitespaceControls(DiffOptions::Whitespace whitespace, DiffSettings& settings, QWidget* parent)
    : QWidget(parent)
    , whitespace_(whitespace)
    , settings_(settings)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    menuButton_ = new QToolButton(this);
    menuButton_->setAutoRaise(true);
    menuButton_->setFixedSize(24, 20);
    menuButton_->setIconSize(QSize(14, 14));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menu_ = new QMenu(QStringLiteral("Whitespace"), menuButton_);
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    for (const DiffOptions::Whitespace mode : allCases<DiffOptions::Whitespace>()) {
        QAction* row = menu_->addAction(title(mode));
        row->setCheckable(true);
        // The raw value ties the row to its mode: refresh compares it with the current mode to set
        // the check mark.
        row->setData(rawValue(mode));
        group->addAction(row);
        // Qt emits triggered for a user's choice but not for setChecked, so the check marks set in
        // refresh don't come back as a choice.
        connect(row, &QAction::triggered, this, [this, mode] {
            setWhitespace(mode);
            emit whitespaceChosen(mode);
        });
    }
    menuButton_->setMenu(menu_);
    layout->addWidget(menuButton_);

    showButton_ = new QToolButton(this);
    showButton_->setAutoRaise(true);
    showButton_->setFixedSize(24, 20);
    showButton_->setIconSize(QSize(14, 14));
    showButton_->setObjectName(QStringLiteral("tavlon.diff.showWhitespace"));
    connect(showButton_, &QToolButton::clicked, this, [this] {
        // Anything but always turns into always, and always into never: from automatic, the first
        // click gives always, the next never, and no click returns to automatic.
        settings_.setInvisibles(
            settings_.invisibles() == InvisiblesMode::always ? InvisiblesMode::never : InvisiblesMode::always);
    });
    layout->addWidget(showButton_);
    connect(&settings_, &DiffSettings::invisiblesChanged, this, &WhitespaceControls::refresh);
    refresh();
}

void WhitespaceControls::setWhitespace(DiffOptions::Whitespace whitespace)
{
    whitespace_ = whitespace;
    refresh();
}

void WhitespaceControls::refresh()
{
    // The bars refresh these on every change of their model: an icon is drawn again only in a new
    // colour.
    const QColor secondary = chromeSecondaryText(this);
    if (secondary != menuIconColor_ || menuButton_->icon().isNull()) {
        menuIconColor_ = secondary;
        menuButton_->setIcon(chromeSymbol(QStringLiteral("space"), secondary, 14));
    }
    menuButton_->setToolTip(QStringLiteral("Whitespace Comparison: ") + title(whitespace_));
    for (QAction* row : menu_->actions())
        row->setChecked(row->data().toString() == rawValue(whitespace_));
    // Automatic counts as not always, so the button keeps the secondary colour and offers to show
    // the characters, which is what a click then does.
    const bool always = settings_.invisibles() == InvisiblesMode::always;
    const QColor show = always ? chromeAccent(this) : secondary;
    if (show != showIconColor_ || showButton_->icon().isNull()) {
        showIconColor_ = show;
        showButton_->setIcon(chromeSymbol(QStringLiteral("paragraphsign"), show, 14));
    }
    showButton_->setToolTip(
        always ? QStringLiteral("Hide Whitespace Characters") : QStringLiteral("Show Whitespace Characters"));
}

} // namespace tavlon
