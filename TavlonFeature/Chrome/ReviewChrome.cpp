/*
 * Supplies the shared look of the review views: the letter, colour and word for a Git change
 * status, and small ready-made widgets such as a divider, a loading page and a filter bar. The
 * functions keep no state of their own. Colours start as DynamicColor pairs, and resolved() picks
 * the one that suits a widget's palette at the moment of the call. The widgets belong to the
 * parent passed in.
 */
#include "Chrome/ReviewChrome.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include "Chrome/SymbolIcon.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

namespace tavlon::ReviewChrome {

QString statusLetter(GitChangeStatus status)
{
    switch (status) {
    case GitChangeStatus::added: return QStringLiteral("A");
    case GitChangeStatus::modified: return QStringLiteral("M");
    case GitChangeStatus::deleted: return QStringLiteral("D");
    case GitChangeStatus::renamed: return QStringLiteral("R");
    case GitChangeStatus::copied: return QStringLiteral("C");
    case GitChangeStatus::typeChanged: return QStringLiteral("T");
    case GitChangeStatus::untracked: return QStringLiteral("?");
    }
    // Reached only by a value outside the cases above. Leaving out a default label lets compilers
    // warn when a new status isn't handled; statusColor() and statusWord() need the same addition.
    return {};
}

DynamicColor statusColor(GitChangeStatus status)
{
    const auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); };
    // Shared by three statuses that all bring in a new file, and also the fallback after the
    // switch.
    const DynamicColor added { rgb(0.28, 0.66, 0.36), rgb(0.24, 0.66, 0.36) };
    switch (status) {
    case GitChangeStatus::added:
    case GitChangeStatus::copied:
    case GitChangeStatus::untracked: return added;
    case GitChangeStatus::modified: return { rgb(0.3, 0.52, 0.88), rgb(0.34, 0.56, 0.94) };
    case GitChangeStatus::deleted: return { rgb(0.82, 0.3, 0.3), rgb(0.86, 0.34, 0.34) };
    // Taken from the theme at each call, while the colours above are fixed here.
    case GitChangeStatus::renamed: return ThemePalette::shared().accent;
    case GitChangeStatus::typeChanged: return ThemePalette::shared().secondaryText;
    }
    return added;
}

QString statusWord(GitChangeStatus status)
{
    switch (status) {
    case GitChangeStatus::added: return QStringLiteral("added");
    case GitChangeStatus::modified: return QStringLiteral("modified");
    case GitChangeStatus::deleted: return QStringLiteral("deleted");
    case GitChangeStatus::renamed: return QStringLiteral("renamed");
    case GitChangeStatus::copied: return QStringLiteral("copied");
    case GitChangeStatus::typeChanged: return QStringLiteral("type changed");
    case GitChangeStatus::untracked: return QStringLiteral("untracked");
    }
    return {};
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

// Sets the three roles that labels, buttons and text fields draw their text with, so one call
// suits each of these kinds. Without a colour group, setColor() covers the disabled and inactive
// states too, so the widget no longer greys its text when disabled.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::ButtonText, color);
    colors.setColor(QPalette::Text, color);
    widget->setPalette(colors);
}

QColor resolved(const DynamicColor& color, const QWidget* widget)
{
    // Returns a plain colour that doesn't follow later theme changes; a caller that wants it to
    // must resolve it again. `widget` must not be null, as its palette decides the appearance.
    return color.resolved(appearanceFor(widget->palette()));
}

QWidget* loadingPage(QWidget* parent, const QString& text, int spinnerWidth)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    // Together with the equal stretch at the end, this keeps the spinner and its text centred
    // vertically.
    column->addStretch(1);
    auto* spinner = new QProgressBar(page);
    // An empty range from 0 to 0 puts the progress bar into its busy state, which shows activity
    // without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(spinnerWidth);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(new QLabel(text, page), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

FilterBar filterBar(QWidget* parent, const QString& fieldName, const QString& placeholder)
{
    // The returned struct only points at the widgets: `parent` owns the bar, and the bar owns the
    // row and the field. `parent` must not be null, since the shade is resolved from its palette.
    FilterBar made;
    made.bar = new QWidget(parent);
    // Without this a plain child widget doesn't paint its Window colour, and the shade set below
    // would not show.
    made.bar->setAutoFillBackground(true);
    QPalette shaded = made.bar->palette();
    // Fixed when the bar is made; a later change of theme leaves this colour as it is.
    shaded.setColor(QPalette::Window, resolved(ThemePalette::shared().shadedBackground, parent));
    made.bar->setPalette(shaded);
    made.row = new QHBoxLayout(made.bar);
    made.row->setContentsMargins(12, 7, 12, 7);
    made.row->setSpacing(6);
    auto* funnel = new QLabel(made.bar);
    funnel->setPixmap(symbolIcon(QStringLiteral("line.3.horizontal.decrease.circle"), parent).pixmap(14, 14));
    made.row->addWidget(funnel);
    made.field = new QLineEdit(made.bar);
    made.field->setObjectName(fieldName);
    made.field->setPlaceholderText(placeholder);
    made.field->setFrame(false);
    QFont fieldFont = made.field->font();
    fieldFont.setPixelSize(12);
    made.field->setFont(fieldFont);
    // The field takes all the spare width, so anything a caller appends to the row ends up at the
    // right edge at its own size.
    made.row->addWidget(made.field, 1);
    return made;
}

} // namespace tavlon::ReviewChrome
