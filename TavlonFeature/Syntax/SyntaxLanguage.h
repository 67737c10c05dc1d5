#pragma once

#include "Syntax/BuiltInLanguage.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

namespace tavlon {

struct LanguageDefinition;

// The language whose highlighter colours a text: a built-in language or a user definition. Two
// languages are the same language when their identifiers are equal, whatever else they carry (a
// definition with the id "swift" equals built-in Swift).
struct SyntaxLanguage {
    enum class Kind { builtIn, custom };

    Kind kind = Kind::builtIn;
    // A built-in language's fixed identifier, or the (lower-cased) id of a user definition.
    QString identifier;
    // The whole definition a custom language was made with, so it keeps its rules.
    std::shared_ptr<const LanguageDefinition> definition;

    static SyntaxLanguage builtIn(BuiltInLanguage language);
    static SyntaxLanguage custom(LanguageDefinition definition);

    const QString& id() const { return identifier; }
    bool isCustom() const { return kind == Kind::custom; }
    // The built-in language of a built-in value.
    std::optional<BuiltInLanguage> builtInLanguage() const;
    // The name shown in menus and lists.
    QString displayName() const;
    // Whether prose defaults (soft wrap) apply: Markdown, or a definition that says so or builds
    // on Markdown.
    bool isProse() const;

    // The language of a file: an installed definition that claims its name first, then the
    // built-in tables and the interpreter line. Safe on any thread.
    static std::optional<SyntaxLanguage> detect(const QString& fileName, const std::optional<QString>& firstLine);
    // The installed definition that claims a file name most strongly (equal scores: the id that
    // sorts first), or none.
    static std::optional<LanguageDefinition> installedMatch(const QString& fileName);
    // The built-in and the installed languages, each sorted by display name (case-insensitive,
    // stable).
    static std::vector<SyntaxLanguage> allBuiltIn();
    static std::vector<SyntaxLanguage> allInstalled();

    // The registry of installed definitions that detection reads. The language store replaces it
    // as a whole; readers on any thread see the old list or the new one, never a mixture.
    static std::shared_ptr<const std::vector<LanguageDefinition>> installedDefinitions();
    static void setInstalledDefinitions(std::vector<LanguageDefinition> definitions);

    friend bool operator==(const SyntaxLanguage& a, const SyntaxLanguage& b) { return a.identifier == b.identifier; }
};

inline size_t qHash(const SyntaxLanguage& language, size_t seed = 0)
{
    return qHash(language.identifier, seed);
}

} // namespace tavlon
