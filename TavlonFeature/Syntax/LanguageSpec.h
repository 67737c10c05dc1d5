#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <unordered_set>
#include <vector>

namespace tavlon {

// A set of words that answers lookups by string view without building a string.
struct WordHash {
    using is_transparent = void;
    std::size_t operator()(QStringView word) const noexcept { return qHash(word); }
    std::size_t operator()(const QString& word) const noexcept { return qHash(QStringView(word)); }
};
struct WordEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};
using WordSet = std::unordered_set<QString, WordHash, WordEqual>;

// How the C-like grammar reads one language: word lists, comment markers, string delimiters and
// a handful of switches. Markers and delimiters are whole characters; empty ones are ignored.
struct LanguageSpec {
    struct BlockComment {
        QString open;
        QString close;
        // An opening marker inside the comment opens a nested one that needs its own close.
        bool nests = false;
    };
    struct StringDelim {
        // Opens and closes the string.
        QString delimiter;
        // Left open at the end of a line, the string continues on the next lines.
        bool multiline = false;
        // Inside the string, this character and the one after it are skipped.
        std::optional<QString> escape;
    };

    WordSet keywords;
    WordSet types;
    // Classed as keywords too: there is no class of its own for constants.
    WordSet constants;
    // Markers of comments that run to the end of the line, tried in order.
    QStringList lineComments;
    std::optional<BlockComment> blockComment;
    // Tried in order; the first that matches wins, so a triple quote stands before a single one.
    std::vector<StringDelim> strings;
    // A character that marks variables ("$"); the variable is a property.
    std::optional<QString> variablePrefix;
    // "@" and a word is a keyword (attributes, annotations, decorators, at-rules).
    bool atPrefix = false;
    // "#" and a word is a number (colour literals).
    bool hashHex = false;
    // Any other word that begins with an upper-case letter is a type.
    bool capitalizedType = false;
    // Any other word followed by "(" is a function.
    bool functionCalls = false;
    // Words are lower-cased before they are looked up.
    bool keywordsCaseInsensitive = false;

    // The starting point of a user definition that builds on no C-like language.
    static LanguageSpec empty();
};

} // namespace tavlon
