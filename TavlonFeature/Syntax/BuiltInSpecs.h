#pragma once

#include "Syntax/BuiltInLanguage.h"
#include "Syntax/LanguageSpec.h"

namespace tavlon {

// The spec of a built-in C-like language, built once on first use from any thread; none for the
// languages with grammars of their own (JSON, YAML, Markdown and the markup hosts).
const LanguageSpec* builtInSpec(BuiltInLanguage language);
// The spec of the expressions inside Twig template spans.
const LanguageSpec& twigExpressionSpec();

} // namespace tavlon
