#pragma once

#include <QtCore/QMargins>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <optional>

class QScreen;
class QWidget;

namespace tavlon {

// Where windows and sheets open: inside the free area of their screen (panels left out) with the
// desktop's frame and title bar counted, at least as large as their content asks where the screen
// has the room, centred on the screen or, for a sheet, on its window. Scale factors and larger
// fonts only change the sizes that come in. Main thread.
namespace WindowPlacement {

// The largest client size that fits in `available` with `frame` around it.
QSize room(const QRect& available, const QMargins& frame);

// The client rectangle of a window that asks for `wanted` inside `available`, its frame
// included: no larger than the room there, centred on `centreOn` (a sheet's window) or else on
// the area, then moved wholly into the area.
QRect place(const QSize& wanted, const QRect& available, const QMargins& frame,
    const std::optional<QRect>& centreOn = std::nullopt);

// `client` moved (and shrunk, when it must) so that it and its frame lie in `available`.
QRect keptInside(const QRect& client, const QRect& available, const QMargins& frame);

// The margins the desktop's frame adds around `window`: its own once it is framed, else those of
// another framed window of the application, else a title bar estimated from the font (a frame
// too large only makes the window a little smaller).
QMargins frameMargins(const QWidget* window);

// The screen a new window opens on: that of the active window, else the pointer's, else the
// primary one.
QScreen* openingScreen();

// Fits a window that is about to show onto `screen` (the opening screen when none): its minimum
// size no larger than the room there, its size `wanted` (bounded by the room), centred on
// `centreOn` or on the screen. Then keeps it there until the desktop has framed it (see
// keepOnScreen).
void fit(QWidget* window, QSize wanted, QScreen* screen = nullptr, const std::optional<QRect>& centreOn = std::nullopt);

// For a short while after it shows, and once: when the desktop puts a frame around the window
// other than the `assumed` one it was placed with (an estimate, before X11 tells the real one),
// moves the window back into its screen's free area should that frame run off it. A window
// placed with its real frame, or moved or resized later, is left as it is.
void keepOnScreen(QWidget* window, const QMargins& assumed);

} // namespace WindowPlacement

} // namespace tavlon
