/*
 * Checks the path from raw bytes to a decoded file: the size limit, the choice of encoding, the
 * conversion to UTF-8 and the split into line records. The larger tests walk tables of inputs with
 * expected results, and hold each answer against a second route to it: the same text in another
 * encoding, the first bytes against the whole content, or one check against the same check done in
 * pieces. The remaining tests pin what is kept of damaged input, the two ways to hand over a
 * buffer, and how errors compare. No test leaves state for another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <utility>

#include "TextFile.h"
#include "TextFileTestSupport.h"

using namespace tavlon;
using tavlon::testing::bytes;
using tavlon::testing::expectConsistentLines;
using tavlon::testing::generousLimit;
using tavlon::testing::Lines;
using tavlon::testing::linesOf;
using tavlon::testing::utf16;

namespace {

// For input that has to decode. A refusal is recorded as a failure with the error's description,
// but the test goes on with an empty file, so later checks on that file may fail as a consequence.
TextFile decoded(const std::string& data)
{
    auto file = TextFile::fromBytes(std::string_view(data), generousLimit);
    EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().description());
    return file ? std::move(*file) : TextFile {};
}

} // namespace

TEST(TextFileDecoding, ALineRecordKeepsItsOffsetsAndLineBreakAsMade)
{
    // Every line break with the smallest and the largest offsets a record holds.
    const std::pair<std::int64_t, std::int64_t> spans[]
        = { { 0, 0 }, { 0, LineRecord::maxOffset }, { LineRecord::maxOffset, LineRecord::maxOffset }, { 7, 9 } };
    // Four line breaks times four spans give 16 records. The spans with equal start and end cover
    // an empty line at both extremes of the offset range.
    for (const LineEnding ending : { LineEnding::lf, LineEnding::crlf, LineEnding::cr, LineEnding::none })
        for (const auto& [start, end] : spans) {
            const LineRecord record = LineRecord::spanning(start, end, ending);
            EXPECT_EQ(record.ending(), ending);
            EXPECT_EQ(record.content().lowerBound, start);
            EXPECT_EQ(record.content().upperBound, end);
        }
    // A default record equals an empty line at offset 0 without a break; the next check shows that
    // the break takes part in equality even where both offsets agree.
    EXPECT_EQ(LineRecord(), LineRecord::spanning(0, 0, LineEnding::none));
    EXPECT_NE(LineRecord::spanning(0, 1, LineEnding::lf), LineRecord::spanning(0, 1, LineEnding::crlf));
}

TEST(TextFileDecoding, SplitsLinesOnLfCrLfAndLoneCr)
{
    // With 21 letters the CRLF sits at offsets 21 and 22, the second line starts at 23, and the
    // lone CR sits at 44.
    const std::string longLine(21, 'x'); // breaks that do not fall on an eight-byte boundary
    // A CR pairs only with an LF directly after it, so "\r\r\n\n\r" gives CR, CRLF, LF and CR:
    // four empty lines. A break at the very end opens no further line, and empty input has no
    // lines at all.
    const struct {
        std::string input;
        Lines expected;
    } cases[] = {
        { bytes({ 0x61, 0x0D, 0x0A, 0x62 }), { { "a", LineEnding::crlf }, { "b", LineEnding::none } } },
        { bytes({ 0x0A, 0x0A }), { { "", LineEnding::lf }, { "", LineEnding::lf } } },
        { bytes({ 0x61, 0x0D, 0x0D, 0x0A }), { { "a", LineEnding::cr }, { "", LineEnding::crlf } } },
        { bytes({ 0x61, 0x0A }), { { "a", LineEnding::lf } } },
        { "a\r", { { "a", LineEnding::cr } } },
        { "\r\r\n\n\r",
            { { "", LineEnding::cr }, { "", LineEnding::crlf }, { "", LineEnding::lf }, { "", LineEnding::cr } } },
        { "", {} },
        { longLine + "\r\n" + longLine + "\r" + longLine,
            { { longLine, LineEnding::crlf }, { longLine, LineEnding::cr }, { longLine, LineEnding::none } } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.input);
        // Every decoder splits the same way: UTF-8, UTF-16 of both orders, Latin-1.
        const TextFile utf8 = decoded(testCase.input);
        EXPECT_EQ(linesOf(utf8), testCase.expected);
        expectConsistentLines(utf8);
        // The inputs are plain ASCII without a mark, so decoding leaves the bytes as they are and
        // splitting the raw input must give the very same offsets.
        EXPECT_EQ(TextFile::splitLines(testCase.input), utf8.lines);

        // Copying char by char is enough here because each byte of these ASCII inputs is one
        // UTF-16 unit.
        const std::u16string units(testCase.input.begin(), testCase.input.end());
        EXPECT_EQ(linesOf(decoded("\xFF\xFE" + utf16(units, false))), testCase.expected);
        EXPECT_EQ(linesOf(decoded("\xFE\xFF" + utf16(units, true))), testCase.expected);

        // The leading E9 opens a three-byte UTF-8 sequence that the ASCII after it cannot
        // continue, so the input is ill-formed and is read as Latin-1. The first line then gains
        // the letter, which takes two bytes in UTF-8.
        Lines latin1Expected = testCase.expected;
        // For empty input the added byte is itself a line without a break. The entry must exist
        // before `front()` is used below.
        if (latin1Expected.empty())
            latin1Expected.emplace_back("", LineEnding::none);
        latin1Expected.front().first.insert(0, "\xC3\xA9");
        const TextFile latin1 = decoded("\xE9" + testCase.input);
        EXPECT_EQ(latin1.encoding, TextEncoding::latin1);
        EXPECT_EQ(linesOf(latin1), latin1Expected);
    }
}

TEST(TextFileDecoding, EnforcesTheSizeLimitBeforeAnythingElse)
{
    // Ten bytes: the limit is inclusive, so 10 passes and 9 fails. The error carries the actual
    // size first, then the limit, and both entry points agree.
    const std::string text = "abcdefghij";
    EXPECT_TRUE(TextFile::fromBytes(std::string_view(text), 10).has_value());
    EXPECT_EQ(TextFile::fromBytes(std::string_view(text), 9).error(), DiffError::inputTooLarge(10, 9));
    EXPECT_TRUE(TextFile::fromData(text, 10).has_value());
    EXPECT_EQ(TextFile::fromData(text, 9).error(), DiffError::inputTooLarge(10, 9));
    // Binary content above the limit is reported as too large.
    EXPECT_EQ(
        TextFile::fromBytes(std::string_view(std::string(20, '\0')), 19).error(), DiffError::inputTooLarge(20, 19));
}

TEST(TextFileDecoding, DetectsEncodingAndBinaryContent)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The position counts from the start of the text, not of the mark. Behind the three-byte mark,
    // a zero at 8191 is byte 8194 of the input and still makes it binary, while one at 8192 does
    // not.
    const auto withZeroAt = [](std::size_t size, std::size_t zero) {
        std::string text(size, 'a');
        text[zero] = '\0';
        return text;
    };
    // As UTF-16 this text is only ASCII bytes and zeros, which is well-formed UTF-8 and so counts
    // as binary. The accented text has units such as U+00FC, whose byte FC cannot occur in UTF-8,
    // and that opens the way to UTF-16 without a mark.
    const std::u16string asciiText = u"plain ascii text\nsecond line\n";
    const std::u16string accentedText = u"gr\u00FC\u00DFe aus K\u00F6ln\n";

    const struct {
        const char* name;
        std::string input;
        std::optional<TextEncoding> encoding; // nothing: binary
        bool hadBOM;
        // Expected content without the mark; not looked at in binary rows. Rows with a zero inside
        // give the length explicitly, as a plain literal would end at the zero.
        std::string utf8;
    } cases[] = {
        { "empty", "", TextEncoding::utf8, false, "" },
        { "UTF-8", "caf\xC3\xA9", TextEncoding::utf8, false, "caf\xC3\xA9" },
        { "UTF-8 with mark", bom + "x\n", TextEncoding::utf8, true, "x\n" },
        { "mark, zero at 100", bom + withZeroAt(9000, 100), std::nullopt, false, "" },
        { "mark, zero at 8191", bom + withZeroAt(9000, 8191), std::nullopt, false, "" },
        { "mark, zero at 8192", bom + withZeroAt(9000, 8192), TextEncoding::utf8, true, withZeroAt(9000, 8192) },
        { "mark, zero at 8500", bom + withZeroAt(9000, 8500), TextEncoding::utf8, true, withZeroAt(9000, 8500) },
        { "zero in UTF-8 at 8191", withZeroAt(9000, 8191), std::nullopt, false, "" },
        { "zero in UTF-8 at 8192", withZeroAt(9000, 8192), TextEncoding::utf8, false, withZeroAt(9000, 8192) },
        { "UTF-16 LE mark alone", "\xFF\xFE", TextEncoding::utf16LE, true, "" },
        { "UTF-16 BE mark alone", "\xFE\xFF", TextEncoding::utf16BE, true, "" },
        { "UTF-16 LE with U+0000", bytes({ 0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00 }), TextEncoding::utf16LE,
            true, std::string("A\0B", 3) },
        { "UTF-16 BE with U+0000", bytes({ 0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00 }), TextEncoding::utf16BE, true,
            std::string("A\0", 2) },
        { "UTF-16 surrogate pair", bytes({ 0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE }), TextEncoding::utf16LE, true,
            "\xF0\x9F\x98\x80" },
        { "UTF-16 odd byte ignored", bytes({ 0xFF, 0xFE, 0x41, 0x00, 0x42 }), TextEncoding::utf16LE, true, "A" },
        { "ASCII as UTF-16 LE without mark", utf16(asciiText, false), std::nullopt, false, "" },
        { "UTF-16 LE without mark", utf16(accentedText, false), TextEncoding::utf16LE, false,
            "gr\xC3\xBC\xC3\x9F"
            "e aus K\xC3\xB6ln\n" },
        { "UTF-16 BE without mark", utf16(accentedText, true), TextEncoding::utf16BE, false,
            "gr\xC3\xBC\xC3\x9F"
            "e aus K\xC3\xB6ln\n" },
        { "Latin-1", bytes({ 0x63, 0x61, 0x66, 0xE9 }), TextEncoding::latin1, false, "caf\xC3\xA9" },
        { "Latin-1 high bytes", bytes({ 0x80, 0xBF, 0xFF }), TextEncoding::latin1, false,
            bytes({ 0xC2, 0x80, 0xC2, 0xBF, 0xC3, 0xBF }) },
        { "ill-formed with zero, no guess", bytes({ 0xFF, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66 }), std::nullopt,
            false, "" },
        // ASCII as UTF-16 far past the first bytes: only the character near the end, ill-formed as
        // UTF-8, makes it text.
        { "UTF-16 LE without mark, accent at the end", utf16(std::u16string(20000, u'a') + u"\u00E9", false),
            TextEncoding::utf16LE, false, std::string(20000, 'a') + "\xC3\xA9" },
        { "ASCII as UTF-16 LE without mark, long", utf16(std::u16string(20000, u'a'), false), std::nullopt, false, "" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto file = TextFile::fromBytes(std::string_view(testCase.input), generousLimit);
        // The first bytes tell binary content as decoding the whole does; where they leave it to
        // the UTF-8 check of the whole, that check decides.
        const std::string_view head = std::string_view(testCase.input).substr(0, TextFile::contentKindBytes);
        switch (TextFile::contentKind(head)) {
        case TextFile::ContentKind::text:
            EXPECT_TRUE(testCase.encoding.has_value());
            break;
        case TextFile::ContentKind::binary:
            EXPECT_FALSE(testCase.encoding.has_value());
            break;
        case TextFile::ContentKind::binaryIfWellFormedUTF8:
            // In the two rows of 20000 letters, only the final E9 00 differs: it makes the whole
            // ill-formed as UTF-8, hence text, whereas without it the content is binary.
            EXPECT_EQ(!testCase.encoding.has_value(), TextFile::isValidUTF8(testCase.input));
            break;
        }
        if (!testCase.encoding) {
            // The fatal form leaves the whole test, later rows included, so `error()` is not asked
            // of a file that did decode.
            ASSERT_FALSE(file.has_value());
            EXPECT_EQ(file.error(), DiffError::binaryContent());
            continue;
        }
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->encoding, *testCase.encoding);
        EXPECT_EQ(file->hadBOM, testCase.hadBOM);
        EXPECT_EQ(file->bytes, testCase.utf8);
        expectConsistentLines(*file);
    }
}

TEST(TextFileDecoding, RecognisesWellFormedUTF8Exactly)
{
    const struct {
        std::string input;
        bool valid;
    } cases[] = {
        { "", true },
        { "plain ascii that is longer than one word", true },
        { "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBD", true },
        { "\xC0\x80", false }, // overlong NUL
        { "\xE0\x80\xAF", false }, // overlong three-byte form
        { "\xF0\x8F\xBF\xBF", false }, // overlong four-byte form
        { "\xED\xA0\x80", false }, // surrogate
        { "\xF4\x90\x80\x80", false }, // above U+10FFFF
        { "abc\x80", false }, // stray continuation byte
        { "abc\xE2\x82", false }, // cut off at the end
        { "\xF5\x80\x80\x80", false },
        { "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80", true },
        { "a\xE2\x82" "b", false }, // cut off before ASCII
        { "\xF0\x9F\x98", false }, // cut off at the end, four-byte form
        { "\xE2\x82\xAC\x80", false }, // a continuation byte too many
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.input);
        EXPECT_EQ(TextFile::isValidUTF8(testCase.input), testCase.valid);
        // Checked in pieces, cut at any one or two places, the answer is the same.
        const std::string_view input = testCase.input;
        // Both cuts may fall at 0, at the end or on the same place, so empty pieces are covered
        // too. Two bytes already give 6 combinations.
        for (std::size_t first = 0; first <= input.size(); ++first) {
            for (std::size_t second = first; second <= input.size(); ++second) {
                // A fresh check for each pair of cuts, since it carries an unfinished sequence
                // from one piece to the next. E2 82 AC cut at 1 and 2 arrives byte by byte and
                // must still pass.
                WellFormedUTF8Check check;
                check.add(input.substr(0, first));
                check.add(input.substr(first, second - first));
                check.add(input.substr(second));
                // Asked only after the last piece: a sequence still open at that point, as in
                // "abc" E2 82, counts as ill-formed.
                EXPECT_EQ(check.isWellFormed(), testCase.valid) << "cut at " << first << " and " << second;
            }
        }
        // Whatever is not UTF-8 and has no zero byte falls back to Latin-1.
        if (!testCase.input.empty()) {
            EXPECT_EQ(decoded(testCase.input).encoding, testCase.valid ? TextEncoding::utf8 : TextEncoding::latin1);
        }
    }
}

TEST(TextFileDecoding, KeepsIllFormedBytesAndRepairsOnlyLinesReadAsStrings)
{
    // The mark settles the encoding as UTF-8. Without it, the FF and the absence of zero bytes
    // would lead to Latin-1.
    const TextFile file = decoded(bytes({ 0xEF, 0xBB, 0xBF, 0x61, 0xFF, 0x62, 0x0A, 0xE2, 0x82, 0x41, 0xF0, 0x9F }));
    EXPECT_EQ(file.encoding, TextEncoding::utf8);
    EXPECT_EQ(file.bytes, bytes({ 0x61, 0xFF, 0x62, 0x0A, 0xE2, 0x82, 0x41, 0xF0, 0x9F }));
    ASSERT_EQ(file.lines.size(), 2u);
    // The stored bytes keep FF; only the string made for the line replaces it. In the second line
    // E2 82 becomes one replacement, not two, and so does F0 9F at the end.
    EXPECT_EQ(file.line(0),
        "a\xEF\xBF\xBD"
        "b");
    // One replacement per maximal ill-formed subpart.
    EXPECT_EQ(file.line(1),
        "\xEF\xBF\xBD"
        "A\xEF\xBF\xBD");
    // Two lines exist, so 2 is the first index past the end. An index out of range gives nothing
    // instead of failing.
    EXPECT_EQ(file.line(2), std::nullopt);
    EXPECT_EQ(file.line(-1), std::nullopt);
    EXPECT_TRUE(decoded("a\n").endsWithLineBreak());
    EXPECT_FALSE(decoded("a\nb").endsWithLineBreak());
    // Empty text has no lines, yet it counts as ending with a break.
    EXPECT_TRUE(decoded("").endsWithLineBreak());
}

TEST(TextFileDecoding, KeepsWhatUTF16CannotCarryIntoUTF8)
{
    // A lone high surrogate, a lone low surrogate, then an odd last byte.
    const TextFile file = decoded(bytes({ 0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00, 0x0A, 0x00, 0x00, 0xDC, 0x7A }));
    EXPECT_EQ(file.bytes,
        "\xEF\xBF\xBD"
        "A\n\xEF\xBF\xBD");
    // Offsets count bytes of the UTF-8 result, not of the input: the first replacement fills 0 to
    // 2, the A is at 3, the LF at 4, so the second surrogate is at 5.
    const std::vector<TextFile::LoneSurrogate> expected { { 0, 0xD800 }, { 5, 0xDC00 } };
    EXPECT_EQ(file.loneSurrogates, expected);
    // The byte left without a partner is kept here and adds nothing to `bytes`, not even a
    // replacement.
    EXPECT_EQ(file.oddTrailingByte, 0x7A);
    EXPECT_EQ(file.line(0),
        "\xEF\xBF\xBD"
        "A");
}

TEST(TextFileDecoding, TakesOverTheCallersBufferUnchanged)
{
    std::string data = "\xEF\xBB\xBF"
                       "first\r\nsecond";
    // `data` is not used after the move; the comparison below spells the input out again.
    const auto file = TextFile::fromData(std::move(data), generousLimit);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->bytes, "first\r\nsecond");
    EXPECT_EQ(*file,
        *TextFile::fromBytes(std::string_view("\xEF\xBB\xBF"
                                              "first\r\nsecond"),
            generousLimit));
    // E9 at the end is a cut-off UTF-8 sequence, so these four bytes are read as Latin-1 and
    // become five.
    const std::vector<std::uint8_t> raw { 0x63, 0x61, 0x66, 0xE9 };
    EXPECT_EQ(TextFile::fromBytes(std::span(raw), generousLimit)->bytes, "caf\xC3\xA9");
}

TEST(DiffErrorValue, ComparesCaseAndPayload)
{
    EXPECT_EQ(DiffError::inputTooLarge(10, 5), DiffError::inputTooLarge(10, 5));
    EXPECT_NE(DiffError::inputTooLarge(10, 5), DiffError::inputTooLarge(10, 6));
    EXPECT_NE(DiffError::inputTooLarge(10, 5), DiffError::binaryContent());
    EXPECT_EQ(DiffError::binaryContent(), DiffError::binaryContent());
    EXPECT_EQ(DiffError::inputTooLarge(10, 5).kind(), DiffError::Kind::inputTooLarge);
    // The payload is reached through a pointer that is null for any other kind of error, as the
    // next check shows, so the kind must be known before it is followed.
    EXPECT_EQ(DiffError::inputTooLarge(10, 5).asInputTooLarge()->limit, 5);
    EXPECT_EQ(DiffError::binaryContent().asInputTooLarge(), nullptr);
}
