#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

#include "Syntax/SyntaxLanguage.h"

namespace tavlon {

// How a comparison finds the syntax language of a file and whether that language is prose.
// `standard()` is the application's: installed definitions first, then the built-in languages by
// file name, extension and interpreter line. A default value detects nothing (tests).
//
// `detect` runs on the load's background thread, so it must be safe to call from any thread.
struct LanguageDetection {
    // The language of a file with this name (last path component) and, when the text has
    // lines, this first line.
    std::function<std::optional<SyntaxLanguage>(const QString& fileName, const std::optional<QString>& firstLine)>
        detect;
    // Whether a language counts as prose for the wrap default.
    std::function<bool(const SyntaxLanguage&)> isProse;

    std::optional<SyntaxLanguage> language(const QString& fileName, const std::optional<QString>& firstLine) const
    {
        return detect ? detect(fileName, firstLine) : std::nullopt;
    }
    bool prose(const SyntaxLanguage& language) const { return isProse && isProse(language); }

    static LanguageDetection standard();
};

} // namespace tavlon
