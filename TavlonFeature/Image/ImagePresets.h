#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QStringList>

#include <optional>

#include "Settings/ImageViewMode.h"
#include "Image/SplitLine.h"

namespace tavlon {

// Launch arguments that open image comparisons in a given state (for screenshots and checks):
// "-tavlonImageMode onion", "-tavlonImageZoom 2.5", "-tavlonImagePan 10,-20",
// "-tavlonImageSplit 0.5,2.5". Unreadable and non-finite values give no preset.
struct ImagePresets {
    std::optional<ImageViewMode> mode;
    std::optional<double> zoom;
    std::optional<QSizeF> pan;
    std::optional<SplitLine> split;

    static ImagePresets read(const QStringList& arguments);
    // The numbers of a comma-separated list, pieces that do not read dropped.
    static QList<double> numbers(const QString& text);
    // A whole text that reads as a finite number; no spaces allowed.
    static std::optional<double> number(const QString& text);

    bool operator==(const ImagePresets&) const = default;
};

} // namespace tavlon
