#pragma once

#include "Syntax/BuiltInLanguage.h"
#include "Syntax/CLikeGrammar.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavlon {

// One user language definition as read from its JSON file: the file names and extensions it
// claims, the built-in language it may build on, and rules of its own for the C-like grammar.
// After `parse` it is in normal form: the id lower-cased and not empty, extensions lower-cased
// without leading dots and not empty, and at least one extension or file name.
struct LanguageDefinition {
    struct BlockCommentSpec {
        QString open;
        QString close;
        std::optional<bool> nests;
        friend bool operator==(const BlockCommentSpec&, const BlockCommentSpec&) = default;
    };
    struct StringSpec {
        QString delimiter;
        std::optional<bool> multiline;
        // Its first character escapes inside the string; absent or empty means none.
        std::optional<QString> escape;
        friend bool operator==(const StringSpec&, const StringSpec&) = default;
    };

    QString id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QStringList> extensions;
    std::optional<QStringList> fileNames;
    std::optional<QString> basedOn;
    std::optional<QStringList> keywords;
    std::optional<QStringList> types;
    std::optional<QStringList> constants;
    std::optional<QStringList> lineComments;
    std::optional<BlockCommentSpec> blockComment;
    std::optional<std::vector<StringSpec>> strings;
    std::optional<QString> variablePrefix;
    std::optional<bool> atPrefix;
    std::optional<bool> hashHex;
    std::optional<bool> capitalizedType;
    std::optional<bool> functionCalls;
    std::optional<bool> caseInsensitiveKeywords;
    std::optional<bool> prose;

    friend bool operator==(const LanguageDefinition&, const LanguageDefinition&) = default;

    // A definition from a file's bytes (comments and trailing commas tolerated), or none. A blank
    // id takes `fallbackID`, as a rule the file's name without its extension.
    static std::optional<LanguageDefinition> parse(const QByteArray& data, const QString& fallbackID);

    // The name, when not blank; else the id made readable.
    QString displayName() const;
    // "Based on JavaScript · Jakefile, .jake, .jsm, .cjsx" for the settings' list.
    QString summaryLine() const;
    // Whether the definition carries any grammar rule of its own.
    bool definesOwnRules() const;
    // The built-in language `basedOn` names, compared after lower-casing.
    std::optional<BuiltInLanguage> basedOnLanguage() const;
    // A C-like grammar from the definition merged onto its C-like base language, if any.
    CLikeGrammar makeGrammar() const;
    // How strongly the definition claims a file: the largest integer by file name, else the
    // length of the longest claimed extension; none when it claims nothing.
    std::optional<std::int64_t> matchScore(const QString& fileName) const;
};

// An identifier's words, split at "-", "_" and " " (empty pieces dropped).
QStringList identifierWords(const QString& identifier);
// The words with their first characters upper-cased, joined by one space ("my-lang_v2" → "My Lang
// V2"); the identifier itself when it has no words.
QString humanizedIdentifier(const QString& identifier);

} // namespace tavlon
