#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QToolButton>

#include "Chrome/ChromeAction.h"

namespace tavlon {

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
    // The colour the icon was drawn in: a bar refreshed on every change of its model draws it
    // again only when the colour changed.
    QColor iconColor_;
    ChromeAction action_;
};

} // namespace tavlon
