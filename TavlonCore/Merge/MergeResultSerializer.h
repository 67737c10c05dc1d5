#pragma once

#include "Merge/MergeResultRenderer.h"
#include "TextEncoding.h"

#include <expected>
#include <functional>
#include <string>

namespace tavlon {

// One line of the merged file: its text (UTF-8, without line break) and its line break.
struct OutLine {
    std::string content;
    LineEnding ending = LineEnding::lf;
    friend bool operator==(const OutLine&, const OutLine&) = default;
};

// Writes the merged file of a merge: for each segment the lines its resolution selects (an edited
// segment its text in the result pane), an unresolved conflict as a block with markers, lines
// copied from an input with their own line break and bytes, the whole in the output encoding.
//
// Line structure: a copied last line without a line break gets the default one when more follows,
// so a marker always starts a line. An edited segment whose text does not end with a line feed
// (the user joined its last line with the next segment's first) continues on the same line as what
// follows, as the result pane shows it; before a marker and at the end of the file it is ended with
// the default line break.
class MergeResultSerializer {
public:
    struct Input {
        const std::vector<MergeSegmentModel>& segments;
        MergeTexts texts;
        const MergeMarkerLabels& labels;
        LineEnding defaultEnding = LineEnding::lf;
        // The current text of an edited segment (asked for edited segments only).
        std::function<QString(std::size_t segment)> editedText;
    };

    // The bytes of the merged file, with a byte-order mark when `hadBOM` (never in Latin-1). Fails,
    // writing nothing, when the encoding cannot hold some character of the result.
    static std::expected<std::string, TextEncodeError> serialize(
        const Input& input, TextEncoding encoding, bool hadBOM);

    // The lines of the merged file, as text.
    static std::vector<OutLine> outputLines(const Input& input);
};

} // namespace tavlon
