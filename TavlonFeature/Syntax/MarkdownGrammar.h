#pragma once

#include "Syntax/Grammar.h"

#include <optional>
#include <vector>

namespace tavlon {

// Markdown's structure: headings, fenced code blocks (the fence carried as a multi-line string),
// block quotes, list markers, code spans, links, images and angle-bracket links. Emphasis and
// tables stay plain.
class MarkdownGrammar final : public Grammar {
public:
    using Grammar::tokenize;
    LineState tokenize(
        const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const override;

    // Just after the "." of a run of digits at i that a space follows, or none.
    static std::optional<int> orderedListMarker(const LineScanner& line, int i);

private:
    static void scanInline(const LineScanner& line, int p, std::vector<SyntaxToken>& tokens);
    // `closes`: where each "[" of the line is closed (-1 for never), by position.
    static std::optional<int> scanLink(
        const LineScanner& line, int p, const std::vector<int>& closes, std::vector<SyntaxToken>& tokens);
};

} // namespace tavlon
