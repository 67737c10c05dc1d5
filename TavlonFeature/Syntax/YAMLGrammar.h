#pragma once

#include "Syntax/Grammar.h"

#include <optional>

namespace tavlon {

// YAML, line by line without state: document markers, list markers, mapping keys, quoted
// strings, anchors, aliases and tags, numbers, the literal words and comments.
class YAMLGrammar final : public Grammar {
public:
    using Grammar::tokenize;
    LineState tokenize(
        const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const override;

    // The ":" that ends a mapping key starting at g, or none.
    static std::optional<int> keyEnd(const LineScanner& line, int g);
    // Just after the quote that closes the one at q, or the line's end.
    static int quotedEnd(const LineScanner& line, int q);
};

} // namespace tavlon
