// One generated sweep over byte strings that decoding must get right: every input is decoded by
// the engine and by a slow, plainly written reading of the rules, told text or binary by git
// (`git diff --no-index --numstat` prints "-" for binary), and written back with and without an
// edit. The generator's start is kept here, so a failure replays.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "GitSpawnSupport.h"
#include "TextFile.h"
#include "TextFileTestSupport.h"

using namespace tavlon;
namespace support = tavlon::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t generatorStart = 20261217;
constexpr int caseCount = 600;
// git reads no more than this many first bytes for a 0x00 byte.
constexpr std::size_t gitBinaryWindow = 8000;
constexpr std::size_t binaryWindow = 8192;

std::string hex(std::string_view input, std::size_t limit = 96)
{
    return support::hexBytes(input, limit);
}

// --- The rules, written out plainly ---

void putScalar(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Well-formed UTF-8 by the definition: the lead's bit pattern gives the length, every further
// byte is 10xxxxxx, and the value is the shortest form, no surrogate, at most U+10FFFF.
bool plainlyWellFormed(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t length;
        std::uint32_t cp;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        const std::uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (cp < shortest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

bool zeroIn(std::string_view s, std::size_t window)
{
    return s.substr(0, std::min(s.size(), window)).find('\0') != std::string_view::npos;
}

std::optional<TextEncoding> plainGuess(std::string_view s)
{
    if (s.size() < 2)
        return std::nullopt;
    const std::size_t w = std::min<std::size_t>(s.size(), 4096);
    std::size_t e = 0, o = 0;
    for (std::size_t i = 0; i + 1 < w; i += 2) {
        e += s[i] == '\0';
        o += s[i + 1] == '\0';
    }
    const std::size_t t = w / 8;
    if (o > t && 2 * e < o)
        return TextEncoding::utf16LE;
    if (e > t && 2 * o < e)
        return TextEncoding::utf16BE;
    return std::nullopt;
}

std::string plainUTF16(std::string_view s, bool bigEndian)
{
    std::vector<std::uint32_t> units;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const auto a = static_cast<unsigned char>(s[i]);
        const auto b = static_cast<unsigned char>(s[i + 1]);
        units.push_back(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            putScalar(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            putScalar(out, 0xFFFD);
        } else {
            putScalar(out, u);
        }
    }
    return out;
}

struct Reading {
    bool binary = false;
    TextEncoding encoding = TextEncoding::utf8;
    bool hadBOM = false;
    std::string utf8;
    bool guessedUTF16 = false; // the encoding came from the UTF-16 guess
};

Reading plainReading(std::string_view s)
{
    Reading r;
    if (s.starts_with("\xEF\xBB\xBF")) {
        r.binary = zeroIn(s.substr(3), binaryWindow);
        r.hadBOM = true;
        r.utf8 = s.substr(3);
        return r;
    }
    if (s.starts_with("\xFE\xFF") || s.starts_with("\xFF\xFE")) {
        r.hadBOM = true;
        r.encoding = s[0] == '\xFE' ? TextEncoding::utf16BE : TextEncoding::utf16LE;
        r.utf8 = plainUTF16(s.substr(2), r.encoding == TextEncoding::utf16BE);
        return r;
    }
    if (plainlyWellFormed(s)) {
        r.binary = zeroIn(s, binaryWindow);
        r.utf8 = s;
        return r;
    }
    if (const auto order = plainGuess(s)) {
        r.encoding = *order;
        r.guessedUTF16 = true;
        r.utf8 = plainUTF16(s, *order == TextEncoding::utf16BE);
        return r;
    }
    r.binary = zeroIn(s, binaryWindow);
    r.encoding = TextEncoding::latin1;
    for (const char c : s)
        putScalar(r.utf8, static_cast<unsigned char>(c));
    return r;
}

using support::Lines;

Lines plainSplit(std::string_view s)
{
    Lines lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n') {
            lines.emplace_back(std::string(s.substr(start, i - start)), LineEnding::lf);
            start = i + 1;
        } else if (s[i] == '\r') {
            const bool crlf = i + 1 < s.size() && s[i + 1] == '\n';
            lines.emplace_back(std::string(s.substr(start, i - start)), crlf ? LineEnding::crlf : LineEnding::cr);
            start = i + (crlf ? 2 : 1);
            i = start - 1;
        }
    }
    if (start < s.size())
        lines.emplace_back(std::string(s.substr(start)), LineEnding::none);
    return lines;
}

// UTF-8 text converted by the C library's iconv to UTF-16 of one byte order (no mark) or to
// Latin-1; none when it refuses.
std::optional<std::string> iconvFromUTF8(const std::string& text, TextEncoding encoding)
{
    const char* target = encoding == TextEncoding::utf16LE ? "UTF-16LE"
        : encoding == TextEncoding::utf16BE                ? "UTF-16BE"
                                                           : "ISO-8859-1";
    const iconv_t converter = iconv_open(target, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* put = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &put, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// --- The generator ---

class ByteStrings {
public:
    explicit ByteStrings(std::uint64_t start)
        : random_(start)
    {
    }

    std::string next()
    {
        std::string out;
        switch (pick(8)) {
        case 0:
            out = text(pick(30));
            break;
        case 1:
            out = utf16(pick(30));
            break;
        case 2:
            out = mark() + text(pick(12)); // a mark of any kind, often alone or before bytes it does not fit
            break;
        case 3:
            out = aroundTheWindow();
            break;
        case 4:
            out = acrossSixteenByteEdges();
            break;
        case 5: {
            std::string raw(pick(24), '\0');
            for (char& c : raw)
                c = char(pick(256));
            out = raw;
            break;
        }
        default:
            out = text(pick(30));
            break;
        }
        // A sequence cut off at the very end.
        if (pick(6) == 0)
            out += pickOf({ "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xED" });
        return out;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    template <class T> T pickOf(std::initializer_list<T> list) { return *(list.begin() + pick(list.size())); }

    std::string mark() { return pickOf<std::string>({ "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF" }); }

    std::string piece()
    {
        static const char* const pieces[] = {
            "a", "word", "x y", "\t", "\n", "\n", "\r", "\r\n", "\r\n", "\n\r", "\xC3\xA9", "\xE2\x82\xAC",
            "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", // well-formed
            "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", // overlong
            "\xED\xA0\x80", "\xED\xBF\xBF", // surrogates encoded in UTF-8
            "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", // above U+10FFFF
            "\x80", "\xBF", // stray continuation bytes
            "\xC3", "\xE2\x82", "\xF0\x9F\x98", // cut off before what follows
            "\xE9", "\xFF", "\xA0", "\xFE", // Latin-1 high bytes
            "\xEF\xBF\xBD", // U+FFFD itself
        };
        if (pick(25) == 0)
            return std::string(1, '\0');
        return pieces[pick(std::size(pieces))];
    }

    std::string text(std::size_t count)
    {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += piece();
        return out;
    }

    std::string utf16(std::size_t count)
    {
        static const char16_t units[] = { u'a', u'Z', u' ', u'\n', u'\r', u'\n', 0x00E9, 0x20AC, 0x4E2D, 0xD83D, 0xDE00,
            0xDBFF, 0xDC00, 0x0000, 0xFFFD, 0x010A, 0x0D0A, 0xFEFF };
        const bool bigEndian = pick(2) == 0;
        std::string out;
        if (pick(2) == 0)
            out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (std::size_t i = 0; i < count; ++i) {
            const char16_t u = units[pick(std::size(units))];
            const char hi = char(u >> 8), lo = char(u & 0xFF);
            out += bigEndian ? std::string { hi, lo } : std::string { lo, hi };
        }
        if (pick(3) == 0)
            out += char(pick(256)); // an odd length
        return out;
    }

    // Text lines about git's 8,000-byte window and ours of 8,192, with a 0x00 byte before, inside
    // or past them, after a mark or not, and ill-formed or Latin-1 bytes before or after.
    std::string aroundTheWindow()
    {
        std::string out;
        if (pick(3) == 0)
            out = mark();
        const std::size_t size = 7900 + pick(500);
        while (out.size() < size)
            out += pickOf<std::string>({ "some text of a line", " ", "\n", "\r\n", "\r" });
        out.resize(size);
        if (pick(4) != 0) {
            const std::size_t zero
                = pickOf<std::size_t>({ 7990, 7999, 8000, 8001, 8050, 8191, 8192, 8193, 8194, 8195, 8196, 8300 });
            if (zero < out.size())
                out[zero] = '\0';
        }
        if (pick(3) == 0)
            out.insert(pick(out.size()), pickOf<std::string>({ "\xE9", "\xC3\xA9", "\xED\xA0\x80", "\xE2\x82" }));
        return out;
    }

    // Line breaks and sequences placed across the sixteen- and eight-byte blocks the decoders
    // read at a time, and across any cut a reader makes.
    std::string acrossSixteenByteEdges()
    {
        std::string out(16 * (1 + pick(3)) - 1 - pick(3), 'q');
        out += pickOf<std::string>(
            { "\r\n", "\r", "\n", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xA9", "\xE2\x82", "\xE9\r\n", "\r\r\n" });
        out += text(pick(6));
        return out;
    }

    std::mt19937_64 random_;
};

// A plain edit of the lines a pane would hand back: every character outside ASCII taken out of
// some lines (what leaves a Latin-1 or UTF-16 file looking like another), others replaced, and
// an empty line inserted here and there.
std::vector<std::string> edited(std::vector<std::string> lines, std::mt19937_64& random)
{
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (std::string& line : lines) {
        switch (pick(5)) {
        case 0: {
            std::string ascii;
            for (const char c : line)
                if (static_cast<unsigned char>(c) < 0x80)
                    ascii += c;
            line = ascii.empty() ? "x" : ascii;
            break;
        }
        case 1:
            line = std::string("\xC3\xBF\xC3\xBE") + "new"; // "ÿþ" at a line's start
            break;
        default:
            break;
        }
    }
    if (!lines.empty() && pick(2) == 0)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(1 + pick(lines.size())), std::string());
    return lines;
}

} // namespace

// Decoding agrees with the rules read plainly and with git; line records with a plain split and
// with git's line totals; writing back gives the exact bytes; bytes written for an edit read back,
// in the file's own form, as the edited lines; and the binary decision of the first bytes, or of
// a whole file read in pieces cut anywhere, is decoding's.
TEST(TextFileGitAgreement, GeneratedBytesDecodeSplitAndWriteBackAsTheRulesAndGitSay)
{
    if (!support::gitAvailable())
        GTEST_SKIP() << "git is not installed";
    support::TemporaryFolder folder("tavlon-decoding-sweep");
    ASSERT_FALSE(folder.path.empty());
    fs::create_directories(folder.path / "empty");
    fs::create_directories(folder.path / "files");

    ByteStrings generator(generatorStart);
    std::mt19937_64 random(generatorStart + 1);
    std::vector<std::string> inputs;
    for (int i = 0; i < caseCount; ++i) {
        inputs.push_back(generator.next());
        std::ofstream(folder.path / "files" / ("c" + std::to_string(i) + ".txt"), std::ios::binary) << inputs.back();
    }

    // git's reading of every input, from one run: "-" for binary, else the lines added.
    const fs::path output = folder.path / "numstat.txt";
    ASSERT_EQ(support::waitForGit(support::startGit(
                  { "diff", "--no-index", "--no-renames", "--numstat", "empty", "files" }, folder.path, output)),
        1);
    std::map<int, std::string> gitAdded;
    {
        std::ifstream in(output);
        const std::regex row(R"(^(-|\d+)\t(-|\d+)\t.*c(\d+)\.txt$)");
        std::string line;
        std::smatch match;
        while (std::getline(in, line))
            if (std::regex_match(line, match, row))
                gitAdded[std::stoi(match[3])] = match[1];
    }
    ASSERT_EQ(gitAdded.size(), inputs.size());

    std::map<std::string, int> seen;
    for (int i = 0; i < caseCount; ++i) {
        const std::string& input = inputs[static_cast<std::size_t>(i)];
        SCOPED_TRACE("case " + std::to_string(i) + " of the generator started at " + std::to_string(generatorStart)
            + ": " + hex(input));
        const Reading expected = plainReading(input);
        const auto file = TextFile::fromBytes(std::string_view(input), support::generousLimit);

        // Text or binary: the rules' answer, and git's wherever the rules do not set their own.
        ASSERT_EQ(file.has_value(), !expected.binary) << (file ? "" : file.error().description());
        if (!file) {
            ASSERT_EQ(file.error(), DiffError::binaryContent());
        }
        const bool gitBinary = gitAdded[i] == "-";
        ASSERT_EQ(gitBinary, zeroIn(input, gitBinaryWindow)); // git is read right
        const std::size_t firstZero = input.find('\0');
        const bool rulesOwnWay = input.starts_with("\xEF\xBB\xBF") || input.starts_with("\xFF\xFE")
            || input.starts_with("\xFE\xFF") || expected.guessedUTF16
            || (firstZero >= gitBinaryWindow && firstZero < binaryWindow);
        if (!rulesOwnWay) {
            EXPECT_EQ(!file.has_value(), gitBinary);
            ++seen["binary decision compared with git"];
        }

        // The decision the first bytes tell, and that of the whole read in pieces.
        const std::string_view head = std::string_view(input).substr(0, TextFile::contentKindBytes);
        switch (TextFile::contentKind(head)) {
        case TextFile::ContentKind::text:
            EXPECT_TRUE(file.has_value());
            break;
        case TextFile::ContentKind::binary:
            EXPECT_FALSE(file.has_value());
            break;
        case TextFile::ContentKind::binaryIfWellFormedUTF8:
            EXPECT_EQ(!file.has_value(), plainlyWellFormed(input));
            break;
        }
        {
            std::vector<std::size_t> cuts { std::uniform_int_distribution<std::size_t>(0, input.size())(random),
                std::uniform_int_distribution<std::size_t>(0, input.size())(random) };
            // A cut inside a multi-byte sequence wherever there is one.
            for (std::size_t k = 1; k < input.size(); ++k)
                if ((static_cast<unsigned char>(input[k]) & 0xC0) == 0x80) {
                    cuts.push_back(k);
                    break;
                }
            std::sort(cuts.begin(), cuts.end());
            WellFormedUTF8Check check;
            std::size_t from = 0;
            for (const std::size_t cut : cuts) {
                check.add(std::string_view(input).substr(from, cut - from));
                from = cut;
            }
            check.add(std::string_view(input).substr(from));
            EXPECT_EQ(check.isWellFormed(), plainlyWellFormed(input)) << "cut at " << cuts[0] << ", " << cuts[1];
        }
        if (!file)
            continue;

        ++seen[std::string(textEncodingName(file->encoding)) + (file->hadBOM ? " with a mark" : "")];
        EXPECT_EQ(file->encoding, expected.encoding);
        EXPECT_EQ(file->hadBOM, expected.hadBOM);
        ASSERT_EQ(file->bytes, expected.utf8);
        const Lines lines = support::linesOf(*file);
        ASSERT_EQ(lines, plainSplit(expected.utf8));
        EXPECT_EQ(TextFile::splitLines(file->bytes), file->lines);
        support::expectConsistentLines(*file);

        // git's line total: its lines end at LF only; a last one without it counts too.
        if (!gitBinary && (file->encoding == TextEncoding::utf8 || file->encoding == TextEncoding::latin1)) {
            const auto breaks = std::count_if(lines.begin(), lines.end(),
                [](const auto& line) { return line.second == LineEnding::lf || line.second == LineEnding::crlf; });
            const bool unfinished = !input.empty() && input.back() != '\n';
            EXPECT_EQ(gitAdded[i], std::to_string(breaks + (unfinished ? 1 : 0)));
            ++seen["line total compared with git"];
        }

        // Written back without an edit: the very bytes read.
        const std::vector<std::string> unedited = support::readLines(*file);
        const auto written = file->encode(unedited);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(hex(*written, 1 << 20), hex(input, 1 << 20));
        EXPECT_EQ(file->encoded(), input);

        // Written for an edit and read back in the file's form: the edited lines, in that form.
        const std::vector<std::string> edit = edited(unedited, random);
        const auto editBytes = file->encode(edit);
        if (!editBytes) {
            EXPECT_EQ(file->encoding, TextEncoding::latin1);
            continue;
        }
        // The same text converted by the system's iconv, where every line of it is well-formed
        // text (no unpaired UTF-16 unit, no odd last byte, no ill-formed UTF-8 kept as it was).
        if (file->encoding != TextEncoding::utf8 && file->loneSurrogates.empty() && !file->oddTrailingByte) {
            std::string text;
            const std::vector<LineEnding> endings = file->lineEndingsForEdit(edit);
            for (std::size_t line = 0; line < edit.size(); ++line)
                text += edit[line] + std::string(lineEndingBytes(endings[line]));
            const std::optional<std::string> converted = iconvFromUTF8(text, file->encoding);
            ASSERT_TRUE(converted.has_value()) << hex(text);
            const std::string mark = !file->hadBOM        ? ""
                : file->encoding == TextEncoding::utf16LE ? "\xFF\xFE"
                                                          : "\xFE\xFF";
            EXPECT_EQ(hex(*editBytes, 1 << 20), hex(mark + *converted, 1 << 20));
            ++seen["edits compared with iconv"];
        }
        const auto reread = TextFile::fromData(*editBytes, support::generousLimit, file->form());
        const bool zeroKept = file->encoding == TextEncoding::utf8 || file->encoding == TextEncoding::latin1;
        if (zeroKept && zeroIn(std::string_view(*editBytes).substr(file->hadBOM ? 3 : 0), binaryWindow)) {
            EXPECT_FALSE(reread.has_value());
            continue;
        }
        ASSERT_TRUE(reread.has_value()) << hex(*editBytes);
        EXPECT_EQ(reread->form(), file->form()) << hex(*editBytes);
        std::vector<std::string> expectedLines = edit;
        // A last line emptied where the file had no last line break is no line at all.
        if (!expectedLines.empty() && expectedLines.back().empty() && !file->endsWithLineBreak())
            expectedLines.pop_back();
        EXPECT_EQ(support::readLines(*reread), expectedLines) << hex(*editBytes);
        ++seen["edits read back"];
    }

    // The sweep reaches every decoder and both comparisons with git.
    for (const char* kind : { "UTF-8", "UTF-8 with a mark", "UTF-16 LE", "UTF-16 BE", "UTF-16 LE with a mark",
             "UTF-16 BE with a mark", "Latin-1", "binary decision compared with git", "line total compared with git",
             "edits read back", "edits compared with iconv" })
        EXPECT_GT(seen[kind], 10) << kind;
}
