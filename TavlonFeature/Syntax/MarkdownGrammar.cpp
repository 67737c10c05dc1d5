/*
 * Colours one line of Markdown and returns the state for the next line. A line inside an open
 * fence is handled first and whole; otherwise tokenize tests the start of the line for a fence, a
 * heading, a quote mark and a list marker in that order, and gives the rest to scanInline, which
 * passes brackets to scanLink. An open fence is the only thing carried from line to line, as a
 * multi-line string whose closing text is the fence itself.
 */
#include "Syntax/MarkdownGrammar.h"

namespace tavlon {

namespace {

constexpr std::u16string_view backtickFence = u"```";
constexpr std::u16string_view tildeFence = u"~~~";

// Skips spaces but not tabs. An empty or all-space line gives line.size(), so the single-character
// tests in tokenize check i < n first.
int firstNonSpace(const LineScanner& line)
{
    int i = 0;
    while (i < line.size() && line.is(i, u' '))
        ++i;
    return i;
}

// Where each "[" from `from` on is closed: the "]" at which the brackets opened since come back to
// none, or -1. One pass over the line, however many brackets it holds.
std::vector<int> bracketCloses(const LineScanner& line, int from)
{
    // Sized by the whole line, so a character position is its index. In "[a[b]" the "]" at 4
    // closes the "[" at 2, and the one at 0 keeps -1.
    std::vector<int> closes(std::size_t(line.size()), -1);
    std::vector<int> open;
    for (int k = from; k < line.size(); ++k) {
        if (line.is(k, u'[')) {
            open.push_back(k);
        } else if (line.is(k, u']') && !open.empty()) {
            closes[std::size_t(open.back())] = k;
            open.pop_back();
        }
    }
    return closes;
}

} // namespace

LineState MarkdownGrammar::tokenize(
    const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const
{
    const int n = line.size();
    if (before.kind() == LineState::Kind::multilineString) {
        // An empty line has nothing to colour but must hand on the open fence.
        if (n == 0)
            return before;
        const int j = firstNonSpace(line);
        // The stored text must match: a "~~~" line inside a block opened by "```" stays string.
        if (line.matches(QStringView(before.close()), j)) {
            appendToken(tokens, line, 0, n, TokenClass::punctuationQuiet);
            return LineState::normal();
        }
        appendToken(tokens, line, 0, n, TokenClass::string);
        return before;
    }

    int i = firstNonSpace(line);
    for (std::u16string_view fence : { backtickFence, tildeFence }) {
        // The rest of the line, such as a language name, is coloured with the fence, but only the
        // three fence characters go into the state.
        if (line.matches(QStringView(fence), i)) {
            appendToken(tokens, line, 0, n, TokenClass::punctuationQuiet);
            return LineState::multilineString(QString::fromUtf16(fence.data(), qsizetype(fence.size())));
        }
    }
    if (i < n && line.is(i, u'#')) {
        appendToken(tokens, line, i, n, TokenClass::heading);
        return LineState::normal();
    }
    // The quote mark is stepped over before the list test, so "> - item" gets a token at 0,
    // another at 2, and its inline scan starts at 4.
    if (i < n && line.is(i, u'>')) {
        appendToken(tokens, line, i, i + 1, TokenClass::punctuationQuiet);
        ++i;
        while (i < n && line.is(i, u' '))
            ++i;
    }
    // The space after the sign is required, or the "*" of "*word*" would be taken for a list
    // marker.
    if (i + 1 < n && (line.is(i, u'-') || line.is(i, u'*') || line.is(i, u'+')) && line.is(i + 1, u' ')) {
        appendToken(tokens, line, i, i + 1, TokenClass::punctuationQuiet);
        i += 2;
    } else if (const auto marker = orderedListMarker(line, i)) {
        appendToken(tokens, line, i, *marker, TokenClass::punctuationQuiet);
        i = *marker;
    }
    scanInline(line, i, tokens);
    return LineState::normal();
}

std::optional<int> MarkdownGrammar::orderedListMarker(const LineScanner& line, int i)
{
    const int n = line.size();
    int k = i;
    while (k < n && line.isNumber(k))
        ++k;
    // For "12. x" k stops at 2 and the result is 3, so the marker token covers "12." without the
    // space.
    if (k == i || k + 1 >= n || !line.is(k, u'.') || !line.is(k + 1, u' '))
        return std::nullopt;
    return k + 1;
}

void MarkdownGrammar::scanInline(const LineScanner& line, int p, std::vector<SyntaxToken>& tokens)
{
    const int n = line.size();
    // Made at the first bracket: a long line of brackets that never close costs one pass, not one
    // per bracket.
    std::vector<int> closes;
    // A "<" before this position starts no link: the look from an earlier "<" met a space or the
    // line's end before any ">", and so would the look from every "<" in between.
    int noAngleLinkBefore = 0;
    while (p < n) {
        if (line.is(p, u'`')) {
            int end = p + 1;
            while (end < n && !line.is(end, u'`'))
                ++end;
            // A span that is never closed runs to the line's end; the minimum keeps `end` from
            // passing n.
            end = std::min(end + 1, n);
            appendToken(tokens, line, p, end, TokenClass::string);
            p = end;
            continue;
        }
        if (line.is(p, u'[') || (line.is(p, u'!') && p + 1 < n && line.is(p + 1, u'['))) {
            if (closes.empty())
                closes = bracketCloses(line, p);
            // When no link comes of it, the scan moves on by one character, so in "[a [b](c)" the
            // inner link is still found.
            if (const auto end = scanLink(line, p, closes, tokens)) {
                p = *end;
                continue;
            }
        }
        if (line.is(p, u'<') && p + 1 < n && p >= noAngleLinkBefore) {
            int k = p + 1;
            while (k < n && !line.is(k, u'>') && !line.is(k, u' '))
                ++k;
            if (k < n && line.is(k, u'>') && k > p + 1) {
                appendToken(tokens, line, p, k + 1, TokenClass::link);
                p = k + 1;
                continue;
            }
            // In "a <b c" the look from 2 stops at the space at 4, and no "<" before 4 is tried
            // again.
            noAngleLinkBefore = k;
        }
        ++p;
    }
}

std::optional<int> MarkdownGrammar::scanLink(
    const LineScanner& line, int p, const std::vector<int>& closes, std::vector<SyntaxToken>& tokens)
{
    const int n = line.size();
    // An image's "!" gets no token. For "![a](b)" `open` is 1 and r is 3, so the link token is
    // 1..4, the target token 4..7, and 7 is returned.
    const int open = line.is(p, u'!') ? p + 1 : p;
    const int r = closes[std::size_t(open)];
    if (r < 0 || r + 1 >= n)
        return std::nullopt;
    const bool target = line.is(r + 1, u'(');
    if (!target && !line.is(r + 1, u'['))
        return std::nullopt;
    const char16_t closer = target ? u')' : u']';
    // Without a closer the target reaches to the line's end.
    int end = n;
    for (int k = r + 2; k < n; ++k) {
        if (line.is(k, closer)) {
            end = k + 1;
            break;
        }
    }
    appendToken(tokens, line, open, r + 1, TokenClass::link);
    appendToken(tokens, line, r + 1, end, TokenClass::function);
    return end;
}

} // namespace tavlon
