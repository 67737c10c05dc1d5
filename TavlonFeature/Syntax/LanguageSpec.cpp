/*
 * Supplies a blank language spec with only function-call recognition switched on.
 */
#include "Syntax/LanguageSpec.h"

namespace tavlon {

LanguageSpec LanguageSpec::empty()
{
    LanguageSpec spec;
    spec.functionCalls = true;
    return spec;
}

} // namespace tavlon
