#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TextFile.h"

namespace tavlon::testing {

// A byte string from byte values, e.g. bytes({ 0x61, 0x0D, 0x0A }).
inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

// UTF-16 code units as bytes of one byte order.
inline std::string utf16(std::u16string_view units, bool bigEndian)
{
    std::string out;
    for (char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? std::string { high, low } : std::string { low, high };
    }
    return out;
}

// Every line as its content bytes and its line break.
using Lines = std::vector<std::pair<std::string, LineEnding>>;
inline Lines linesOf(const TextFile& file)
{
    Lines lines;
    for (const auto& record : file.lines)
        lines.emplace_back(std::string(file.contentBytes(record)), record.ending());
    return lines;
}

// Every line as a string, the way an editor that changed nothing hands them back.
inline std::vector<std::string> readLines(const TextFile& file)
{
    std::vector<std::string> lines;
    for (std::int64_t index = 0; index < static_cast<std::int64_t>(file.lines.size()); ++index)
        lines.push_back(*file.line(index));
    return lines;
}

// The records cover the bytes exactly, each content free of line breaks and followed by the
// bytes of its ending; only a last line that does not end the text with a break has `none`.
inline void expectConsistentLines(const TextFile& file)
{
    std::int64_t position = 0;
    for (std::size_t index = 0; index < file.lines.size(); ++index) {
        const LineRecord& record = file.lines[index];
        ASSERT_EQ(record.content().lowerBound, position) << "line " << index;
        ASSERT_LE(record.content().upperBound, static_cast<std::int64_t>(file.bytes.size()));
        const std::string_view content = file.contentBytes(record);
        ASSERT_EQ(content.find_first_of("\r\n"), std::string_view::npos) << "line " << index;
        const std::string_view ending = lineEndingBytes(record.ending());
        ASSERT_EQ(
            std::string_view(file.bytes).substr(static_cast<std::size_t>(record.content().upperBound), ending.size()),
            ending);
        position = record.content().upperBound + static_cast<std::int64_t>(ending.size());
        if (record.ending() == LineEnding::none) {
            ASSERT_EQ(index + 1, file.lines.size());
            ASSERT_GT(record.content().count(), 0);
        }
    }
    ASSERT_EQ(position, static_cast<std::int64_t>(file.bytes.size()));
}

inline constexpr std::int64_t generousLimit = 1 << 20;

// Bytes in hexadecimal, for a failure's message: "61 0D 0A", the first `limit` of them.
inline std::string hexBytes(std::string_view input, std::size_t limit = std::string_view::npos)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < input.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        out += ' ';
    }
    if (input.size() > limit)
        out += "... (" + std::to_string(input.size()) + " bytes)";
    return out;
}

} // namespace tavlon::testing
