#pragma once

#include "Syntax/Grammar.h"

#include <QtCore/QStringList>

#include <ostream>
#include <vector>

namespace tavlon {

inline void PrintTo(const SyntaxToken& token, std::ostream* out)
{
    *out << "{" << token.start << "," << token.end << "," << tokenClassName(token.kind).toStdString() << "}";
}

inline void PrintTo(const LineState& state, std::ostream* out)
{
    switch (state.kind()) {
    case LineState::Kind::normal:
        *out << "normal";
        break;
    case LineState::Kind::blockComment:
        *out << "blockComment(" << state.depth() << ")";
        break;
    case LineState::Kind::multilineString:
        *out << "multilineString(" << state.close().toStdString() << ")";
        break;
    case LineState::Kind::templateSpan:
        *out << "templateSpan(" << state.close().toStdString() << ")";
        break;
    case LineState::Kind::island:
        *out << "island(" << int(state.islandKind()) << ", ";
        PrintTo(state.inner(), out);
        *out << ")";
        break;
    }
}

namespace syntaxtest {

using Tokens = std::vector<SyntaxToken>;

inline Grammar::Result line(const Grammar& grammar, const QString& text, const LineState& before = {})
{
    const LineScanner scanner(text);
    return grammar.tokenize(scanner, before);
}

// Tokenizes the lines in order from `normal`, as a document would be.
inline std::vector<Grammar::Result> lines(const Grammar& grammar, const QStringList& texts)
{
    std::vector<Grammar::Result> results;
    LineState state;
    for (const QString& text : texts) {
        results.push_back(line(grammar, text, state));
        state = results.back().state;
    }
    return results;
}

constexpr TokenClass kw = TokenClass::keyword;
constexpr TokenClass str = TokenClass::string;
constexpr TokenClass num = TokenClass::number;
constexpr TokenClass com = TokenClass::comment;
constexpr TokenClass typ = TokenClass::type;
constexpr TokenClass fun = TokenClass::function;
constexpr TokenClass prop = TokenClass::property;
constexpr TokenClass tag = TokenClass::tag;
constexpr TokenClass attr = TokenClass::attribute;
constexpr TokenClass lnk = TokenClass::link;
constexpr TokenClass head = TokenClass::heading;
constexpr TokenClass pq = TokenClass::punctuationQuiet;

} // namespace syntaxtest

} // namespace tavlon
