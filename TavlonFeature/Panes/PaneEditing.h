#pragma once

#include "RowModel/CollapsePlan.h"
#include "RowModel/PaneDocument.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavlon {
class TextBuffer;
}

namespace tavlon::PaneEditing {

// The lines a folded run hides, asked for when a pane's text is read back.
using FoldTextProvider = std::function<QStringList(const FoldRow&)>;

// A pane's (edited) text read back as the file's lines. Filler rows are not part of the file: an
// empty filler row contributes nothing, except a fold's own row, which contributes the lines the
// provider gives for that fold. Every other row is a line (text typed into a filler row included);
// a carriage return inside a row, alone or before a line feed, ends a line too. A text that ends
// with a line feed gives no empty last line.
QStringList editedLines(const PaneDocument& document, const FoldTextProvider& foldText);
// The same lines in UTF-8, each made from the pane's text in place: a save reads a document this
// way without a second copy of its text in UTF-16. Any thread, for a document no one changes.
std::vector<std::string> editedUTF8Lines(const PaneDocument& document, const FoldTextProvider& foldText);

// Whether a change of the characters from `from` up to `to` touches the rows of a folded run
// (an insertion is checked against the character after it), and the fold's id when it can be
// told. Nothing is refused without folds, for a negative position, or at the very end.
struct FoldGuardAnswer {
    bool refused = false;
    std::optional<std::int64_t> foldID;

    friend bool operator==(const FoldGuardAnswer&, const FoldGuardAnswer&) = default;
};
FoldGuardAnswer guardFoldEdit(const PaneDocument& document, std::int64_t from, std::int64_t to);
// The same over a view's text buffer, read in place (no copy of the text per keystroke).
FoldGuardAnswer guardFoldEdit(const TextBuffer& buffer, std::int64_t from, std::int64_t to);

// The spaces and tabs at the start of the line that holds `location`, up to `location`.
QString leadingIndentation(const QString& text, std::int64_t location);

} // namespace tavlon::PaneEditing
