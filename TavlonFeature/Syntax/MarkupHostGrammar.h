#pragma once

#include "Syntax/Grammar.h"

#include <optional>

namespace tavlon {

// The grammar of the HTML-like languages: tags, attributes, quoted values, comments and entities
// of the host text. Script and style elements are islands tokenized by the C-like grammar of the
// language their opening tag names; Astro's front matter between fence lines is a TypeScript
// island; Twig's template spans hold Twig expressions or comments. An island carries its own
// grammar's state inside the host's line state from line to line.
class MarkupHostGrammar final : public Grammar {
public:
    MarkupHostGrammar(bool frontmatter, bool twig)
        : frontmatter_(frontmatter)
        , twig_(twig)
    {
    }

    bool frontmatter() const { return frontmatter_; }
    bool twig() const { return twig_; }

    using Grammar::tokenize;
    LineState tokenize(
        const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const override;

    // A line of only "-", spaces and tabs with at least three "-".
    static bool isFrontmatterFence(const LineScanner& line);
    // The island an opening script or style tag opens, from the tag's text.
    static IslandKind islandKind(QStringView tagText, bool isStyle);

private:
    LineState scanHost(
        const LineScanner& line, int from, const LineState& state, std::vector<SyntaxToken>& tokens) const;
    LineState continueIsland(const LineScanner& line, int from, IslandKind kind, const LineState& inner,
        std::vector<SyntaxToken>& tokens) const;
    // Appends the span's tokens; returns the index after it, and the state when it stays open.
    int scanTemplate(const LineScanner& line, int tokenStart, int searchStart, QStringView close,
        std::vector<SyntaxToken>& tokens, std::optional<LineState>& open) const;
    static int scanTag(const LineScanner& line, int at, std::vector<SyntaxToken>& tokens);
    static bool isOpeningTag(const LineScanner& line, int at, QStringView name);
    static std::optional<int> findClosingTag(const LineScanner& line, int from, QStringView name);

    bool frontmatter_ = false;
    bool twig_ = false;
};

// Tokenizes the characters from..to of a line with another grammar as a line of its own, then
// moves the tokens to the line's offsets; returns the other grammar's state after them.
LineState tokenizeSubLine(const Grammar& grammar, const LineScanner& line, int from, int to, const LineState& state,
    std::vector<SyntaxToken>& tokens);

} // namespace tavlon
