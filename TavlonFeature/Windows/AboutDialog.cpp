#include "Windows/AboutDialog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "Support/ApplicationIcon.h"
#include "Windows/UpdateCheckBridge.h"

namespace tavlon {

namespace {

constexpr int windowWidth = 300;
constexpr int margin = 28;
constexpr int spacing = 14;
constexpr int iconSide = 96;

// Tests the stored type, not whether it converts: a build stored as the number 42 gives the
// fallback, the text "42" is kept. An invalid variant fails the same test.
QString textOr(const QVariant& value, const QString& fallback)
{
    if (value.typeId() != QMetaType::QString)
        return fallback;
    const QString text = value.toString();
    return text.isEmpty() ? fallback : text;
}

QLabel* makeLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    // With QLabel's automatic format, text that looks like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The label's text colour at the given share of the window text's opacity.
void fade(QLabel* label, double opacity)
{
    // palette() gives a copy, so the change takes effect only through setPalette(). The alpha is
    // replaced, not multiplied.
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(opacity));
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : AboutDialog(UpdateCheckBridge::shared(), parent)
{
}

// The bridge is kept by reference and must outlive the dialog.
AboutDialog::AboutDialog(UpdateCheckBridge& bridge, QWidget* parent)
    : QDialog(parent)
    , bridge_(bridge)
{
    setObjectName(QStringLiteral("tavlon.about"));
    setWindowTitle(QStringLiteral("About Tavlon"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("tavlon.about.icon"));
    icon->setFixedSize(iconSide, iconSide);
    icon->setScaledContents(true);
    icon->setPixmap(applicationIcon().pixmap(iconSide, iconSide));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    auto* title = makeLabel(QStringLiteral("Tavlon"), QStringLiteral("tavlon.about.name"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    names->addWidget(title);
    version_ = makeLabel(versionText(), QStringLiteral("tavlon.about.version"), this);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    fade(version_, 0.6);
    names->addWidget(version_);
    layout->addLayout(names);

    checkButton_ = new QPushButton(QStringLiteral("Check for Updates…"), this);
    checkButton_->setObjectName(QStringLiteral("tavlon.about.checkForUpdates"));
    // Push buttons in a QDialog are auto-default otherwise, and pressing Enter could start an
    // update check.
    checkButton_->setAutoDefault(false);
    connect(checkButton_, &QPushButton::clicked, this, [this] { bridge_.checkForUpdates(); });
    layout->addWidget(checkButton_, 0, Qt::AlignHCenter);

    auto* copyright = makeLabel(copyrightText(), QStringLiteral("tavlon.about.copyright"), this);
    QFont small = copyright->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    copyright->setFont(small);
    copyright->setWordWrap(true);
    fade(copyright, 0.65); // secondary, still 4.5:1 against the window in both appearances
    layout->addWidget(copyright);

    connect(&bridge_, &UpdateCheckBridge::canCheckChanged, this, &AboutDialog::updateButton);
    // The signal reports only later changes, so the starting state has to be fetched here.
    updateButton();

    // The content decides the height; the user cannot resize the window.
    setFixedWidth(windowWidth);
    setFixedHeight(layout->heightForWidth(windowWidth) > 0 ? layout->heightForWidth(windowWidth) : sizeHint().height());
}

AboutDialog::~AboutDialog() = default;

QString AboutDialog::versionText(const QVariant& shortVersion, const QVariant& build)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the version stays as
    // it is. "2.3" and "45" give "Version 2.3 (45)".
    return QStringLiteral("Version %1 (%2)")
        .arg(textOr(shortVersion, QStringLiteral("1.0")), textOr(build, QStringLiteral("1")));
}

QString AboutDialog::versionText()
{
    const QString version = QCoreApplication::applicationVersion();
    // The property has to hold a QString; without an application object the invalid variant leads
    // to the fallback.
    return versionText(version.isEmpty() ? QVariant() : QVariant(version),
        QCoreApplication::instance() ? QCoreApplication::instance()->property(buildProperty) : QVariant());
}

QString AboutDialog::copyrightText()
{
    return QStringLiteral("Copyright © %1 Hollowmere. All rights reserved.").arg(QDate::currentDate().year());
}

void AboutDialog::updateButton()
{
    const bool canCheck = bridge_.canCheck();
    checkButton_->setEnabled(canCheck);
    checkButton_->setToolTip(canCheck ? QStringLiteral("Check for a newer version of Tavlon")
                                      : QStringLiteral("Update checks are unavailable in this build"));
}

void AboutDialog::showShared()
{
    // Closing deletes the dialog, which clears this pointer, so the next call builds a fresh one.
    static QPointer<AboutDialog> dialog;
    const bool isNew = dialog.isNull();
    if (isNew) {
        dialog = new AboutDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (isNew) {
        // Only a new dialog is placed, so one the user moved stays put. On an available area of
        // 1920x1040 at the origin, a 300x400 dialog goes to (959, 519) - (149, 199) = (810, 320).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    }
    dialog->show();
    // For a dialog that is already visible show() changes nothing; these two calls bring it
    // forward.
    dialog->raise();
    dialog->activateWindow();
}

} // namespace tavlon
