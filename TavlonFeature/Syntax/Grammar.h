#pragma once

#include "Syntax/LineScanner.h"
#include "Syntax/LineState.h"
#include "Syntax/SyntaxToken.h"

#include <memory>
#include <vector>

namespace tavlon {

// A language's line tokenizer. It sees one line and the state the line before left, appends the
// line's tokens in ascending order without overlaps, and returns the state after the line. It
// depends only on its arguments and its own immutable configuration, so it runs on any thread;
// grammars are shared as `std::shared_ptr<const Grammar>`.
class Grammar {
public:
    virtual ~Grammar() = default;

    virtual LineState tokenize(
        const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const = 0;

    struct Result {
        std::vector<SyntaxToken> tokens;
        LineState state;
    };
    Result tokenize(const LineScanner& line, const LineState& before) const
    {
        Result result;
        result.state = tokenize(line, before, result.tokens);
        return result;
    }
};

using GrammarPointer = std::shared_ptr<const Grammar>;

// Appends a token over the characters from..to of a line.
inline void appendToken(std::vector<SyntaxToken>& tokens, const LineScanner& line, int from, int to, TokenClass kind)
{
    tokens.push_back({ line.offset(from), line.offset(to), kind });
}

} // namespace tavlon
