#pragma once

#include <QtWidgets/QToolButton>

#include "Chrome/ChromeAction.h"

namespace tavlon {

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

} // namespace tavlon
