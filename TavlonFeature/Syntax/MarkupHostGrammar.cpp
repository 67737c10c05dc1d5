/*
 * Tokenizes HTML-like text line by line, switching between the host's own scan and the grammars of
 * embedded languages. tokenize resumes from the state of the line before: an island goes to
 * continueIsland, anything else to scanHost. These two call each other within a line, one when a
 * script or style tag opens, the other when its closing tag is found, so a single line may hold
 * several islands. Comments, template spans and islands left open are carried in the returned
 * state, which has to be passed in with the next line.
 */
#include "Syntax/MarkupHostGrammar.h"

#include "Syntax/BuiltInSpecs.h"
#include "Syntax/CLikeGrammar.h"

namespace tavlon {

namespace {

// The grammars live until the program ends, so the returned references stay valid. Front matter
// shares the TypeScript grammar.
const CLikeGrammar& islandGrammar(IslandKind kind)
{
    // Copied once from the built-in specs; safe against concurrent first use.
    static const CLikeGrammar javascript(*builtInSpec(BuiltInLanguage::javascript));
    static const CLikeGrammar typescript(*builtInSpec(BuiltInLanguage::typescript));
    static const CLikeGrammar css(*builtInSpec(BuiltInLanguage::css));
    static const CLikeGrammar scss(*builtInSpec(BuiltInLanguage::scss));
    switch (kind) {
    case IslandKind::javascript:
        return javascript;
    case IslandKind::typescript:
    case IslandKind::frontmatter:
        return typescript;
    case IslandKind::css:
        return css;
    case IslandKind::scss:
        return scss;
    }
    // Reached only for a value the switch does not name.
    return javascript;
}

// Sees only the text between the delimiters; scanHost and scanTemplate colour "{{", "{%" and their
// closers themselves.
const CLikeGrammar& twigGrammar()
{
    static const CLikeGrammar grammar(twigExpressionSpec());
    return grammar;
}

// "-" and ":" count as part of a name, so "data-id" and "xlink:href" each become one token.
bool isNameCharacter(const LineScanner& line, int i)
{
    return line.isLetter(i) || line.isNumber(i) || line.is(i, u'_') || line.is(i, u'-') || line.is(i, u':');
}

void append(std::vector<SyntaxToken>& tokens, const LineScanner& line, int from, int to, TokenClass kind)
{
    appendToken(tokens, line, from, to, kind);
}

// The first match at or after `from`; a start at or past the line's end finds nothing.
std::optional<int> find(const LineScanner& line, int from, QStringView text)
{
    for (int i = std::max(from, 0); i < line.size(); ++i) {
        if (line.matches(text, i))
            return i;
    }
    return std::nullopt;
}

} // namespace

LineState tokenizeSubLine(const Grammar& grammar, const LineScanner& line, int from, int to, const LineState& state,
    std::vector<SyntaxToken>& tokens)
{
    // An empty range leaves the state as it was, without calling the other grammar.
    if (from >= to)
        return state;
    const LineScanner part(line.slice(from, to));
    const std::size_t first = tokens.size();
    LineState after = grammar.tokenize(part, state, tokens);
    // The shift is a text offset, not the index `from`, as a character may take more than one
    // UTF-16 unit. Only tokens from `first` on move; earlier ones already have the line's offsets.
    // In "<b>{{ x }}" the expression starts at 5, so the token of x goes from 1..2 to 6..7.
    const std::int32_t shift = line.offset(from);
    for (std::size_t k = first; k < tokens.size(); ++k) {
        tokens[k].start += shift;
        tokens[k].end += shift;
    }
    return after;
}

LineState MarkupHostGrammar::tokenize(
    const LineScanner& line, const LineState& before, std::vector<SyntaxToken>& tokens) const
{
    if (before.kind() == LineState::Kind::island)
        return continueIsland(line, 0, before.islandKind(), before.inner(), tokens);
    return scanHost(line, 0, before, tokens);
}

bool MarkupHostGrammar::isFrontmatterFence(const LineScanner& line)
{
    int dashes = 0;
    for (int i = 0; i < line.size(); ++i) {
        if (line.is(i, u'-'))
            ++dashes;
        else if (!line.isSpaceOrTab(i))
            return false;
    }
    // Blank lines get here with no dashes and are no fence.
    return dashes >= 3;
}

IslandKind MarkupHostGrammar::islandKind(QStringView tagText, bool isStyle)
{
    // Lowercased so that the tests below ignore case. They look for text anywhere in the tag:
    // type="text/typescript" gives TypeScript, and a style tag naming sass gets the SCSS grammar.
    // Without a match the result is CSS or JavaScript.
    const QString text = tagText.toString().toLower();
    if (isStyle)
        return text.contains(u"scss") || text.contains(u"sass") ? IslandKind::scss : IslandKind::css;
    if (text.contains(u"lang=\"ts\"") || text.contains(u"lang='ts'") || text.contains(u"lang=ts")
        || text.contains(u"typescript"))
        return IslandKind::typescript;
    return IslandKind::javascript;
}

// First finishes what the state says is open at `from`, then looks for template spans, tags,
// comments and entities. Other characters are passed over without a token.
LineState MarkupHostGrammar::scanHost(
    const LineScanner& line, int from, const LineState& state, std::vector<SyntaxToken>& tokens) const
{
    const int n = line.size();
    int i = from;
    switch (state.kind()) {
    case LineState::Kind::templateSpan: {
        std::optional<LineState> open;
        // No opener stands on this line, so colouring and the search for the closer both begin at
        // `from`.
        i = scanTemplate(line, from, from, state.close(), tokens, open);
        if (open)
            return *open;
        break;
    }
    case LineState::Kind::blockComment: {
        if (const auto close = find(line, from, u"-->")) {
            append(tokens, line, from, *close + 3, TokenClass::comment);
            i = *close + 3;
        } else {
            // An empty line adds no token, yet the comment stays open.
            if (from < n)
                append(tokens, line, from, n, TokenClass::comment);
            return state;
        }
        break;
    }
    default:
        break;
    }

    // The fence line itself belongs to the host, as the closing one does in continueIsland; the
    // island's inner state starts out normal on the next line.
    if (frontmatter_ && i == 0 && from == 0 && state.kind() != LineState::Kind::blockComment
        && state.kind() != LineState::Kind::templateSpan && isFrontmatterFence(line)) {
        append(tokens, line, 0, n, TokenClass::punctuationQuiet);
        return LineState::island(IslandKind::frontmatter, LineState::normal());
    }

    // Openers and closers are all two characters long; the steps of 2 here and in scanTemplate
    // rely on it.
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 3> delimiters { {
        { u"{#", u"#}" },
        { u"{%", u"%}" },
        { u"{{", u"}}" },
    } };

    while (i < n) {
        if (twig_ && line.is(i, u'{')) {
            bool matched = false;
            for (const auto& [open, close] : delimiters) {
                if (!line.matches(QStringView(open), i))
                    continue;
                // Once a span is scanned, i stands behind it, so the outer loop must start again
                // with its bounds check. A "{" that opens nothing falls through to the tests
                // below.
                matched = true;
                // A comment is one token with its delimiters, so it starts at the opener; for the
                // other spans the opener gets a token of its own.
                const bool comment = close == u"#}";
                int tokenStart = i;
                if (!comment) {
                    append(tokens, line, i, i + 2, TokenClass::punctuationQuiet);
                    tokenStart = i + 2;
                }
                std::optional<LineState> stillOpen;
                // The search starts behind the opener, or the "#" of "{#}" would serve as the
                // start of its closer too.
                i = scanTemplate(line, tokenStart, i + 2, QStringView(close), tokens, stillOpen);
                if (stillOpen)
                    return *stillOpen;
                break;
            }
            if (matched)
                continue;
        }
        if (line.is(i, u'<')) {
            if (line.matches(u"<!--", i)) {
                if (const auto close = find(line, i + 4, u"-->")) {
                    append(tokens, line, i, *close + 3, TokenClass::comment);
                    i = *close + 3;
                    continue;
                }
                append(tokens, line, i, n, TokenClass::comment);
                return LineState::blockComment(1);
            }
            // Decided before scanTag, which reports only where the tag ends.
            const bool script = isOpeningTag(line, i, u"script");
            const bool style = !script && isOpeningTag(line, i, u"style");
            const int end = scanTag(line, i, tokens);
            if (script || style) {
                const QStringView text = line.slice(i, end);
                // A self-closing tag has no content, so it opens no island and the host scan goes
                // on. Otherwise continueIsland takes the rest of the line and returns to scanHost
                // itself if the closing tag is there.
                if (text.endsWith(u'>') && !text.endsWith(u"/>"))
                    return continueIsland(line, end, islandKind(text, style), LineState::normal(), tokens);
            }
            i = end;
            continue;
        }
        // In "&amp; x" k stops at the ";" at 4 and the token is 0..5; an "&" with no such name and
        // ";" stays plain.
        if (line.is(i, u'&') && i + 1 < n) {
            int k = i + 1;
            while (k < n && (line.isLetter(k) || line.isNumber(k) || line.is(k, u'_')))
                ++k;
            if (k < n && line.is(k, u';')) {
                append(tokens, line, i, k + 1, TokenClass::keyword);
                i = k + 1;
                continue;
            }
        }
        ++i;
    }
    return LineState::normal();
}

// Without a closing tag the island's new state is wrapped again for the next line. With one, the
// island's text, the tag and the rest of the host line are tokenized in that order, which keeps
// the tokens in line order.
LineState MarkupHostGrammar::continueIsland(
    const LineScanner& line, int from, IslandKind kind, const LineState& inner, std::vector<SyntaxToken>& tokens) const
{
    const int n = line.size();
    if (kind == IslandKind::frontmatter) {
        if (from == 0 && isFrontmatterFence(line)) {
            append(tokens, line, 0, n, TokenClass::punctuationQuiet);
            return LineState::normal();
        }
        if (from >= n)
            return LineState::island(kind, inner);
        return LineState::island(kind, tokenizeSubLine(islandGrammar(kind), line, from, n, inner, tokens));
    }
    const bool script = kind == IslandKind::javascript || kind == IslandKind::typescript;
    // Searched before the island's grammar runs, so "</script" ends the island even inside a
    // string or comment of the script.
    const auto closing = findClosingTag(line, from, script ? u"/script" : u"/style");
    if (!closing) {
        // Nothing is left of the line, as right after an opening tag at its end; the inner state
        // waits for the next line.
        if (from >= n)
            return LineState::island(kind, inner);
        return LineState::island(kind, tokenizeSubLine(islandGrammar(kind), line, from, n, inner, tokens));
    }
    // The state after this piece is dropped: a string or comment still open in it ends with the
    // island.
    tokenizeSubLine(islandGrammar(kind), line, from, *closing, inner, tokens);
    const int end = scanTag(line, *closing, tokens);
    return scanHost(line, end, LineState::normal(), tokens);
}

// `tokenStart` is where colouring begins, `searchStart` the first place the closer may stand. For
// "{# a #}" at 0 they are 0 and 2, for "{{ a }}" both are 2.
int MarkupHostGrammar::scanTemplate(const LineScanner& line, int tokenStart, int searchStart, QStringView close,
    std::vector<SyntaxToken>& tokens, std::optional<LineState>& open) const
{
    const int n = line.size();
    const bool comment = close == u"#}";
    if (const auto found = find(line, searchStart, close)) {
        if (comment) {
            append(tokens, line, tokenStart, *found + 2, TokenClass::comment);
        } else {
            // Each line's part of an expression starts from the normal state, since a template
            // span's state holds only the closer.
            tokenizeSubLine(twigGrammar(), line, tokenStart, *found, LineState::normal(), tokens);
            append(tokens, line, *found, *found + 2, TokenClass::punctuationQuiet);
        }
        return *found + 2;
    }
    if (comment) {
        if (tokenStart < n)
            append(tokens, line, tokenStart, n, TokenClass::comment);
    } else {
        tokenizeSubLine(twigGrammar(), line, tokenStart, n, LineState::normal(), tokens);
    }
    // Set only on this path, so an empty `open` tells the caller that the span was closed and the
    // returned index can be scanned from.
    open = LineState::templateSpan(close.toString());
    return n;
}

// Returns the index after ">", or the line's size without one. The result is past `at` even for a
// lone "<", so the loop in scanHost moves on.
int MarkupHostGrammar::scanTag(const LineScanner& line, int at, std::vector<SyntaxToken>& tokens)
{
    const int n = line.size();
    // "</" and "<!" are one punctuation token, which leaves DOCTYPE as the name in "<!DOCTYPE
    // html>".
    int nameStart = at + 1;
    if (at + 1 < n && (line.is(at + 1, u'/') || line.is(at + 1, u'!')))
        nameStart = at + 2;
    append(tokens, line, at, nameStart, TokenClass::punctuationQuiet);
    int i = nameStart;
    while (i < n && isNameCharacter(line, i))
        ++i;
    if (i > nameStart)
        append(tokens, line, nameStart, i, TokenClass::tag);
    while (i < n) {
        if (line.is(i, u'>')) {
            append(tokens, line, i, i + 1, TokenClass::punctuationQuiet);
            return i + 1;
        }
        if (line.is(i, u'/') || line.is(i, u'=')) {
            append(tokens, line, i, i + 1, TokenClass::punctuationQuiet);
            ++i;
        } else if (line.isSpaceOrTab(i)) {
            ++i;
        } else if (line.is(i, u'"') || line.is(i, u'\'')) {
            // The value is taken whole up to the same quote, so a ">" or the other quote inside it
            // does not end the tag. An unclosed value runs to the line's end.
            const char16_t quote = line.is(i, u'"') ? u'"' : u'\'';
            int end = i + 1;
            while (end < n && !line.is(end, quote))
                ++end;
            end = std::min(end + 1, n);
            append(tokens, line, i, end, TokenClass::string);
            // Unquoted values land here too: in lang=ts both words become attribute tokens.
            i = end;
        } else if (line.isLetter(i) || line.is(i, u'_')) {
            int end = i + 1;
            while (end < n && isNameCharacter(line, end))
                ++end;
            append(tokens, line, i, end, TokenClass::attribute);
            i = end;
        } else {
            ++i;
        }
    }
    return n;
}

bool MarkupHostGrammar::isOpeningTag(const LineScanner& line, int at, QStringView name)
{
    if (!line.is(at, u'<') || !line.matches(name, at + 1))
        return false;
    // The name must end here, or "<scripted>" would count as a script tag.
    const int after = at + 1 + int(name.size());
    return after == line.size() || line.isSpaceOrTab(after) || line.is(after, u'>') || line.is(after, u'/');
}

std::optional<int> MarkupHostGrammar::findClosingTag(const LineScanner& line, int from, QStringView name)
{
    const int n = line.size();
    const int length = int(name.size());
    // The last character compared is at i + length and must lie in the line: "/style" has 6
    // characters, so "</style" with 7 just fits.
    for (int i = from; i + length < n; ++i) {
        if (!line.is(i, u'<'))
            continue;
        bool all = true;
        for (int k = 0; k < length && all; ++k) {
            // Compared in lower case, so `name` has to be given in lower case; "</STYLE" then
            // matches "/style".
            const QStringView character = line.character(i + 1 + k);
            all = character.size() == 1 ? character[0].toLower() == name[k]
                                        : character.toString().toLower() == name.mid(k, 1);
        }
        if (all)
            return i;
    }
    return std::nullopt;
}

} // namespace tavlon
