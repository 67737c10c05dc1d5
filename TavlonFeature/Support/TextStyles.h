#pragma once

#include <QtGui/QFont>

namespace tavlon {

// The text styles of the review panels and pages, as pixel sizes over the application's font:
// title 2 (17), headline (13, semibold), body (13), subheadline (11), caption (10), caption 2 (9).
enum class TextStyle { title2, headline, body, subheadline, caption, caption2 };

QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);

} // namespace tavlon
