/*
 * Computes a window palette from the application's palette, an optional forced colour scheme and
 * the theme's pane colour, and sets it on the window. The constructor, both setters and the event
 * filter lead to apply(), which calls palette() to choose the base colours and replace the window
 * background. A hidden child widget supplies the event that tells of a new application palette.
 */
#include "Windows/WindowChrome.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "Syntax/DiffPalette.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

// The palette's own appearance, by its colours alone (a forced appearance does not make a
// light palette dark).
Appearance paletteAppearance(const QPalette& palette)
{
    // Text lighter than its background means dark. The dark palette below has a window lightness
    // of 51 against text at 229, so it counts as dark; equal values count as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
        ? Appearance::dark
        : Appearance::light;
}

QPalette lightPalette()
{
    // The constructor derives a full set of roles from this one colour; the lines below override
    // those that need an exact value.
    QPalette palette(QColor(236, 236, 236));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Button, QColor(246, 246, 246));
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 64));
    // setColor() without a group writes all three groups, so the disabled colours must come after
    // the general ones or they would be overwritten. An alpha of 64 out of 255 leaves the text
    // about a quarter opaque.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 0, 0, 64));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0, 0, 0, 64));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0, 0, 0, 64));
    return palette;
}

QPalette darkPalette()
{
    QPalette palette(QColor(50, 50, 52));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, QColor(40, 40, 42));
    palette.setColor(QPalette::Text, QColor(229, 229, 229));
    palette.setColor(QPalette::WindowText, QColor(229, 229, 229));
    palette.setColor(QPalette::ButtonText, QColor(229, 229, 229));
    palette.setColor(QPalette::Button, QColor(64, 64, 66));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(60, 60, 62));
    palette.setColor(QPalette::ToolTipText, QColor(229, 229, 229));
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 64));
    // As in the light palette, these must follow the calls that set every group.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 64));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 64));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 64));
    return palette;
}

} // namespace

WindowChrome::WindowChrome(QWidget& window, std::optional<Appearance> colorScheme)
    : QObject(&window)
    , window_(&window)
    , colorScheme_(colorScheme)
    , probe_(new QWidget(&window))
{
    // The desktop's palette changes reach every widget, but not every top-level window in every
    // Qt version: a hidden child hears them for the window.
    probe_->setObjectName(QStringLiteral("tavlon.window.chromeProbe"));
    probe_->setAttribute(Qt::WA_TransparentForMouseEvents);
    probe_->hide();
    probe_->installEventFilter(this);
    apply();
}

WindowChrome::~WindowChrome()
{
    // Either object may go first when the window is torn down; the QPointer is null if the probe
    // is already deleted.
    if (probe_)
        probe_->removeEventFilter(this);
}

void WindowChrome::setColorScheme(std::optional<Appearance> colorScheme)
{
    if (colorScheme_ == colorScheme)
        return;
    colorScheme_ = colorScheme;
    apply();
}

void WindowChrome::setThemeGeneration(qint64 generation)
{
    // Any different value counts, not only a higher one. The counter starts at 0, so a first
    // generation of 0 applies nothing beyond what the constructor did.
    if (themeGeneration_ == generation)
        return;
    themeGeneration_ = generation;
    apply();
}

QColor WindowChrome::shadedBackground(Appearance appearance)
{
    const DynamicColor& pane = ThemePalette::shared().paneBackground;
    return DiffPalette::shadedBackground(pane, pane).resolved(appearance);
}

QPalette WindowChrome::schemePalette(const QPalette& desktop, Appearance scheme)
{
    // A desktop palette that already fits is kept whole, so its own highlight and button colours
    // survive.
    if (paletteAppearance(desktop) == scheme)
        return desktop;
    return scheme == Appearance::dark ? darkPalette() : lightPalette();
}

QPalette WindowChrome::palette(const QPalette& desktop, std::optional<Appearance> colorScheme)
{
    QPalette result = colorScheme ? schemePalette(desktop, *colorScheme) : desktop;
    // With no scheme asked for, the appearance is taken from the desktop palette, before its
    // window colour is replaced.
    const QColor background = shadedBackground(colorScheme.value_or(appearanceFor(result)));
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        result.setColor(group, QPalette::Window, background);
    return result;
}

void WindowChrome::apply()
{
    if (!window_)
        return;
    // Starts from the application's palette rather than the window's own, so repeated calls don't
    // build on an earlier result.
    const QPalette tinted = palette(QApplication::palette(), colorScheme_);
    // An equal palette isn't set again, which spares the widgets a palette change. The attribute
    // test still sets it once on a window that merely inherits equal colours.
    if (window_->palette() != tinted || !window_->testAttribute(Qt::WA_SetPalette))
        window_->setPalette(tinted);
    window_->setAutoFillBackground(true);
    // Emitted even when the window already had this palette.
    emit applied(tinted);
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event)
{
    // The desktop switched between light and dark (or its colours changed otherwise).
    if (watched == probe_.data() && event->type() == QEvent::ApplicationPaletteChange)
        apply();
    return QObject::eventFilter(watched, event);
}

} // namespace tavlon
