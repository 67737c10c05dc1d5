#pragma once

#include <QtCore/QString>

namespace tavlon {

// The language whose highlighter colours a text: a built-in language or a user definition. Two
// languages are the same language when their identifiers are equal, whatever else they carry.
struct SyntaxLanguage {
    enum class Kind { builtIn, custom };

    Kind kind = Kind::builtIn;
    // A built-in language's fixed identifier, or the identifier written in a user definition.
    QString identifier;

    friend bool operator==(const SyntaxLanguage& a, const SyntaxLanguage& b) { return a.identifier == b.identifier; }
};

} // namespace tavlon
