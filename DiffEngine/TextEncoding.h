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

// The length (2 to 4) of the well-formed multi-byte sequence at the start of `bytes`, of which
// `available` bytes may be read, or 0 when it is ill-formed or cut off.
inline std::size_t wellFormedSequenceLength(const unsigned char* bytes, std::size_t available)
{
    const unsigned char lead = bytes[0];
    const auto isContinuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return available >= 2 && isContinuation(bytes[1]) ? 2 : 0;
    if (lead < 0xF0) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        return available >= 3 && bytes[1] >= low && bytes[1] <= high && isContinuation(bytes[2]) ? 3 : 0;
    }
    if (lead < 0xF5) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80; // no overlong forms
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        return available >= 4 && bytes[1] >= low && bytes[1] <= high && isContinuation(bytes[2])
                && isContinuation(bytes[3])
            ? 4
            : 0;
    }
    return 0;
}

// Whether bytes handed over in pieces are well-formed UTF-8 as a whole, as `isWellFormedUTF8` of
// all of them together would tell; holds no more than the few bytes of a sequence a piece cut.
class WellFormedUTF8Check {
public:
    // Takes the next piece. False once the bytes so far can start no well-formed UTF-8.
    bool add(std::string_view bytes);
    // Whether all the bytes added are well-formed: none ill-formed, no sequence cut off at the end.
    bool isWellFormed() const { return !failed_ && pendingCount_ == 0; }

private:
    unsigned char pending_[4] = {};
    std::size_t pendingCount_ = 0;
    bool failed_ = false;
};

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
