/*
 * Binds both hooks to SyntaxLanguage's own detection and its prose test.
 */
#include "Comparison/LanguageDetection.h"

namespace tavlon {

LanguageDetection LanguageDetection::standard()
{
    return { &SyntaxLanguage::detect, [](const SyntaxLanguage& language) { return language.isProse(); } };
}

} // namespace tavlon
