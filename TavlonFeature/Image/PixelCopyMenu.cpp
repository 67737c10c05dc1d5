/*
 * Builds a context menu from the model's state at that moment: none without rasters, a single
 * action while the inspector is hidden, a disabled hint while no pixel is sampled, and otherwise
 * the full set of copy actions. The actions hold a reference to the model and call it when
 * triggered, so the model must outlive the menu.
 */
#include "Image/PixelCopyMenu.h"

#include <QtWidgets/QMenu>

#include "Image/ImageDiffViewModel.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

QMenu* PixelCopyMenu::make(ImageDiffViewModel& model, QWidget* parent)
{
    if (!model.hasRasters())
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("tavlon.image.pixelMenu"));
    if (!model.showsInspector()) {
        menu->addAction(QStringLiteral("Show Pixel Inspector"), [&model] { model.setShowsInspector(true); });
        return menu;
    }
    if (!model.sample()) {
        menu->addAction(QStringLiteral("Move the pointer over the image"))->setEnabled(false);
        return menu;
    }
    const PixelSample sample = *model.sample();
    const PixelCopyFormat format = model.settings().pixelCopyFormat();
    for (const auto side : {PixelSample::Side::a, PixelSample::Side::b}) {
        const QString letter = side == PixelSample::Side::a ? QStringLiteral("A") : QStringLiteral("B");
        // The label shows the value as it was when the menu was built; the action passes on only
        // the side, and the model does the copying. A side without a value keeps a disabled line
        // in its place.
        if (const auto text = sample.text(side, format)) {
            menu->addAction(QStringLiteral("Copy %1  %2").arg(letter, *text), [&model, side] { model.copyValue(side); });
        } else {
            menu->addAction(letter + QStringLiteral(" \u2014 outside this image"))->setEnabled(false);
        }
    }
    if (sample.left && sample.right)
        menu->addAction(QStringLiteral("Copy Both Sides"), [&model] { model.copyBothValues(); });
    menu->addAction(QStringLiteral("Copy Coordinates (%1)").arg(sample.coordinatesText()), [&model] { model.copyCoordinates(); });
    menu->addSeparator();
    QMenu* formats = menu->addMenu(QStringLiteral("Copy As"));
    for (const PixelCopyFormat each : allCases<PixelCopyFormat>()) {
        QAction* action = formats->addAction(title(each) + QStringLiteral("  \u2014  ") + formatSample(each),
            [&model, each] { model.settings().setPixelCopyFormat(each); });
        action->setCheckable(true);
        // The mark follows the format read above and is not updated later in this menu.
        action->setChecked(each == format);
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Hide Pixel Inspector"), [&model] { model.setShowsInspector(false); });
    return menu;
}

} // namespace tavlon
