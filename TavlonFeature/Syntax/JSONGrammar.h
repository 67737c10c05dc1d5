#pragma once

#include "Syntax/Grammar.h"

namespace tavlon {

// JSON, with the comments of JSON with comments: keys (a string followed by ":") are
// properties, the three literal words keywords, numbers loosely (hexadecimal letters included);
// an open block comment is carried to the next line.
class JSONGrammar final : public Grammar {
public:
    using Grammar::tokenize;
    LineState tokenize(
        const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const override;
};

} // namespace tavlon
