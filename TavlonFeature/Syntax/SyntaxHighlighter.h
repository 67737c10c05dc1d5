#pragma once

#include "Syntax/Grammar.h"
#include "Syntax/SyntaxLanguage.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <vector>

namespace tavlon {

// The one rule that turns a language into its grammar, and whole-text tokenizing on top of it.
// Panes tokenize lazily through a line token cache instead; these are for one-shot callers.
namespace SyntaxHighlighter {

// A built-in language's grammar; a user definition's own C-like grammar, unless it only renames
// or re-claims a built-in language, which then keeps that language's grammar.
GrammarPointer grammar(const SyntaxLanguage& language);
// One token list per line, the state carried from each line to the next.
std::vector<std::vector<SyntaxToken>> tokenize(const std::vector<QStringView>& lines, const SyntaxLanguage& language);
// The same for a text cut at every line feed; a carriage return before a line feed is not part of
// its line.
std::vector<std::vector<SyntaxToken>> tokenize(const QString& text, const SyntaxLanguage& language);

} // namespace SyntaxHighlighter

} // namespace tavlon
