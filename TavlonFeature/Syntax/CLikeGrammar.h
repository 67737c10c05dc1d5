#pragma once

#include "Syntax/Grammar.h"
#include "Syntax/LanguageSpec.h"

#include <memory>
#include <optional>
#include <vector>

namespace tavlon {

// The table-driven line scanner of most languages. It classes comments, strings, numbers, words
// from the spec's lists, prefixed words, called functions and quiet punctuation, and leaves the
// rest (operators, other punctuation, unknown words) plain. The spec's markers are split into
// characters once, here; empty markers and delimiters are dropped so the scan always advances.
class CLikeGrammar final : public Grammar {
public:
    explicit CLikeGrammar(LanguageSpec spec);

    const LanguageSpec& spec() const { return spec_; }

    using Grammar::tokenize;
    LineState tokenize(
        const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const override;

    // The end of the number that starts at p (a digit, or a "." before a digit).
    static int scanNumber(const LineScanner& line, int p);
    // The first character at or after p that is not a space or a tab is "(".
    static bool isFollowedByParenthesis(const LineScanner& line, int p);
    // The class of the word from..to, or none.
    std::optional<TokenClass> classifyWord(const LineScanner& line, int from, int to) const;

private:
    struct Block {
        ScanMarker open;
        ScanMarker close;
        bool nests = false;
    };
    struct Delimiter {
        ScanMarker marker;
        bool multiline = false;
        std::optional<ScanMarker> escape;
    };
    struct ScanEnd {
        int position = 0;
        bool closed = false;
    };

    ScanEnd scanComment(const LineScanner& line, int p, std::int64_t& depth, const Block& block) const;
    static ScanEnd scanString(
        const LineScanner& line, int p, const ScanMarker& close, const std::optional<ScanMarker>& escape);
    int scanVariable(const LineScanner& line, int i) const;
    static int runOf(const LineScanner& line, int from, bool allowHyphen);

    LanguageSpec spec_;
    std::vector<ScanMarker> lineComments_;
    std::optional<Block> block_;
    Block fallbackBlock_;
    std::vector<Delimiter> strings_;
    std::optional<ScanMarker> multilineEscape_;
    std::optional<ScanMarker> variablePrefix_;
};

} // namespace tavlon
