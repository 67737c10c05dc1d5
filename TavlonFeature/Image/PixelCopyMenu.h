#pragma once

class QMenu;
class QWidget;

namespace tavlon {

class ImageDiffViewModel;

// The canvas's context menu for the pixel under the pointer, built afresh for every secondary
// click: copy either side's value in the chosen format, both, or the coordinates; choose the
// format; show or hide the pixel inspector. None before both images are compared.
namespace PixelCopyMenu {
// A new menu the caller owns, or null.
QMenu* make(ImageDiffViewModel& model, QWidget* parent = nullptr);
} // namespace PixelCopyMenu

} // namespace tavlon
