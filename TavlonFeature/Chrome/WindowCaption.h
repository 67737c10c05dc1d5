#pragma once

#include <QtCore/QString>

namespace tavlon {

// A comparison window's title: the comparison's title, then " — " and the subtitle when it has one
// (a subtitle of blanks counts as none).
inline QString comparisonWindowCaption(const QString& title, const QString& subtitle)
{
    if (subtitle.trimmed().isEmpty())
        return title;
    return title + QStringLiteral(" \u2014 ") + subtitle;
}

} // namespace tavlon
