/*
 * A tool button that runs a stored action when clicked and draws its own symbol in the palette's
 * ink. The icon's colour is fixed when it is drawn, so refreshIcon() runs once at construction and
 * again from changeEvent() whenever the enabled state or palette changes.
 */
#include "Chrome/FooterStepper.h"

#include <QtGui/QPaintEvent>
#include <QtWidgets/QToolButton>

#include "Chrome/ChromeSymbol.h"

namespace tavlon {

FooterStepper::FooterStepper(
    const QString& system, const QString& help, const QString& accessibilityID, ChromeAction action, QWidget* parent)
    : QToolButton(parent)
    , system_(system)
    , action_(std::move(action))
{
    setAutoRaise(false);
    setIconSize(QSize(12, 12));
    setToolTip(help);
    if (!accessibilityID.isEmpty())
        setObjectName(accessibilityID);
    connect(this, &QToolButton::clicked, this, [this] {
        // An empty action is allowed; the click then does nothing.
        if (action_)
            action_();
    });
    refreshIcon();
}

void FooterStepper::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        refreshIcon();
}

void FooterStepper::refreshIcon()
{
    // The disabled look comes from this ink alone.
    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QIcon icon = chromeSymbol(system_, ink, 12);
    // The same drawing for the disabled mode, so the style does not grey it a second time.
    QIcon both;
    for (const QSize& size : icon.availableSizes()) {
        both.addPixmap(icon.pixmap(size), QIcon::Normal);
        both.addPixmap(icon.pixmap(size), QIcon::Disabled);
    }
    // An icon that reports no sizes leaves nothing to copy, so it is then used as it is.
    setIcon(both.isNull() ? icon : both);
}

} // namespace tavlon
