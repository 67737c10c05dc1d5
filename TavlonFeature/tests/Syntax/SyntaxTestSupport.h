/*
 * Helpers for tests of tokenizing and themes: readable failure output, a set of theme files that
 * include one another, and short ways to run a grammar over text. `lines` feeds `line` one text
 * after another and hands the state left by each line to the next, so a comment or string left
 * open carries over. The theme writer only makes files below the folder it is given; reading them
 * is left to the test.
 */
#pragma once

#include "Syntax/Grammar.h"
#include "TestSupport.h"

#include <QtCore/QStringList>

#include <ostream>
#include <vector>

namespace tavlon {

// GoogleTest finds `PrintTo` by argument-dependent lookup, so both overloads have to stay in
// namespace `tavlon` beside the types they print. Moved into `syntaxtest`, they would no longer be
// found that way.
inline void PrintTo(const SyntaxToken& token, std::ostream* out)
{
    *out << "{" << token.start << "," << token.end << "," << tokenClassName(token.kind).toStdString() << "}";
}

inline void PrintTo(const LineState& state, std::ostream* out)
{
    // There is no `default` case, so a new kind prints nothing until it gets a case of its own
    // here.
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
    // An island carries the state of the language inside it, so this calls itself for `inner()`: a
    // block comment of depth 2 within island kind 1 prints as `island(1, blockComment(2))`.
    case LineState::Kind::island:
        *out << "island(" << int(state.islandKind()) << ", ";
        PrintTo(state.inner(), out);
        *out << ")";
        break;
    }
}

namespace syntaxtest {

// A light pair shaped as VS Code's "Light+" in the folder `at` of `folder`: its background and
// most token colours live in the files it includes, two deep, next to it ("Light (Visual Studio)"
// and its defaults). Gives the path of the including file.
inline QString writeIncludingTheme(const tavlon::testing::TempFolder& folder, const QString& at)
{
    folder.write(at + QStringLiteral("/light_defaults.json"),
        R"json({"colors": {"editor.background": "#FFFFFF", "editor.foreground": "#000000"}})json");
    folder.write(at + QStringLiteral("/light_vs.json"), R"json({
        // Comments and trailing commas, as VS Code's own files have.
        "$schema": "vscode://schemas/color-theme",
        "name": "Light (Visual Studio)",
        "include": "./light_defaults.json",
        "colors": {"editor.selectionBackground": "#ADD6FF"},
        "tokenColors": [
            {"scope": "comment", "settings": {"foreground": "#008000"}},
            {"scope": ["string", "string.quoted"], "settings": {"foreground": "#A31515"}},
            {"scope": "constant.numeric", "settings": {"foreground": "#098658"}},
            {"scope": "keyword", "settings": {"foreground": "#0000FF"}},
        ],
    })json");
    // Repeats `editor.selectionBackground` and the `keyword` scope of light_vs.json with other
    // colours, so a reader that lets the included file win gives #ADD6FF instead of #C0C0FF for
    // the selection.
    return folder.write(at + QStringLiteral("/light_plus.json"), R"json({
        "name": "Light+",
        "include": "./light_vs.json",
        "colors": {"editor.selectionBackground": "#C0C0FF"},
        "tokenColors": [
            {"scope": "keyword", "settings": {"foreground": "#AF00DB"}},
            {"scope": "entity.name.function", "settings": {"foreground": "#795E26"}}
        ]
    })json");
}

using Tokens = std::vector<SyntaxToken>;

// Tokenizes one line on its own. Without `before` the line starts in the default state; pass the
// state of the previous result to test a line that begins inside a comment or string.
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
        // The next line starts where this one ended. Without this step a block comment opened on
        // the first line would be forgotten on the second.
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
