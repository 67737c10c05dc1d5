/*
 * Splits a line of JSON into tokens in one pass from left to right. A block comment left open by
 * the line before is finished first; then the character at t picks a branch, which adds at most
 * one token and moves t forward, so the tokens come out in order and the loop ends. An open block
 * comment is the one construct carried over: an unclosed string stops at the end of its line.
 */
#include "Syntax/JSONGrammar.h"

#include "Syntax/LanguageSpec.h"

namespace tavlon {

namespace {

const WordSet& jsonWords()
{
    static const WordSet words { QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("null") };
    return words;
}

// Deliberately loose: signs, "x" and the letters a to f all continue a number, so "1.5e-3" is one
// token, but so is "1-2".
bool isNumberTail(const LineScanner& line, int i)
{
    if (line.isNumber(i))
        return true;
    for (char16_t c : std::u16string_view(u"+-.eExXaAbBcCdDfF")) {
        if (line.is(i, c))
            return true;
    }
    return false;
}

// Returns the index of the "*", so callers add 2 to get past the closing pair.
std::optional<int> findCommentClose(const LineScanner& line, int from)
{
    for (int i = from; i + 1 < line.size(); ++i) {
        if (line.is(i, u'*') && line.is(i + 1, u'/'))
            return i;
    }
    return std::nullopt;
}

} // namespace

LineState JSONGrammar::tokenize(
    const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const
{
    const int n = line.size();
    LineState state = before;
    int t = 0;
    if (before.kind() == LineState::Kind::blockComment) {
        // An empty line inside a comment keeps the state but adds no token, which would have no
        // length.
        if (n == 0)
            return state;
        const auto close = findCommentClose(line, 0);
        if (!close) {
            appendToken(tokens, line, 0, n, TokenClass::comment);
            return state;
        }
        appendToken(tokens, line, 0, *close + 2, TokenClass::comment);
        state = LineState::normal();
        t = *close + 2;
    }
    while (t < n) {
        if (line.isSpaceOrTab(t)) {
            ++t;
        } else if (line.is(t, u'/') && t + 1 < n && line.is(t + 1, u'/')) {
            appendToken(tokens, line, t, n, TokenClass::comment);
            return state;
        } else if (line.is(t, u'/') && t + 1 < n && line.is(t + 1, u'*')) {
            const auto close = findCommentClose(line, t + 2);
            if (!close) {
                appendToken(tokens, line, t, n, TokenClass::comment);
                return LineState::blockComment(1);
            }
            appendToken(tokens, line, t, *close + 2, TokenClass::comment);
            t = *close + 2;
        } else if (line.is(t, u'"')) {
            int k = t + 1;
            int end = n;
            while (k < n) {
                // Skips the escaped character too, so the inner quote in "a\"b" doesn't end the
                // string.
                if (line.is(k, u'\\') && k + 1 < n) {
                    k += 2;
                } else if (line.is(k, u'"')) {
                    end = k + 1;
                    break;
                } else {
                    ++k;
                }
            }
            // Looks past blanks for a colon, but t resumes at end. A colon on the next line isn't
            // seen, so such a key counts as a string.
            int next = end;
            while (next < n && line.isSpaceOrTab(next))
                ++next;
            const bool key = next < n && line.is(next, u':');
            appendToken(tokens, line, t, end, key ? TokenClass::property : TokenClass::string);
            t = end;
        } else if (line.isNumber(t) || (line.is(t, u'-') && t + 1 < n && line.isNumber(t + 1))) {
            int end = t + 1;
            while (end < n && isNumberTail(line, end))
                ++end;
            appendToken(tokens, line, t, end, TokenClass::number);
            t = end;
        } else if (line.isLetter(t) || line.is(t, u'_')) {
            int end = t + 1;
            while (end < n && (line.isLetter(end) || line.isNumber(end) || line.is(end, u'_')))
                ++end;
            // The whole word is compared, so "nullable" is no keyword; other words are passed over
            // without a token.
            if (jsonWords().contains(line.slice(t, end)))
                appendToken(tokens, line, t, end, TokenClass::keyword);
            t = end;
        } else {
            for (char16_t c : std::u16string_view(u"{}[],:")) {
                if (line.is(t, c)) {
                    appendToken(tokens, line, t, t + 1, TokenClass::punctuationQuiet);
                    break;
                }
            }
            ++t;
        }
    }
    return state;
}

} // namespace tavlon
