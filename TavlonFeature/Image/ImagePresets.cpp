/*
 * Turns launch arguments into optional starting values for a comparison's mode, zoom, pan and
 * split line. Each argument is looked up and parsed on its own, the numeric ones through number()
 * or numbers(), so one that does not read leaves its field empty and the others untouched.
 */
#include "Image/ImagePresets.h"

#include <QtCore/QLocale>

#include <cmath>

#include "Settings/UserDefaults.h"

namespace tavlon {

std::optional<double> ImagePresets::number(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return std::nullopt;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QList<double> ImagePresets::numbers(const QString& text)
{
    QList<double> values;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        if (const auto value = number(piece))
            values.push_back(*value);
    }
    return values;
}

ImagePresets ImagePresets::read(const QStringList& arguments)
{
    ImagePresets presets;
    if (const auto mode = UserDefaults::argumentValue(arguments, QStringLiteral("tavlonImageMode")))
        presets.mode = fromRawValue<ImageViewMode>(*mode);
    if (const auto zoom = UserDefaults::argumentValue(arguments, QStringLiteral("tavlonImageZoom"))) {
        const auto value = number(*zoom);
        if (value && *value > 0)
            presets.zoom = value;
    }
    if (const auto pan = UserDefaults::argumentValue(arguments, QStringLiteral("tavlonImagePan"))) {
        const QList<double> values = numbers(*pan);
        // Counted after unreadable pieces are dropped: "10, -20" leaves only 10 because of the
        // space, so no pan is set.
        if (values.size() == 2)
            presets.pan = QSizeF(values[0], values[1]);
    }
    if (const auto split = UserDefaults::argumentValue(arguments, QStringLiteral("tavlonImageSplit"))) {
        const QList<double> values = numbers(*split);
        if (values.size() == 2)
            presets.split = SplitLine {SplitLine::normalized(values[0]), SplitLine::normalized(values[1])};
    }
    return presets;
}

} // namespace tavlon
