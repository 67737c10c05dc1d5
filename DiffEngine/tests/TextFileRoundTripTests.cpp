#include <gtest/gtest.h>

#include <map>
#include <random>

#include "TextFile.h"
#include "TextFileTestSupport.h"

using namespace tavlon;
using tavlon::testing::expectConsistentLines;
using tavlon::testing::generousLimit;
using tavlon::testing::readLines;

namespace {

// Random inputs of a few shapes, so that every decoder and its fast paths are reached: raw bytes,
// text-like bytes (line breaks, multi-byte and ill-formed sequences, an occasional mark or zero),
// and UTF-16 of both orders, with or without a mark, with unpaired surrogates and odd lengths.
class InputGenerator {
public:
    explicit InputGenerator(std::uint64_t randomStart)
        : m_random(randomStart)
    {
    }

    std::string next()
    {
        switch (pick(4)) {
        case 0:
            return randomBytes();
        case 1:
            return textLike();
        default:
            return utf16Like();
        }
    }

private:
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random); }

    std::string randomBytes()
    {
        std::string out(pick(40), '\0');
        for (char& byte : out)
            byte = static_cast<char>(pick(256));
        return out;
    }

    std::string textLike()
    {
        static const char* const pieces[] = { "a", "bcdefghij", " ", "\t", "\n", "\r", "\r\n", "\xC3\xA9",
            "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80", "\xEF\xBF\xBD" };
        std::string out;
        if (pick(3) == 0)
            out = "\xEF\xBB\xBF";
        for (std::size_t count = pick(24); count > 0; --count)
            out += pieces[pick(std::size(pieces))];
        if (pick(20) == 0)
            out.insert(pick(out.size() + 1), 1, '\0');
        return out;
    }

    std::string utf16Like()
    {
        static const char16_t units[] = { u'a', u'z', u' ', u'\n', u'\r', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF,
            0xDC00, 0x0000, 0xFFFD, 0x0100 };
        const bool bigEndian = pick(2) == 0;
        std::string out;
        const std::size_t mark = pick(3);
        if (mark == 1)
            out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (std::size_t count = pick(24); count > 0; --count) {
            const char16_t unit = units[pick(std::size(units))];
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            out += bigEndian ? std::string { high, low } : std::string { low, high };
        }
        if (pick(4) == 0)
            out.push_back(static_cast<char>(pick(256)));
        return out;
    }

    std::mt19937_64 m_random;
};

// Well-formed UTF-8 is exactly what survives reading every character and writing it again
// (an ill-formed sequence comes back as the bytes of U+FFFD).
bool referenceWellFormed(const std::string& input)
{
    std::string rewritten;
    std::size_t position = 0;
    while (position < input.size())
        appendUTF8(rewritten, readUTF8Scalar(input, position));
    return rewritten == input;
}

} // namespace

// Decoding never fails on anything but the two errors, its records are always consistent, and
// every input that decodes is written back exactly when no line was edited. This is stronger than
// strictly required (well-formed UTF-8, and UTF-16 with a mark): ill-formed text after a mark,
// unpaired surrogates, odd UTF-16 lengths and Latin-1 must round-trip too.
TEST(TextFileRoundTrip, EveryDecodedInputIsWrittenBackUnchanged)
{
    InputGenerator generator(20261213);
    std::map<std::pair<TextEncoding, bool>, int> decodedKinds;
    int binary = 0;
    for (int iteration = 0; iteration < 6000; ++iteration) {
        const std::string input = generator.next();
        SCOPED_TRACE(tavlon::testing::hexBytes(input));
        const auto file = TextFile::fromBytes(std::string_view(input), generousLimit);
        if (!file) {
            ASSERT_EQ(file.error(), DiffError::binaryContent());
            ++binary;
            continue;
        }
        ++decodedKinds[{ file->encoding, file->hadBOM }];
        if (!file->hadBOM) {
            ASSERT_EQ(file->encoding == TextEncoding::utf8, referenceWellFormed(input));
        }
        expectConsistentLines(*file);
        const auto written = file->encode(readLines(*file));
        ASSERT_TRUE(written.has_value());
        ASSERT_EQ(*written, input);
        ASSERT_EQ(file->encoded(), input);
    }
    // The generator reaches every decoder.
    for (const auto& kind : { std::pair { TextEncoding::utf8, false }, std::pair { TextEncoding::utf8, true },
             std::pair { TextEncoding::utf16LE, true }, std::pair { TextEncoding::utf16BE, true },
             std::pair { TextEncoding::utf16LE, false }, std::pair { TextEncoding::utf16BE, false },
             std::pair { TextEncoding::latin1, false } })
        EXPECT_GT(decodedKinds[kind], 50) << static_cast<int>(kind.first) << " " << kind.second;
    EXPECT_GT(binary, 50);
}
