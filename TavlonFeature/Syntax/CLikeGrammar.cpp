/*
 * Splits one line of C-like source at a time into classed tokens, steered by the tables of a
 * LanguageSpec. The constructor prepares the spec's markers for matching, and tokenize and its
 * helpers then only read them. Whatever spans lines travels in LineState: tokenize first finishes
 * a comment or string left open by the state passed in, then tries a fixed sequence of rules at
 * each position, and returns the state for the next line. Each line therefore needs the state
 * returned for the line before it. Text that matches no rule gets no token.
 */
#include "Syntax/CLikeGrammar.h"

namespace tavlon {

namespace {

// Cuts a setting to its first character, because the scan treats escapes and variable prefixes as
// one position wide. Absent and empty text both give none, which switches the feature off.
std::optional<ScanMarker> firstCharacter(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const CharacterText characters(*text);
    return ScanMarker(characters.character(0).toString());
}

bool isQuietPunctuation(const LineScanner& line, int i)
{
    // The range covers the literal's terminating null as well, so `c &&` keeps that null from
    // being compared with the line.
    for (char16_t c : u"{}()[];,") {
        if (c && line.is(i, c))
            return true;
    }
    return false;
}

} // namespace

// The parameter has been moved from by the time the body runs, so everything below reads spec_.
// The fallback block serves a line whose incoming state says "inside a block comment" although the
// spec defines none.
CLikeGrammar::CLikeGrammar(LanguageSpec spec)
    : spec_(std::move(spec))
    , fallbackBlock_ { ScanMarker(QStringLiteral("/*")), ScanMarker(QStringLiteral("*/")), false }
{
    for (const QString& marker : spec_.lineComments) {
        if (!marker.isEmpty())
            lineComments_.emplace_back(marker);
    }
    // Both ends are needed; with either one empty the language has no block comments at all.
    if (spec_.blockComment && !spec_.blockComment->open.isEmpty() && !spec_.blockComment->close.isEmpty())
        block_ = Block { ScanMarker(spec_.blockComment->open), ScanMarker(spec_.blockComment->close),
            spec_.blockComment->nests };
    bool escapeChosen = false;
    for (const LanguageSpec::StringDelim& delimiter : spec_.strings) {
        // The escape of the first multi-line delimiter serves every continued string, even an
        // empty one dropped below.
        if (delimiter.multiline && !escapeChosen) {
            // The separate flag matters because the first multi-line delimiter may have no escape.
            // That choice counts too, and a later delimiter must not replace it.
            multilineEscape_ = firstCharacter(delimiter.escape);
            escapeChosen = true;
        }
        if (delimiter.delimiter.isEmpty())
            continue;
        strings_.push_back({ ScanMarker(delimiter.delimiter), delimiter.multiline, firstCharacter(delimiter.escape) });
    }
    variablePrefix_ = firstCharacter(spec_.variablePrefix);
}

LineState CLikeGrammar::tokenize(
    const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const
{
    const int n = line.size();
    LineState state = before;
    int i = 0;

    switch (before.kind()) {
    case LineState::Kind::blockComment: {
        // An empty line inside a comment yields no token and hands the same depth on to the next
        // line.
        if (n == 0)
            return state;
        std::int64_t depth = before.depth();
        const ScanEnd end = scanComment(line, 0, depth, block_ ? *block_ : fallbackBlock_);
        if (end.position > 0)
            appendToken(tokens, line, 0, end.position, TokenClass::comment);
        state = end.closed ? LineState::normal() : LineState::blockComment(depth);
        i = end.position;
        break;
    }
    case LineState::Kind::multilineString: {
        const Delimiter* known = nullptr;
        // The state carries only the delimiter's text, so the prepared marker is looked up by it.
        // A text that matches no delimiter of this spec is turned into a marker on the spot.
        for (const Delimiter& delimiter : strings_) {
            if (delimiter.marker.text() == before.close()) {
                known = &delimiter;
                break;
            }
        }
        const ScanMarker close = known ? known->marker : ScanMarker(before.close());
        // Without a closing marker the end of the string can't be found, so the line stays plain
        // and the state passes through.
        if (close.isEmpty())
            return state;
        const ScanEnd end = scanString(line, 0, close, multilineEscape_);
        if (end.position > 0)
            appendToken(tokens, line, 0, end.position, TokenClass::string);
        if (end.closed)
            state = LineState::normal();
        i = end.position;
        break;
    }
    case LineState::Kind::normal:
    case LineState::Kind::templateSpan:
    case LineState::Kind::island:
        break;
    }

    while (i < n) {
        // 1. Blanks.
        if (line.isSpaceOrTab(i)) {
            ++i;
            continue;
        }
        // 2. Line comment.
        bool lineComment = false;
        // Any match gives the same result, the rest of the line as comment, so the order of these
        // markers doesn't matter.
        for (const ScanMarker& marker : lineComments_) {
            if (line.matches(marker, i)) {
                lineComment = true;
                break;
            }
        }
        if (lineComment) {
            appendToken(tokens, line, i, n, TokenClass::comment);
            return state;
        }
        // 3. Block comment.
        if (block_ && line.matches(block_->open, i)) {
            std::int64_t depth = 1;
            const ScanEnd end = scanComment(line, i + block_->open.size(), depth, *block_);
            appendToken(tokens, line, i, end.position, TokenClass::comment);
            state = end.closed ? LineState::normal() : LineState::blockComment(depth);
            i = end.position;
            continue;
        }
        // 4. String.
        const Delimiter* opened = nullptr;
        // The first match wins, so a spec must list a longer delimiter before its own prefix. With
        // `"` ahead of `"""`, the first two quotes would be read as an empty string.
        for (const Delimiter& delimiter : strings_) {
            if (line.matches(delimiter.marker, i)) {
                opened = &delimiter;
                break;
            }
        }
        if (opened) {
            const ScanEnd end = scanString(line, i + opened->marker.size(), opened->marker, opened->escape);
            appendToken(tokens, line, i, end.position, TokenClass::string);
            // An unclosed string that isn't multi-line is coloured to the end of its line, and the
            // next line doesn't continue it.
            if (!end.closed && opened->multiline)
                state = LineState::multilineString(opened->marker.text());
            i = end.position;
            continue;
        }
        // 5. Variable prefix.
        if (variablePrefix_ && i + 1 < n && line.matches(*variablePrefix_, i)) {
            // A prefix with nothing usable behind it returns i + 1 and falls through to the later
            // rules, as "$" before a blank does.
            const int end = scanVariable(line, i);
            if (end > i + 1) {
                appendToken(tokens, line, i, end, TokenClass::property);
                i = end;
                continue;
            }
        }
        // 6. At-word.
        if (spec_.atPrefix && i + 1 < n && line.is(i, u'@')) {
            // Hyphens are allowed here only, so "@font-face" becomes one keyword token.
            const int end = runOf(line, i + 1, true);
            if (end > i + 1) {
                appendToken(tokens, line, i, end, TokenClass::keyword);
                i = end;
                continue;
            }
        }
        // 7. Hash word.
        if (spec_.hashHex && i + 1 < n && line.is(i, u'#')) {
            const int end = runOf(line, i + 1, false);
            if (end > i + 1) {
                appendToken(tokens, line, i, end, TokenClass::number);
                i = end;
                continue;
            }
        }
        // 8. Number.
        if (line.isNumber(i) || (line.is(i, u'.') && i + 1 < n && line.isNumber(i + 1))) {
            const int end = scanNumber(line, i);
            appendToken(tokens, line, i, end, TokenClass::number);
            i = end;
            continue;
        }
        // 9. Word.
        if (line.isLetter(i) || line.is(i, u'_')) {
            // The whole word is skipped even when it has no class. Advancing by one character
            // instead would find "int" inside "myint".
            const int end = runOf(line, i, false);
            if (const auto kind = classifyWord(line, i, end))
                appendToken(tokens, line, i, end, *kind);
            i = end;
            continue;
        }
        // 10. Quiet punctuation.
        if (isQuietPunctuation(line, i))
            appendToken(tokens, line, i, i + 1, TokenClass::punctuationQuiet);
        // 11. Anything else.
        ++i;
    }
    return state;
}

CLikeGrammar::ScanEnd CLikeGrammar::scanComment(
    const LineScanner& line, int p, std::int64_t& depth, const Block& block) const
{
    const int n = line.size();
    while (p < n) {
        if (block.nests && line.matches(block.open, p)) {
            ++depth;
            p += block.open.size();
        } else if (line.matches(block.close, p)) {
            --depth;
            p += block.close.size();
            if (depth == 0)
                return { p, true };
        } else {
            ++p;
        }
    }
    return { n, false };
}

CLikeGrammar::ScanEnd CLikeGrammar::scanString(
    const LineScanner& line, int p, const ScanMarker& close, const std::optional<ScanMarker>& escape)
{
    const int n = line.size();
    while (p < n) {
        // The escape is tested before the closing marker and skips the character after it. In
        // `"a\"b"` the scan starts at 1, jumps from 2 to 4 and closes at 5, returning 6. An escape
        // in the last position has nothing to skip, so p never passes n.
        if (escape && p < n - 1 && line.matches(*escape, p))
            p += 2;
        else if (line.matches(close, p))
            return { p + close.size(), true };
        else
            ++p;
    }
    return { n, false };
}

// Needs a character at i + 1, which the caller checks. A bracketed name ends at the first closer,
// without counting inner brackets, or at the line end if there is none; otherwise the name is a
// run of letters, digits and underscores.
int CLikeGrammar::scanVariable(const LineScanner& line, int i) const
{
    const int n = line.size();
    const bool brace = line.is(i + 1, u'{');
    if (brace || line.is(i + 1, u'(')) {
        if (i + 2 == n)
            return i + 2;
        const char16_t closer = brace ? u'}' : u')';
        for (int p = i + 2; p < n; ++p) {
            if (line.is(p, closer))
                return p + 1;
        }
        return n;
    }
    return runOf(line, i + 1, false);
}

// Returns `from` itself when nothing matches, which is how callers recognise an empty run.
int CLikeGrammar::runOf(const LineScanner& line, int from, bool allowHyphen)
{
    const int n = line.size();
    int p = from;
    while (p < n && (line.isLetter(p) || line.isNumber(p) || line.is(p, u'_') || (allowHyphen && line.is(p, u'-'))))
        ++p;
    return p;
}

int CLikeGrammar::scanNumber(const LineScanner& line, int p)
{
    const int n = line.size();
    if (line.is(p, u'0') && p + 1 < n
        && (line.is(p + 1, u'x') || line.is(p + 1, u'X') || line.is(p + 1, u'b') || line.is(p + 1, u'B')
            || line.is(p + 1, u'o') || line.is(p + 1, u'O'))) {
        // Prefixed numbers take no exponent, since "e" is a digit here: "0x1e+2" ends at 4 and
        // leaves the plus sign out. The same letters are accepted after each prefix.
        int q = p + 2;
        while (q < n) {
            bool hexLetter = false;
            for (char16_t c : u"abcdefABCDEF") {
                if (c && line.is(q, c)) {
                    hexLetter = true;
                    break;
                }
            }
            if (!(line.isNumber(q) || hexLetter || line.is(q, u'_')))
                break;
            ++q;
        }
        return q;
    }
    int q = p;
    while (q < n) {
        if (line.isNumber(q) || line.is(q, u'_') || line.is(q, u'.')) {
            ++q;
        } else if (line.is(q, u'e') || line.is(q, u'E')) {
            // A sign belongs to the number only directly after the exponent letter. "1.5e-3" is
            // read to its end at 6, while "1-2" stops at 1.
            ++q;
            if (q < n && (line.is(q, u'+') || line.is(q, u'-')))
                ++q;
        } else {
            break;
        }
    }
    return q;
}

bool CLikeGrammar::isFollowedByParenthesis(const LineScanner& line, int p)
{
    const int n = line.size();
    while (p < n && line.isSpaceOrTab(p))
        ++p;
    return p < n && line.is(p, u'(');
}

std::optional<TokenClass> CLikeGrammar::classifyWord(const LineScanner& line, int from, int to) const
{
    const QStringView word = line.slice(from, to);
    // Declared outside the branch because lookup is only a view and would dangle if the lowered
    // text died first. Only the word is lowered, so a case-insensitive spec must keep its lists in
    // lower case.
    QString lowered;
    QStringView lookup = word;
    if (spec_.keywordsCaseInsensitive) {
        lowered = word.toString().toLower();
        lookup = lowered;
    }
    // The order decides overlaps: "if (" is a keyword rather than a call, and with capitalizedType
    // set, "Foo(" is a type rather than a function. The capital is checked in the line itself, so
    // lowering doesn't hide it.
    if (spec_.keywords.contains(lookup) || spec_.constants.contains(lookup))
        return TokenClass::keyword;
    if (spec_.types.contains(lookup))
        return TokenClass::type;
    if (spec_.capitalizedType && line.isUppercase(from))
        return TokenClass::type;
    if (spec_.functionCalls && isFollowedByParenthesis(line, to))
        return TokenClass::function;
    return std::nullopt;
}

} // namespace tavlon
