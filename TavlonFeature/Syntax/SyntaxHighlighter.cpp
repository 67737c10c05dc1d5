/*
 * Resolves a language to a shared grammar and runs it over lines from first to last, passing the
 * state one line ends in to the next. The overload for a whole text only cuts it into views and
 * leaves the rest to the overload for lines, which resolves the grammar once.
 */
#include "Syntax/SyntaxHighlighter.h"

#include "Syntax/LanguageDefinition.h"

namespace tavlon::SyntaxHighlighter {

GrammarPointer grammar(const SyntaxLanguage& language)
{
    if (language.definition) {
        const LanguageDefinition& definition = *language.definition;
        const auto base = definition.basedOnLanguage();
        // A definition naming a base that isn't a built-in language also gets its own grammar, so
        // *base below is reached only with a value.
        if (!definition.basedOn || definition.definesOwnRules() || !base)
            return std::make_shared<const CLikeGrammar>(definition.makeGrammar());
        return BuiltInLanguages::grammar(*base);
    }
    if (const auto builtIn = language.builtInLanguage())
        return BuiltInLanguages::grammar(*builtIn);
    // A custom value without its definition has no rules to go by.
    return std::make_shared<const CLikeGrammar>(LanguageSpec::empty());
}

std::vector<std::vector<SyntaxToken>> tokenize(const std::vector<QStringView>& lines, const SyntaxLanguage& language)
{
    const GrammarPointer chosen = grammar(language);
    std::vector<std::vector<SyntaxToken>> result;
    result.reserve(lines.size());
    LineState state;
    for (QStringView line : lines) {
        std::vector<SyntaxToken> tokens;
        state = chosen->tokenize(LineScanner(line), state, tokens);
        result.push_back(std::move(tokens));
    }
    return result;
}

std::vector<std::vector<SyntaxToken>> tokenize(const QString& text, const SyntaxLanguage& language)
{
    std::vector<QStringView> lines;
    qsizetype start = 0;
    // Running to i == size() pushes the last line, which has no line feed: "a\r\nb" gives "a" and
    // "b", "a\n" gives "a" and an empty line, and an empty text gives one empty line.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n')
            continue;
        qsizetype end = i;
        // The test against start keeps an empty line from looking at the character before it,
        // which at the start of the text doesn't exist.
        if (i < text.size() && end > start && text[end - 1] == u'\r')
            --end;
        lines.push_back(QStringView(text).mid(start, end - start));
        start = i + 1;
    }
    return tokenize(lines, language);
}

} // namespace tavlon::SyntaxHighlighter
