#pragma once

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tavlon {

// What a run of text is, for colouring. The raw values are fixed: tables indexed by a class
// (theme colours, cached tokens) rely on them.
enum class TokenClass : std::uint8_t {
    plain = 0,
    keyword = 1, // keywords, constants, at-words
    string = 2,
    number = 3, // numeric literals and hash words
    comment = 4,
    type = 5,
    function = 6, // names of called functions
    property = 7, // prefixed variables, object keys
    tag = 8, // markup tag names
    attribute = 9, // markup attribute names
    link = 10,
    heading = 11,
    punctuationQuiet = 12, // brackets, braces, separators drawn subdued
};

inline constexpr int tokenClassCount = 13;

inline constexpr std::array<TokenClass, tokenClassCount> allTokenClasses {
    TokenClass::plain,
    TokenClass::keyword,
    TokenClass::string,
    TokenClass::number,
    TokenClass::comment,
    TokenClass::type,
    TokenClass::function,
    TokenClass::property,
    TokenClass::tag,
    TokenClass::attribute,
    TokenClass::link,
    TokenClass::heading,
    TokenClass::punctuationQuiet,
};

// The class with that raw value; none above 12.
constexpr std::optional<TokenClass> tokenClassFromRaw(std::uint8_t raw)
{
    if (raw >= tokenClassCount)
        return std::nullopt;
    return static_cast<TokenClass>(raw);
}

constexpr int rawValue(TokenClass kind)
{
    return static_cast<int>(kind);
}

// The case name, as theme tables and logs write it ("punctuationQuiet").
QString tokenClassName(TokenClass kind);

} // namespace tavlon
