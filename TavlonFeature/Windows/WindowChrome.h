#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QPalette>

#include <optional>

#include "Support/Appearance.h"

class QWidget;

namespace tavlon {

// The colours of a comparison window: its palette in the colour scheme the window asks for
// (light, dark, or the desktop's), with the window background in the theme's shaded
// background, so that the window and its content read as one surface in the colours of the
// active syntax theme. The title bar belongs to the window manager here and keeps its own
// colours.
//
// The chrome applies itself when it is made, when the desktop's palette changes (a switch
// between light and dark), when the window asks for another scheme and when the theme changes.
// It is a child of its window. Main thread only.
class WindowChrome : public QObject {
    Q_OBJECT
public:
    explicit WindowChrome(QWidget& window, std::optional<Appearance> colorScheme = std::nullopt);
    ~WindowChrome() override;

    const std::optional<Appearance>& colorScheme() const { return colorScheme_; }
    // Applies again when the scheme changes.
    void setColorScheme(std::optional<Appearance> colorScheme);
    // The theme's change counter; every new value applies again, since the theme's colours
    // have changed.
    void setThemeGeneration(qint64 generation);
    // Gives the window its palette now.
    void apply();

    // The window background of the appearance: the theme's pane background shaded (4.5% toward
    // black in the light appearance, 6% toward white in the dark one).
    static QColor shadedBackground(Appearance appearance);
    // The desktop's palette when it is of that appearance, else a light or dark one of ours.
    static QPalette schemePalette(const QPalette& desktop, Appearance scheme);
    // The desktop's palette turned into the asked scheme (unchanged when it already is of that
    // appearance or when none is asked), with the window background shaded.
    static QPalette palette(const QPalette& desktop, std::optional<Appearance> colorScheme);

signals:
    // After every application, with the palette the window got.
    void applied(const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::optional<Appearance> colorScheme_;
    QPointer<QWidget> probe_;
    qint64 themeGeneration_ = 0;
};

} // namespace tavlon
