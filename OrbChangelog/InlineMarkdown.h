#pragma once

#include <QtCore/QString>

namespace orb {

// HTML for one line of inline Markdown: `code`, **strong**/__strong__, *emphasis*/_emphasis_,
// ~~strikethrough~~, [links](address) and backslash escapes. Everything else, block syntax at the
// start of the line ("#", "-", "1.") and any HTML included, is shown as the characters it is
// (show it with white-space: pre-wrap to keep runs of spaces). Markers without a partner stay text.
QString inlineMarkdownToHtml(const QString& text);

} // namespace orb
