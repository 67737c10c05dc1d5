#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <optional>

#include "Git/GitCommit.h"

class QFont;
class QPainter;
class QPalette;

namespace tavlon {

// One commit in a list, drawn rather than made of widgets: the author's monogram, then the chip
// (when given, a small square letter such as "A" or "B"), the author and the short hash; the
// subject on up to two lines; a merge symbol and the author date as "dd.MM.yy". Used by the
// review's commit list and the file-history rail.
namespace CommitRow {

// The row's height at a width (the subject wraps onto a second line when it must).
int height(const GitCommit& commit, int width, const QFont& base);
void paint(QPainter& painter, const QRect& rect, const GitCommit& commit, const std::optional<QString>& chip,
    const QPalette& palette, const QFont& base);
// "dd.MM.yy" in the local time zone.
QString dateText(const QDateTime& date);

} // namespace CommitRow

} // namespace tavlon
