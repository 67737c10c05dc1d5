#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "Syntax/Grammar.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavlon {

// The languages highlighted without any user file, in their fixed declaration order. The raw
// value (identifier) of each is its case name.
enum class BuiltInLanguage : std::uint8_t {
    swift,
    javascript,
    typescript,
    json,
    html,
    css,
    scss,
    php,
    python,
    yaml,
    markdown,
    shell,
    svelte,
    vue,
    astro,
    twig,
    xml,
    go,
    rust,
    c,
    cpp,
    csharp,
    java,
    kotlin,
    scala,
    dart,
    ruby,
    lua,
    perl,
    r,
    sql,
    toml,
    ini,
    dockerfile,
    makefile,
    cmake,
    nginx,
    apache,
    graphql,
    protobuf,
    hcl,
    zig,
    elixir,
    erlang,
    haskell,
    clojure,
    objectivec,
};

inline constexpr int builtInLanguageCount = 47;

// What a built-in language is called and how it is highlighted, and which built-in language a
// file is: by its whole name, by its extension, then by the interpreter its "#!" line names.
// Pure functions over tables built once; safe on any thread.
namespace BuiltInLanguages {

// Every language in declaration order.
const std::array<BuiltInLanguage, builtInLanguageCount>& allCases();
// The identifier ("objectivec"), and the language of an identifier, compared exactly.
QString rawValue(BuiltInLanguage language);
std::optional<BuiltInLanguage> fromRawValue(QStringView identifier);
// The name shown to the user ("C++", "nginx", "Swift").
QString displayName(BuiltInLanguage language);
// The language's grammar, made once and shared.
GrammarPointer grammar(BuiltInLanguage language);
// The extensions (without dots) that name the language, in code-point order; none for the
// languages known by file name alone.
QStringList extensions(BuiltInLanguage language);
// The language of a path or file name, and of the file's first line when it has one.
std::optional<BuiltInLanguage> detect(const QString& path, const std::optional<QString>& firstLine);

// The last component of a path: the text after the last "/", trailing slashes ignored.
QString lastPathComponent(const QString& path);
// The text after the last "." of the last component; empty when there is none or the dot is the
// component's first character (".bashrc" has none).
QString pathExtension(const QString& path);
// The last component without its extension ("x.tar.gz" → "x.tar").
QString fileNameWithoutExtension(const QString& path);

} // namespace BuiltInLanguages

} // namespace tavlon
