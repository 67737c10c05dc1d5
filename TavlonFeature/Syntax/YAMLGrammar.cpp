/*
 * Colours one YAML line in a single pass from left to right. The tokenizer first takes the parts
 * that depend on position (indentation, document marker, one list dash, mapping key), then loops
 * over what is left of the line and picks out values. Key and value handling share quotedEnd, so
 * both agree on where a quoted string stops. Each line ends in the normal state and the state
 * before it is not read, so a line can be coloured on its own.
 */
#include "Syntax/YAMLGrammar.h"

#include "Syntax/LanguageSpec.h"

namespace tavlon {

namespace {

const WordSet& yamlWords()
{
    static const WordSet words = [] {
        WordSet set;
        for (const char16_t* word : { u"true", u"false", u"null", u"yes", u"no", u"on", u"off", u"True", u"False",
                 u"Null", u"TRUE", u"FALSE", u"NULL", u"~" })
            set.insert(QString::fromUtf16(word));
        return set;
    }();
    return words;
}

bool isNumberTail(const LineScanner& line, int i)
{
    // Loose on purpose of one token: 1.5e-3 and 2024-01-02 are each coloured as a single number.
    return line.isNumber(i) || line.is(i, u'.') || line.is(i, u'e') || line.is(i, u'-') || line.is(i, u'+');
}

bool isQuote(const LineScanner& line, int i)
{
    return line.is(i, u'"') || line.is(i, u'\'');
}

// Tokens never reach into the document marker: one that would begin inside it starts after it,
// and one left empty is dropped.
struct ClippedTokens {
    const LineScanner& line;
    std::vector<SyntaxToken>& tokens;
    int floor = 0;

    void append(int from, int to, TokenClass kind)
    {
        // In "---5" the loop reads "-5" as a number from 2 to 4; with the floor at 3 only the "5"
        // is coloured.
        from = std::max(from, floor);
        if (from < to)
            appendToken(tokens, line, from, to, kind);
    }
};

} // namespace

LineState YAMLGrammar::tokenize(const LineScanner& line, const LineState&, std::vector<SyntaxToken>& tokens) const
{
    const int n = line.size();
    int i = 0;
    while (i < n && line.isSpaceOrTab(i))
        ++i;
    if (i == n)
        return LineState::normal();
    ClippedTokens out { line, tokens };
    if (line.matches(u"---", i) || line.matches(u"...", i)) {
        out.append(i, i + 3, TokenClass::punctuationQuiet);
        out.floor = i + 3;
    }
    // Still at i after a document marker: the scan walks over the marker again, and the floor
    // keeps its characters from being coloured twice.
    int g = i;
    if (line.is(i, u'-') && (i + 1 == n || line.is(i + 1, u' '))) {
        out.append(i, i + 1, TokenClass::punctuationQuiet);
        g = i + 1;
        while (g < n && line.is(g, u' '))
            ++g;
    }
    if (const auto key = keyEnd(line, g)) {
        out.append(g, *key, TokenClass::property);
        out.append(*key, *key + 1, TokenClass::punctuationQuiet);
        g = *key + 1;
    }
    // Every branch moves g forward by at least one or leaves the loop, so the scan always ends.
    while (g < n) {
        if (line.isSpaceOrTab(g)) {
            ++g;
            continue;
        }
        if (line.is(g, u'#')) {
            out.append(g, n, TokenClass::comment);
            break;
        }
        // A doubled single quote ends one string and starts the next at once: 'it''s' gives 0 to 4
        // and 4 to 7, coloured without a gap.
        if (isQuote(line, g)) {
            const int end = quotedEnd(line, g);
            out.append(g, end, TokenClass::string);
            g = end;
            continue;
        }
        if (line.is(g, u'&') || line.is(g, u'*') || line.is(g, u'!')) {
            int end = g + 1;
            while (end < n && (line.isLetter(end) || line.isNumber(end) || line.is(end, u'_') || line.is(end, u'-')))
                ++end;
            // A sign without a name after it falls through and is skipped. In "!!str" the first
            // "!" is passed over and "!str" becomes the token.
            if (end > g + 1) {
                out.append(g, end, TokenClass::keyword);
                g = end;
                continue;
            }
        }
        if (line.isNumber(g) || (line.is(g, u'-') && g + 1 < n && line.isNumber(g + 1))) {
            int end = g + 1;
            while (end < n && isNumberTail(line, end))
                ++end;
            out.append(g, end, TokenClass::number);
            g = end;
            continue;
        }
        if (line.isLetter(g) || line.is(g, u'_') || line.is(g, u'~')) {
            int end = g + 1;
            while (end < n && (line.isLetter(end) || line.isNumber(end) || line.is(end, u'_')))
                ++end;
            // The whole run is compared, so "trueish" is not taken for "true"; other words stay
            // without a token.
            if (yamlWords().contains(line.slice(g, end)))
                out.append(g, end, TokenClass::keyword);
            g = end;
            continue;
        }
        ++g;
    }
    return LineState::normal();
}

std::optional<int> YAMLGrammar::keyEnd(const LineScanner& line, int g)
{
    const int n = line.size();
    if (g >= n || line.is(g, u'#'))
        return std::nullopt;
    if (isQuote(line, g)) {
        const int end = quotedEnd(line, g);
        if (end < n && line.is(end, u':'))
            return end;
        return std::nullopt;
    }
    for (int d = g; d < n; ++d) {
        if (line.is(d, u'#'))
            return std::nullopt;
        if (line.is(d, u':') && (d + 1 == n || line.is(d + 1, u' ')))
            return d > g ? std::optional<int>(d) : std::nullopt;
    }
    return std::nullopt;
}

int YAMLGrammar::quotedEnd(const LineScanner& line, int q)
{
    const int n = line.size();
    const char16_t quote = line.is(q, u'"') ? u'"' : u'\'';
    int k = q + 1;
    while (k < n) {
        // A backslash escapes only within double quotes. In "a\"b" the scan jumps from the
        // backslash at 2 to the b at 4, and the result is 6.
        if (quote == u'"' && line.is(k, u'\\') && k + 1 < n) {
            k += 2;
            continue;
        }
        if (line.is(k, quote))
            return k + 1;
        ++k;
    }
    return n;
}

} // namespace tavlon
