#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavlon {

// The encoding a text file was found to use; it is written back in the same one.
enum class TextEncoding { utf8, utf16LE, utf16BE, latin1 };

// A short, user-readable name of an encoding ("UTF-8", "UTF-16 LE", "UTF-16 BE", "Latin-1").
std::string_view textEncodingName(TextEncoding encoding);

// The edited text holds characters that the file's encoding cannot store. Nothing was written:
// the caller refuses the save or offers another encoding.
struct TextEncodeError {
    TextEncoding encoding = TextEncoding::latin1;
    // Every character that cannot be stored, once each, in order of first appearance.
    std::vector<char32_t> characters;
    // Zero-based index of the first edited line that holds one of them.
    std::int64_t firstLine = 0;

    std::string description() const;
    std::string recoverySuggestion() const;
    bool operator==(const TextEncodeError&) const = default;
};

// --- UTF-8 helpers shared by decoding and encoding ---

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no stray continuation bytes, no sequence cut off at the end.
bool isWellFormedUTF8(std::string_view text);

// Reads the character at `position` and moves `position` past it. An ill-formed sequence yields
// U+FFFD and is skipped by its maximal well-formed prefix (at least one byte), so every byte of
// the input is consumed exactly once.
char32_t readUTF8Scalar(std::string_view text, std::size_t& position);

// Appends the UTF-8 form of a Unicode scalar value.
void appendUTF8(std::string& out, char32_t scalar);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

inline constexpr char32_t replacementCharacter = 0xFFFD;

} // namespace tavlon
