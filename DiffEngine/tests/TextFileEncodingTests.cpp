#include <gtest/gtest.h>

#include "TextFile.h"
#include "TextFileTestSupport.h"

using namespace tavlon;
using tavlon::testing::bytes;
using tavlon::testing::generousLimit;
using tavlon::testing::readLines;
using tavlon::testing::utf16;

namespace {

TextFile decoded(const std::string& data)
{
    auto file = TextFile::fromBytes(std::string_view(data), generousLimit);
    EXPECT_TRUE(file.has_value());
    return file ? std::move(*file) : TextFile {};
}

std::string encodedOrFail(const TextFile& file, const std::vector<std::string>& lines)
{
    auto out = file.encode(lines);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().description());
    return out ? *out : std::string {};
}

} // namespace

TEST(TextFileEncoding, UnchangedLinesComeBackByteForByte)
{
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        { "UTF-8 with mark",
            "\xEF\xBB\xBF"
            "caf\xC3\xA9\nline\n" },
        { "UTF-16 LE with mark", "\xFF\xFE" + utf16(u"caf\u00E9\r\n\U0001F600 x\r\n", false) },
        { "UTF-16 BE with mark", "\xFE\xFF" + utf16(u"caf\u00E9\r\n\U0001F600 x", true) },
        { "UTF-16 LE without mark", utf16(u"gr\u00FC\u00DFe\nzwei\n", false) },
        { "CR LF", "one\r\ntwo\r\n" },
        { "CR", "one\rtwo\r" },
        { "mixed endings", "a\nb\r\nc\rd\n\n\r\n" },
        { "no final line break", "a\r\nb\nlast" },
        { "empty lines only", "\n\n\r\n" },
        { "Latin-1", bytes({ 0x63, 0x61, 0x66, 0xE9, 0x0D, 0x0A, 0xFF, 0x80 }) },
        { "ill-formed after UTF-8 mark", bytes({ 0xEF, 0xBB, 0xBF, 0x61, 0xFF, 0x0A, 0xC3, 0x0A, 0xE2, 0x82 }) },
        { "lone surrogates", bytes({ 0xFF, 0xFE, 0x00, 0xD8, 0x0A, 0x00, 0x41, 0x00, 0x00, 0xDC }) },
        { "odd last byte", bytes({ 0xFE, 0xFF, 0x00, 0x41, 0x00, 0x0A, 0x42 }) },
        { "empty", "" },
        { "UTF-8 mark alone", "\xEF\xBB\xBF" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TextFile file = decoded(testCase.input);
        EXPECT_EQ(encodedOrFail(file, readLines(file)), testCase.input);
        EXPECT_EQ(file.encoded(), testCase.input);
    }
}

TEST(TextFileEncoding, WritesTextInTheFilesEncodingAndLineBreaks)
{
    // In a UTF-16 LE file with a byte-order mark whose lines end with CR LF, a new line A is
    // written as its code units followed by the CR LF code units.
    const TextFile utf16File = decoded("\xFF\xFE" + utf16(u"x\r\n", false));
    EXPECT_EQ(encodedOrFail(utf16File, { "A" }), bytes({ 0xFF, 0xFE, 0x41, 0x00, 0x0D, 0x00, 0x0A, 0x00 }));

    const TextFile utf16BEFile = decoded("\xFE\xFF" + utf16(u"x\r", true));
    EXPECT_EQ(
        encodedOrFail(utf16BEFile, { "\xF0\x9F\x98\x80" }), bytes({ 0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x0D }));

    const TextFile latin1File = decoded(bytes({ 0xE9, 0x0A }));
    EXPECT_EQ(encodedOrFail(latin1File, { "caf\xC3\xA9" }), bytes({ 0x63, 0x61, 0x66, 0xE9, 0x0A }));

    // No edited lines: the byte-order mark alone, or nothing.
    EXPECT_EQ(encodedOrFail(decoded("\xEF\xBB\xBF"
                                    "a\n"),
                  {}),
        "\xEF\xBB\xBF");
    EXPECT_EQ(encodedOrFail(decoded("\xFF\xFE" + utf16(u"a", false)), {}), "\xFF\xFE");
    EXPECT_EQ(encodedOrFail(decoded("a\n"), {}), "");
}

TEST(TextFileEncoding, ChoosesLineBreaksForEditedText)
{
    std::string tenLfOneCrlf;
    for (int index = 0; index < 11; ++index)
        tenLfOneCrlf += "line" + std::to_string(index) + (index == 8 ? "\r\n" : "\n");

    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> edited;
        std::string expected;
    } cases[] = {
        { "an edited middle line gets the dominant ending", tenLfOneCrlf,
            { "line0", "line1", "line2", "line3", "line4", "EDITED", "line6", "line7", "line8", "line9", "line10" },
            "line0\nline1\nline2\nline3\nline4\nEDITED\nline6\nline7\nline8\r\nline9\nline10\n" },
        { "a tie between CR LF and LF goes to LF", "a\r\nb\r\nc\nd\n", { "a", "b", "new", "c", "d" },
            "a\r\nb\r\nnew\nc\nd\n" },
        { "CR LF wins by count", "a\r\nb\r\nc\r\nd\ne\n", { "x", "y" }, "x\r\ny\r\n" },
        { "CR wins by count", "a\rb\rc\n", { "x" }, "x\r" },
        { "a line appended after a last line without break", "a\r\nb", { "a", "b", "c" }, "a\r\nb\r\nc" },
        { "the last line deleted", "a\nb\nc", { "a", "b" }, "a\nb" },
        { "an empty old text", "", { "a" }, "a\n" },
        { "a file without line breaks", "only", { "only", "more" }, "only\nmore" },
        { "the top and bottom keep their own endings", "a\rb\r\nc\nd\r\ne\n", { "a", "X", "Y", "d", "e" },
            "a\rX\nY\nd\r\ne\n" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TextFile file = decoded(testCase.input);
        EXPECT_EQ(encodedOrFail(file, testCase.edited), testCase.expected);
        EXPECT_EQ(file.lineEndingsForEdit(testCase.edited).size(), testCase.edited.size());
    }
}

// A line ending in a lone CR right before an empty line ending in LF would read back as one line
// ending in CR LF, and a line would be lost. A file never has them so, but an edit can bring them
// together: the edited line of the two takes another ending, and what is written reads back as
// exactly the edited lines, in every encoding.
TEST(TextFileEncoding, NeverWritesALoneCrRightBeforeTheLineFeedOfAnEmptyLine)
{
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> edited;
        std::string expected;
    } cases[] = {
        // The edited line takes the dominant CR; the empty line below keeps its LF.
        { "an edited line before a kept empty line", "q\r\r\n\n\rz", { "q", "x", "", "", "z" }, "q\rx\r\n\n\rz" },
        // The kept line ends in CR; the inserted empty line takes the dominant LF.
        { "an empty line inserted after a kept line", "a\rb\nc\nd\n", { "a", "", "b", "c", "d" }, "a\r\rb\nc\nd\n" },
        { "empty lines inserted after a kept line", "a\rb\nc\nd\n", { "a", "", "", "b", "c", "d" },
            "a\r\r\rb\nc\nd\n" },
        // Both kept: the lines between them deleted.
        { "the lines between deleted", "a\rb\nc\nd\n\n", { "a", "" }, "a\r\n\n" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TextFile file = decoded(testCase.input);
        EXPECT_EQ(encodedOrFail(file, testCase.edited), testCase.expected);
        for (const auto& [form, encoding] : { std::pair { "", TextEncoding::utf8 },
                 std::pair { "\xFF\xFE", TextEncoding::utf16LE }, std::pair { "\xE9", TextEncoding::latin1 } }) {
            // The same text behind a UTF-16 mark, or as Latin-1 after an accented first line.
            std::string input = testCase.input;
            std::vector<std::string> edited = testCase.edited;
            if (encoding == TextEncoding::utf16LE) {
                input = form + tavlon::testing::utf16(std::u16string(input.begin(), input.end()), false);
            } else if (encoding == TextEncoding::latin1) {
                input = std::string(form) + "\n" + input;
                edited.insert(edited.begin(), "\xC3\xA9");
            }
            const TextFile other = decoded(input);
            ASSERT_EQ(other.encoding, encoding);
            const auto written = other.encode(edited);
            ASSERT_TRUE(written.has_value());
            const auto reread = TextFile::fromData(*written, tavlon::testing::generousLimit, other.form());
            ASSERT_TRUE(reread.has_value());
            EXPECT_EQ(tavlon::testing::readLines(*reread), edited) << static_cast<int>(encoding);
        }
    }
}

TEST(TextFileEncoding, MatchesLinesByCanonicalEquivalenceButWritesWhatWasGiven)
{
    // Old line "é" precomposed with its own CR LF in an LF file; the editor hands back "e" with a
    // combining accent. The line counts as unchanged (keeps CR LF), but its bytes are the new ones.
    const TextFile file = decoded("caf\xC3\xA9\r\nx\ny\n");
    EXPECT_EQ(file.dominantEnding(), LineEnding::lf);
    const std::vector<std::string> edited { "cafe\xCC\x81", "changed", "y" };
    EXPECT_EQ(file.lineEndingsForEdit(edited),
        (std::vector<LineEnding> { LineEnding::crlf, LineEnding::lf, LineEnding::lf }));
    EXPECT_EQ(encodedOrFail(file, edited), "cafe\xCC\x81\r\nchanged\ny\n");
    // A compatibility-only likeness (the "fi" ligature) is a change.
    EXPECT_EQ(decoded("fi\r\nx\n").lineEndingsForEdit(std::vector<std::string> { "\xEF\xAC\x81" }),
        (std::vector<LineEnding> { LineEnding::lf }));
}

TEST(TextFileEncoding, RefusesCharactersLatin1CannotHoldInsteadOfWritingQuestionMarks)
{
    const TextFile file = decoded(bytes({ 0x63, 0x61, 0x66, 0xE9, 0x0A, 0x78, 0x0A }));
    ASSERT_EQ(file.encoding, TextEncoding::latin1);

    const auto refused = file.encode(
        std::vector<std::string> { "caf\xC3\xA9\xE2\x82\xAC", "x", "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC" });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().encoding, TextEncoding::latin1);
    // Each character once, in order of first appearance, with the first line that holds one.
    EXPECT_EQ(refused.error().characters, (std::vector<char32_t> { 0x20AC, 0x201C, 0x201D }));
    EXPECT_EQ(refused.error().firstLine, 0);
    EXPECT_NE(refused.error().description().find("can\u2019t be saved as Latin-1"), std::string::npos);
    EXPECT_NE(refused.error().description().find("U+20AC"), std::string::npos);

    // The caller may offer UTF-8 instead: the same text then saves, unchanged lines included.
    TextFile asUTF8 = file;
    asUTF8.encoding = TextEncoding::utf8;
    EXPECT_EQ(encodedOrFail(asUTF8, { "caf\xC3\xA9\xE2\x82\xAC", "x" }), "caf\xC3\xA9\xE2\x82\xAC\nx\n");

    // Everything up to U+00FF is still written as its one byte.
    EXPECT_EQ(encodedOrFail(file, { "\xC3\xBF\xC2\xA0" }), bytes({ 0xFF, 0xA0, 0x0A }));
}

TEST(TextFileEncoding, NeverRewritesIllFormedLinesTheUserDidNotEdit)
{
    // After a UTF-8 mark: ill-formed lines at the top, between two edits and at the bottom.
    const std::string input = bytes({ 0xEF, 0xBB, 0xBF, 0x61, 0xFF, 0x0A, // a<FF>
        0x62, 0x0A, // b
        0x63, 0xC0, 0xAF, 0x0A, // c<C0 AF>
        0x64, 0x0A, // d
        0x65, 0xFE, 0x0A }); // e<FE>
    const TextFile file = decoded(input);
    std::vector<std::string> lines = readLines(file);
    lines[1] = "B";
    lines[3] = "D";
    EXPECT_EQ(encodedOrFail(file, lines),
        bytes(
            { 0xEF, 0xBB, 0xBF, 0x61, 0xFF, 0x0A, 0x42, 0x0A, 0x63, 0xC0, 0xAF, 0x0A, 0x44, 0x0A, 0x65, 0xFE, 0x0A }));

    // A line the user did change is written as the text it now holds.
    lines[2] = "c\xEF\xBF\xBD!";
    EXPECT_EQ(encodedOrFail(file, lines).substr(8, 6), "c\xEF\xBF\xBD!\n");

    // UTF-16: a lone surrogate between two edits and an odd last byte survive.
    const std::string utf16Input
        = "\xFF\xFE" + utf16(u"one\n", false) + bytes({ 0x00, 0xD8, 0x0A, 0x00 }) + utf16(u"three\nfour", false) + "!";
    const TextFile utf16File = decoded(utf16Input);
    std::vector<std::string> utf16Lines = readLines(utf16File);
    utf16Lines[0] = "ONE";
    utf16Lines[2] = "THREE";
    EXPECT_EQ(encodedOrFail(utf16File, utf16Lines),
        "\xFF\xFE" + utf16(u"ONE\n", false) + bytes({ 0x00, 0xD8, 0x0A, 0x00 }) + utf16(u"THREE\nfour", false) + "!");
    // Once the end of the text changes, the stray byte has nothing to belong to.
    utf16Lines[3] = "FOUR";
    EXPECT_EQ(encodedOrFail(utf16File, utf16Lines).back(), '\0');
}
