/*
 * Checks, reads, writes and repairs UTF-8, and words the message for characters an encoding cannot
 * hold. Whole texts are checked by skipping ASCII and measuring each longer sequence; the
 * piecewise check keeps a sequence cut at the end of one piece and joins it with the next before
 * using that same check on the rest. Repair copies well-formed text as it is and otherwise reads
 * character by character and writes each one back, with U+FFFD standing for what could not be
 * read.
 */
#include "TextEncoding.h"

#include <algorithm>
#include <cstring>

namespace tavlon {

std::string_view textEncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::utf8:
        return "UTF-8";
    case TextEncoding::utf16LE:
        return "UTF-16 LE";
    case TextEncoding::utf16BE:
        return "UTF-16 BE";
    case TextEncoding::latin1:
        return "Latin-1";
    }
    return "UTF-8";
}

namespace {

// "U+20AC" for a code point.
std::string codePointLabel(char32_t scalar)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Digits come lowest first, hence the insertion at the front. The size test pads to four
    // digits: 0xA gives "000A", zero gives "0000", and 0x1F600 keeps its five.
    for (char32_t value = scalar; value != 0 || hex.size() < 4; value >>= 4)
        hex.insert(hex.begin(), digits[value & 0xF]);
    return "U+" + hex;
}

// Characters that would show as nothing or break the message are named only by their code point.
bool isPrintable(char32_t scalar)
{
    // Surrogates and values above U+10FFFF have no well-formed UTF-8 form, so they must not reach
    // `appendUTF8`, which does not refuse them.
    return scalar >= 0x20 && !(scalar >= 0x7F && scalar < 0xA0) && scalar != replacementCharacter
        && !(scalar >= 0xD800 && scalar < 0xE000) && scalar <= 0x10FFFF;
}

} // namespace

std::string TextEncodeError::description() const
{
    constexpr std::size_t shown = 8;
    std::string list;
    for (std::size_t index = 0; index < characters.size() && index < shown; ++index) {
        if (index > 0)
            list += ", ";
        if (isPrintable(characters[index])) {
            list += "\u201C";
            appendUTF8(list, characters[index]);
            list += "\u201D (" + codePointLabel(characters[index]) + ")";
        } else {
            list += codePointLabel(characters[index]);
        }
    }
    // Eleven characters list eight and end with "and 3 more".
    if (characters.size() > shown)
        list += " and " + std::to_string(characters.size() - shown) + " more";
    const std::string name(textEncodingName(encoding));
    return "The text can\u2019t be saved as " + name + " because it contains characters that " + name
        + " can\u2019t hold: " + list + " (first on line " + std::to_string(firstLine + 1) + ").";
}

std::string TextEncodeError::recoverySuggestion() const
{
    return "Remove these characters, or save the file as UTF-8.";
}

bool isWellFormedUTF8(std::string_view text)
{
    const std::size_t size = text.size();
    std::size_t position = 0;
    while (position < size) {
        // Skip ASCII eight bytes at a time.
        while (position + 8 <= size) {
            // Copied because the position need not be aligned for a 64-bit read. The mask tests
            // the top bit of all eight bytes at once, so byte order does not matter.
            std::uint64_t word;
            std::memcpy(&word, text.data() + position, 8);
            if (word & 0x8080808080808080ULL)
                break;
            position += 8;
        }
        // The skipping may have used up the text, and the next line reads a byte.
        if (position >= size)
            break;
        // ASCII must be handled here, since `wellFormedSequenceLength` returns 0 for it. These are
        // bytes in front of a non-ASCII one in the same word, or the last few of the text.
        if (static_cast<unsigned char>(text[position]) < 0x80) {
            ++position;
            continue;
        }
        const std::size_t length
            = wellFormedSequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + position, size - position);
        if (length == 0)
            return false;
        position += length;
    }
    return true;
}

namespace {

// How many bytes the sequence that `lead` starts takes, or 0 when no well-formed one starts so.
std::size_t sequenceLengthOf(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms.
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF5 ? 4 : 0;
}

} // namespace

bool WellFormedUTF8Check::add(std::string_view bytes)
{
    // Failure is final: later pieces cannot mend it.
    if (failed_)
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t position = 0;
    // First the sequence the last piece left unfinished.
    if (pendingCount_ > 0) {
        // The kept lead takes at least two bytes, because only unfinished sequences are kept. A
        // piece too short to complete it just adds its bytes and leaves the verdict to a later
        // call.
        const std::size_t length = sequenceLengthOf(pending_[0]);
        while (pendingCount_ < length && position < bytes.size())
            pending_[pendingCount_++] = data[position++];
        if (pendingCount_ < length)
            return true;
        failed_ = wellFormedSequenceLength(pending_, pendingCount_) != length;
        // Cleared before the end of this piece is examined, which may fill the buffer again.
        pendingCount_ = 0;
        if (failed_)
            return false;
    }
    // A sequence cut at the end of this piece waits for the next: its lead is among the last three
    // bytes, and the bytes after it are fewer than it takes.
    std::size_t end = bytes.size();
    // For a piece ending in E2 82, 82 is passed over and E2 needs three bytes but has two, so both
    // are kept. The second bound leaves out bytes already used to finish the earlier sequence.
    for (std::size_t back = 1; back <= 3 && back <= end - position; ++back) {
        const unsigned char byte = data[end - back];
        if ((byte & 0xC0) == 0x80)
            continue;
        // An impossible lead has length 0 and is not kept, so the check below rejects it.
        if (sequenceLengthOf(byte) > back) {
            std::copy(data + end - back, data + end, pending_);
            pendingCount_ = back;
            end -= back;
        }
        break;
    }
    failed_ = !isWellFormedUTF8(bytes.substr(position, end - position));
    return !failed_;
}

// `position` must be inside the text on entry. E2 82 AC starts with 2 from the lead, becomes 0x82
// with the second byte and 0x20AC with the third.
char32_t readUTF8Scalar(std::string_view text, std::size_t& position)
{
    const auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byteAt(position);
    ++position;
    if (lead < 0x80)
        return lead;

    int continuationCount;
    char32_t scalar;
    // The range for the next continuation byte. Some leads narrow it for the first one only, so
    // the loop widens it again after that byte.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuationCount = 1;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuationCount = 2;
        scalar = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuationCount = 3;
        scalar = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // no overlong forms
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return replacementCharacter; // stray continuation byte, C0, C1 or F5 to FF
    }

    for (int index = 0; index < continuationCount; ++index) {
        if (position >= text.size())
            return replacementCharacter;
        const unsigned char next = byteAt(position);
        if (next < low || next > high)
            return replacementCharacter; // the offending byte starts the next read
        low = 0x80;
        high = 0xBF;
        scalar = (scalar << 6) | (next & 0x3F);
        ++position;
    }
    return scalar;
}

// The lead byte carries the length mark and the highest bits, and each further byte carries six
// more: U+20AC becomes E2 82 AC. The caller must pass a scalar value, as nothing is checked here.
void appendUTF8(std::string& out, char32_t scalar)
{
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

std::string repairedUTF8(std::string_view text)
{
    if (isWellFormedUTF8(text))
        return std::string(text);
    std::string out;
    // Only a starting size: U+FFFD takes three bytes and may replace a single one, so the string
    // can still grow. The three bytes 61 FF 62 become five.
    out.reserve(text.size() + 8);
    std::size_t position = 0;
    while (position < text.size())
        appendUTF8(out, readUTF8Scalar(text, position));
    return out;
}

} // namespace tavlon
