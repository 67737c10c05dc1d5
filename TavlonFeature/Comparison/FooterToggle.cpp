/*
 * Shows an on/off state purely by the tint of one symbol, which the constructor and setActive both
 * settle through refreshIcon. A click runs the stored action and leaves active_ alone, so the
 * button changes only when its owner calls setActive.
 */
#include "Comparison/FooterToggle.h"

#include <QtWidgets/QToolButton>

#include "Chrome/ChromeSymbol.h"

namespace tavlon {

FooterToggle::FooterToggle(const QString& system, bool active, const QString& help, const QString& accessibilityID,
    ChromeAction action, QWidget* parent)
    : QToolButton(parent)
    , system_(system)
    , active_(active)
    , action_(std::move(action))
{
    setAutoRaise(true);
    setFixedSize(24, 20);
    setIconSize(QSize(14, 14));
    setToolTip(help);
    if (!accessibilityID.isEmpty())
        setObjectName(accessibilityID);
    connect(this, &QToolButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    refreshIcon();
}

void FooterToggle::setActive(bool active)
{
    active_ = active;
    refreshIcon();
}

QColor FooterToggle::symbolColor() const
{
    return active_ ? chromeAccent(this) : chromeSecondaryText(this);
}

void FooterToggle::refreshIcon()
{
    const QColor color = symbolColor();
    // The first call always draws, as there is no icon yet; later calls stop here while the colour
    // stays equal.
    if (color == iconColor_ && !icon().isNull())
        return;
    iconColor_ = color;
    setIcon(chromeSymbol(system_, color, 14));
}

} // namespace tavlon
