#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <optional>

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

} // namespace tavlon
