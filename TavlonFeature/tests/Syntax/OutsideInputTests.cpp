// Theme and language files from outside, read against the obviously right path: the lenient JSON
// reader against Qt's strict reader over generated documents, and broken, huge, deep or odd files
// that must be refused without a crash or a blocking read.
#include <gtest/gtest.h>

#include "Syntax/LenientJSONReader.h"
#include "Syntax/PropertyList.h"
#include "Syntax/SyntaxTheme.h"
#include "TestSupport.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <optional>
#include <random>

using namespace tavlon;

namespace {

std::optional<QJsonDocument> strictly(const QByteArray& bytes)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document;
}

std::string shown(const QByteArray& bytes)
{
    QByteArray text = bytes.size() > 400 ? bytes.left(400) + "..." : bytes;
    return text.toPercentEncoding(" {}[]:,\"'/*-+._#").toStdString();
}

// A JSON document written twice at once: `clean` is plain JSON (or, for the cases that break it on
// purpose, the text the lenient reader must be left with), `decorated` is the same text with the
// extra forms hand-written files have: comments between tokens and commas before "}" and "]".
// Stripping the decorated text gives the clean text byte for byte.
class Generator {
public:
    explicit Generator(std::uint32_t start)
        : random_(start)
    {
    }

    QByteArray clean;
    QByteArray decorated;

    // A document whose end may carry a comma after the last value, unless a fault is to follow.
    void document(bool faultFollows)
    {
        clean.clear();
        decorated.clear();
        if (chance(8)) {
            clean += "\xEF\xBB\xBF";
            decorated += "\xEF\xBB\xBF";
        }
        gap();
        container(0, chance(2));
        gap();
        if (!faultFollows && chance(6)) {
            decorated += ','; // a comma after the last value: dropped
            gap();
        }
        if (chance(6))
            decorated += "// a last comment without a line feed";
    }

    // One of the faults hand-written files have that no rule forgives, in both texts alike.
    void breakIt()
    {
        static const QByteArray faults[] = { QByteArray(1, '\0'), "'x'", "\"open", "/", "*/", "]", "{", "\x01",
            "[1 2]" };
        const QByteArray& fault = faults[pick(std::size(faults))];
        // At the start or the end of both texts, set apart by whitespace so that it joins no comment
        // (a last line comment ends at the line feed, which stays).
        if (chance(2) && !fault.startsWith('"')) { // an open string would swallow the document
            clean.prepend(fault + ' ');
            decorated.prepend(fault + ' ');
        } else {
            both("\n" + fault);
        }
    }

private:
    std::mt19937 random_;

    std::uint32_t pick(std::size_t count) { return std::uniform_int_distribution<std::uint32_t>(0, std::uint32_t(count - 1))(random_); }
    bool chance(int oneIn) { return pick(std::size_t(oneIn)) == 0; }

    void both(const QByteArray& text)
    {
        clean += text;
        decorated += text;
    }

    // Whitespace in both; comments only in the decorated text.
    void gap()
    {
        const int pieces = int(pick(4));
        for (int piece = 0; piece < pieces; ++piece) {
            switch (pick(6)) {
            case 0:
                both(" ");
                break;
            case 1:
                both("\n  ");
                break;
            case 2:
                both("\t\r\n");
                break;
            case 3:
                decorated += "/*" + commentText(false) + "*/";
                break;
            case 4:
                decorated += "//" + commentText(true);
                both("\n");
                break;
            default:
                break;
            }
        }
    }

    QByteArray commentText(bool line)
    {
        static const char* const bits[] = { "x", " ", "\"", "'", ",", "]", "}", "/", "*", "//", "/*", "\\", "\xC3\xA9", "\t" };
        QByteArray text;
        const int count = int(pick(6));
        for (int i = 0; i < count; ++i)
            text += bits[pick(std::size(bits))];
        // A block comment ends at its first "*/" (but "/*/" and "/**/" are an opener and no more,
        // and an opener and a closer).
        if (!line)
            text.replace("*/", "* /");
        return text;
    }

    // A trailing comma before a closer, in the decorated text only; the whitespace after it stays.
    void maybeTrailingComma()
    {
        if (!chance(3))
            return;
        decorated += ',';
        gap();
    }

    void value(int depth)
    {
        const int kinds = depth >= 5 ? 4 : 6;
        switch (pick(std::size_t(kinds))) {
        case 0:
            both(string());
            break;
        case 1:
            both(number());
            break;
        case 2: {
            static const char* const words[] = { "true", "false", "null" };
            both(words[pick(3)]);
            break;
        }
        case 3:
            both(string());
            break;
        default:
            container(depth + 1, pick(2) == 0);
            break;
        }
    }

    // An object (members with keys) or an array, with a trailing comma now and then.
    void container(int depth, bool object)
    {
        both(object ? "{" : "[");
        gap();
        const int count = int(pick(5));
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                both(",");
                gap();
            }
            if (object) {
                both(string());
                gap();
                both(":");
                gap();
            }
            value(depth);
            gap();
        }
        if (count > 0)
            maybeTrailingComma();
        both(object ? "}" : "]");
    }

    QByteArray string()
    {
        static const char* const pieces[] = { "a", "Zz", " ", "//", "/*", "*/", "\\\"", "\\\\", "\\/", "\\b", "\\f",
            "\\n", "\\r", "\\t", "\\u0041", "\\u00e9", "\\u20AC", "\\ud83d\\ude00", "\\uD800", "\\udc00x",
            "\\u0000", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "'", ",", "}", "]", "#", "\\\\\\\"" };
        QByteArray text = "\"";
        const int count = chance(20) ? 3000 : int(pick(8));
        for (int i = 0; i < count; ++i)
            text += pieces[pick(std::size(pieces))];
        return text + '"';
    }

    QByteArray number()
    {
        static const char* const edges[] = { "0", "-0", "1", "-1", "0.5", "-0.0", "1e308", "-1e308", "1.7976931348623157e308",
            "2.2250738585072014e-308", "5e-324", "1e-400", "1e400", "9007199254740993", "-9223372036854775808",
            "18446744073709551616", "123456789012345678901234567890", "1E+2", "1e-2", "0.000001" };
        if (chance(2))
            return edges[pick(std::size(edges))];
        return QByteArray::number(std::int64_t(random_()) - std::int64_t(random_()));
    }
};

} // namespace

// One generated sweep. A strictly valid document reads exactly as Qt's strict reader reads it; the
// same document with comments and trailing commas reads as its clean form; text that is broken
// in a way no rule forgives reads as Qt reads the stripped text (as a rule: not at all).
TEST(LenientJSONReaderTest, GeneratedDocumentsAgreeWithTheStrictReader)
{
    constexpr std::uint32_t start = 20261217;
    Generator generator(start);
    int valid = 0;
    int decoratedAccepted = 0;
    for (int round = 0; round < 600; ++round) {
        const bool broken = round % 5 == 4;
        generator.document(broken);
        if (broken)
            generator.breakIt();
        const QByteArray& clean = generator.clean;
        const QByteArray& decorated = generator.decorated;
        const std::string replay = "generator start " + std::to_string(start) + ", round " + std::to_string(round);

        const auto expected = strictly(clean);
        // Numbers past a double's range are Qt's to refuse; the lenient reader agrees either way.
        valid += !broken && expected;
        EXPECT_EQ(LenientJSONReader::jsonObject(clean), expected) << replay << "\n" << shown(clean);
        EXPECT_EQ(LenientJSONReader::stripCommentsAndTrailingCommas(decorated), clean)
            << replay << "\n" << shown(decorated);
        const auto decoratedRead = LenientJSONReader::jsonObject(decorated);
        const auto decoratedExpected = strictly(decorated) ? strictly(decorated) : expected;
        EXPECT_EQ(decoratedRead, decoratedExpected) << replay << "\n" << shown(decorated);
        decoratedAccepted += decoratedRead.has_value();
    }
    EXPECT_GE(valid, 300);
    EXPECT_GE(decoratedAccepted, 300);
}

// Nesting far past what any theme needs: refused by both readers at a bound, never by running
// out of stack; nesting a real file may have reads.
TEST(LenientJSONReaderTest, DeepNestingIsRefusedWithoutRecursingToTheEnd)
{
    for (const int depth : { 100, 1000, 100000 }) {
        for (const auto& [open, close] : { std::pair { "[", "]" }, std::pair { "{\"a\":", "}" } }) {
            const QByteArray strict = QByteArray(open).repeated(depth) + "1" + QByteArray(close).repeated(depth);
            const QByteArray lenient = QByteArray(open).repeated(depth) + "1 /* deep */" + QByteArray(close).repeated(depth)
                + ",";
            const auto expected = strictly(strict);
            EXPECT_EQ(expected.has_value(), depth <= 1000) << depth << open;
            EXPECT_EQ(LenientJSONReader::jsonObject(strict), expected) << depth << open;
            EXPECT_EQ(LenientJSONReader::jsonObject(lenient), expected) << depth << open;
        }
    }
}

// A property list nested past the bound is refused before it is read, however it is dressed:
// closers inside comments or character data are no closers to the list reader.
TEST(PropertyListTest, NestingIsCountedAsTheListReaderSeesIt)
{
    constexpr int depth = 100000;
    const QByteArray head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const QByteArray opens = QByteArray("<array>").repeated(depth);
    const QByteArray closes = QByteArray("</array>").repeated(depth);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases {
        { "plain", head + opens + closes + "</plist>" },
        { "closers in a comment first", head + "<!--" + closes + "-->" + opens + closes + "</plist>" },
        { "closers in character data first",
            head + "<array><string><![CDATA[" + closes + "]]></string>" + opens + closes + "</array></plist>" },
        { "closers in a processing instruction first", head + "<?x " + closes + "?>" + opens + closes + "</plist>" },
        { "openers after an instruction that closes itself", head + "<?>" + opens + "<?x?>" + closes + "</plist>" },
        { "closers in a document type's own declarations first",
            head + "<!DOCTYPE plist [<!ENTITY x \"" + closes + "\">]>" + opens + closes + "</plist>" },
    };
    // Closers hidden between levels a few at a time.
    QByteArray stepped = head;
    for (int step = 0; step < depth / 100; ++step)
        stepped += QByteArray("<array>").repeated(100) + "<!DOCTYPE x [" + QByteArray("</array>").repeated(101) + "]>";
    stepped += closes + "</plist>";
    cases.push_back({ "closers in document types between levels", stepped });
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(PropertyList::isWithinDepth(row.bytes, PropertyList::maximumDepth)) << row.name;
        EXPECT_FALSE(PropertyList::read(row.bytes)) << row.name;
        EXPECT_FALSE(SyntaxTheme::parseTmTheme(row.bytes, QStringLiteral("deep"))) << row.name;
    }
    // Comments, character data and instructions that hold no closers leave a shallow list readable.
    const QByteArray shallow = head + "<!-- <array> --><dict><key>a</key><array><string><![CDATA[<dict>]]></string>"
                                      "</array></dict></plist>";
    EXPECT_TRUE(PropertyList::isWithinDepth(shallow, 2));
    const auto read = PropertyList::read(shallow);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toObject().value(QStringLiteral("a")).toArray().at(0).toString(), QStringLiteral("<dict>"));
}

namespace {

// XML property lists with their nesting known, dressed with what the list reader passes over
// (comments, character data, instructions, document types) holding openers and closers of their own.
class PropertyListGenerator {
public:
    explicit PropertyListGenerator(std::uint32_t start)
        : random_(start)
    {
    }

    // The list and the number of levels of its deepest container.
    std::pair<QByteArray, int> make()
    {
        QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (chance(3))
            out += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x.dtd\">\n";
        if (chance(3))
            out += "<!DOCTYPE plist [ <!ENTITY e \"" + tags() + "\"> " + tags() + " ]>\n";
        out += "<plist version=\"1.0\">";
        int depth = 0;
        out += container(0, depth);
        out += "</plist>\n";
        return { out, depth };
    }

private:
    std::mt19937 random_;

    std::uint32_t pick(std::uint32_t count) { return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random_); }
    bool chance(std::uint32_t oneIn) { return pick(oneIn) == 0; }

    QByteArray tags()
    {
        static const char* const pieces[] = { "<array>", "</array>", "<dict>", "</dict>", "<array/>", "x", " > " };
        QByteArray text;
        for (int count = int(pick(12)); count > 0; --count)
            text += pieces[pick(std::size(pieces))];
        return text;
    }

    QByteArray noise()
    {
        switch (pick(6)) {
        case 0:
            return "<!--" + tags() + "-->";
        case 1:
            return chance(2) ? "<?note " + tags() + "?>" : QByteArray("<?>");
        case 2:
            return "<!DOCTYPE x [" + tags() + "]>";
        default:
            return "\n ";
        }
    }

    QByteArray scalar()
    {
        switch (pick(5)) {
        case 0:
            return "<string><![CDATA[" + tags() + "]]></string>";
        case 1:
            return "<integer>" + QByteArray::number(pick(1000)) + "</integer>";
        case 2:
            return "<true/>";
        case 3:
            return chance(2) ? "<array/>" : "<dict/>";
        default:
            return "<string>a<!--" + tags() + "-->b</string>";
        }
    }

    QByteArray container(int level, int& deepest)
    {
        deepest = std::max(deepest, level + 1);
        const bool dictionary = chance(2);
        QByteArray out = dictionary ? "<dict>" : "<array>";
        for (int count = int(pick(4)); count > 0; --count) {
            out += noise();
            if (dictionary)
                out += "<key>k" + QByteArray::number(count) + "</key>" + noise();
            out += level < 12 && chance(2) ? container(level + 1, deepest) : scalar();
        }
        out += noise();
        return out + (dictionary ? "</dict>" : "</array>");
    }
};

} // namespace

// The nesting counted before a list is read agrees with the nesting the list reader builds: at the
// deepest level's count the list passes, one below it is refused, whatever the reader passes over.
TEST(PropertyListTest, GeneratedListsAreCountedAsDeepAsTheyAre)
{
    constexpr std::uint32_t start = 20261217;
    PropertyListGenerator generator(start);
    int read = 0;
    for (int round = 0; round < 400; ++round) {
        const auto [bytes, depth] = generator.make();
        const std::string replay = "generator start " + std::to_string(start) + ", round " + std::to_string(round)
            + ", depth " + std::to_string(depth) + "\n" + bytes.toStdString();
        EXPECT_TRUE(PropertyList::isWithinDepth(bytes, depth)) << replay;
        EXPECT_FALSE(PropertyList::isWithinDepth(bytes, depth - 1)) << replay;
        read += PropertyList::read(bytes).has_value();
    }
    EXPECT_GE(read, 300) << "the generated lists are lists the reader reads";
}
