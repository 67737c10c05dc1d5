/*
 * Tests how syntax themes are read from JSON and from property lists, and how their scope rules
 * turn into one colour per token class. Themes are written as JSON text or as Qt JSON values;
 * toPlist makes a libplist tree of such a value, propertyList serialises the tree, and withNuls
 * then swaps a marker character for NULs in the finished bytes. The bytes go to a reader directly,
 * or through a temporary folder where file names and includes matter. The tests share no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include "Syntax/DiffPalette.h"
#include "Syntax/PropertyList.h"
#include "Syntax/SyntaxTheme.h"
#include "TestSupport.h"
#include "SyntaxTestSupport.h"

#include <QtCore/QJsonDocument>

#include <plist/plist.h>

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::syntaxtest::writeIncludingTheme;

namespace {

using Rule = SyntaxTheme::Rule;

// Gives each rule of a test its own easily told colour: when grey(1) and grey(2) compete, the
// level in a failure names the rule that won.
QColor grey(int level)
{
    return QColor(level, level, level);
}

// The table is indexed by the raw value of the token class. An empty slot means that no rule
// coloured the class, which the tests tell apart from black.
std::optional<QColor> colorOf(const TokenColorTable& colors, TokenClass kind)
{
    return colors[std::size_t(rawValue(kind))];
}

// Reads a theme from literal text. The fallback stands in for the file name, from which the id
// and, if the text has no name, the theme's name are taken.
std::optional<SyntaxTheme> json(const char* text, const QString& fallback = QStringLiteral("theme"))
{
    return SyntaxTheme::parseJSONData(QByteArray(text), fallback);
}

// Works depth first: a container is made, then each child is built by a recursive call and handed
// to it. libplist containers take ownership of what is added, so the caller frees the root alone.
// JSON has one number type, so whole numbers become reals too.
plist_t toPlist(const QJsonValue& value)
{
    if (value.isObject()) {
        plist_t dict = plist_new_dict();
        // The object is kept in a variable so that begin and end belong to the same one; two calls
        // of toObject would give iterators of two temporaries.
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toPlist(it.value()));
        return dict;
    }
    if (value.isArray()) {
        plist_t array = plist_new_array();
        // Elements are appended in their order, which matters for themes: the position of an entry
        // decides between rules of equal specificity.
        for (const QJsonValue& element : value.toArray())
            plist_array_append_item(array, toPlist(element));
        return array;
    }
    if (value.isDouble())
        return plist_new_real(value.toDouble());
    if (value.isBool())
        return plist_new_bool(value.toBool());
    // Whatever is left is written as a string. A null ends here too, as an empty string, because
    // toString gives that for values that are not strings.
    return plist_new_string(value.toString().toUtf8().constData());
}

// A property list with the given root, as XML or binary bytes.
QByteArray propertyList(const QJsonValue& root, bool binary)
{
    // The tree and the byte buffer are both owned here, and both are released before the return.
    plist_t node = toPlist(root);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(node, &bytes, &length);
    else
        plist_to_xml(node, &bytes, &length);
    // The length is passed because a binary list holds zero bytes, at which a plain C string would
    // end. This constructor copies, so the buffer can be freed on the next line.
    QByteArray result(bytes, qsizetype(length));
    std::free(bytes);
    plist_free(node);
    return result;
}

// The list with every U+2603 (a snowman, in no list libplist writes) of its strings made U+0000:
// in XML the character's bytes become one NUL byte, in binary lists (where a string with it is
// UTF-16) its code unit becomes 0x0000.
QByteArray withNuls(const QJsonValue& root, bool binary)
{
    QByteArray bytes = propertyList(root, binary);
    // Two bytes replace two bytes in the binary list, so the offsets it stores for its objects
    // stay right. The snowman is searched as 26 03, since binary lists keep UTF-16 with the high
    // byte first.
    if (binary)
        bytes.replace(QByteArray("\x26\x03", 2), QByteArray(2, '\0'));
    else
        bytes.replace(QByteArray("\xe2\x98\x83"), QByteArray(1, '\0'));
    return bytes;
}

} // namespace

// Each row gives a few rules, as selector, entry order and colour, and the one token class to look
// up. A rule applies if its selector equals a scope of the class or is a prefix of it by whole
// components; among those that apply, more components win, then the later entry.
TEST(SyntaxThemeTest, RulesResolveByWholeComponentsAndSpecificity)
{
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        TokenClass kind;
        std::optional<QColor> expected;
    };
    // Two rows traced: for functions, "entity.name.function" has three components and beats
    // "entity.name" with two, although its order is 0 against 5. For types, the two "entity.name"
    // rules tie on components, so order 5 beats order 0 and the result is grey(2).
    const std::vector<Case> cases {
        { "descendant selectors are ignored", { { "source.js keyword", 0, grey(1) }, { "keyword", 1, grey(2) } },
            TokenClass::keyword, grey(2) },
        { "more specific than every scope", { { "comment.line.double-slash", 0, grey(1) } }, TokenClass::comment,
            std::nullopt },
        { "more specific than keyword.control", { { "keyword.control.flow", 0, grey(1) } }, TokenClass::keyword,
            std::nullopt },
        { "the later entry wins equal specificity (type)",
            { { "entity.name", 0, grey(1) }, { "entity.name", 5, grey(2) } }, TokenClass::type, grey(2) },
        { "the later entry wins equal specificity (tag)",
            { { "entity.name", 0, grey(1) }, { "entity.name", 5, grey(2) } }, TokenClass::tag, grey(2) },
        { "three components beat two", { { "entity.name.function", 0, grey(1) }, { "entity.name", 5, grey(2) } },
            TokenClass::function, grey(1) },
        { "keyword.control beats a later keyword", { { "keyword.control", 0, grey(1) }, { "keyword", 1, grey(2) } },
            TokenClass::keyword, grey(1) },
        { "string colours links", { { "string", 0, grey(1) } }, TokenClass::link, grey(1) },
        { "string.other.link beats string", { { "string", 3, grey(1) }, { "string.other.link", 0, grey(2) } },
            TokenClass::link, grey(2) },
        { "same entry: the first selector stays", { { "support", 2, grey(1) }, { "entity", 2, grey(2) } },
            TokenClass::type, grey(1) },
        { "an empty component matches nothing", { { "a..b", 0, grey(1) }, { "keyword.", 0, grey(2) } },
            TokenClass::keyword, std::nullopt },
        { "a partial component matches nothing", { { "keyw", 0, grey(1) } }, TokenClass::keyword, std::nullopt },
        { "markup colours headings", { { "markup", 0, grey(1) } }, TokenClass::heading, grey(1) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(colorOf(SyntaxTheme::resolveColors(c.rules), c.kind), c.expected) << c.name;
    // Neither a rule for the root scope "source" nor one with an empty selector may colour plain
    // text, so it keeps the editor's foreground.
    EXPECT_EQ(colorOf(SyntaxTheme::resolveColors({ { "source", 0, grey(1) }, { "", 0, grey(2) } }), TokenClass::plain),
        std::nullopt)
        << "plain is never coloured";
    EXPECT_FALSE(SyntaxTheme::defaultTokenColors()[0].has_value());
    // QColor compares the 16 bits it keeps per channel, so the default has to be made from these
    // same fractions; 0.78 rounded to 8 bits first would not be equal.
    EXPECT_EQ(SyntaxTheme::defaultTokenColors()[std::size_t(rawValue(TokenClass::keyword))]->light,
        QColor::fromRgbF(0.78f, 0.20f, 0.52f));
}

// The table fixes which texts count as colours. Alpha comes last in the text, and space around it
// is ignored.
TEST(SyntaxThemeTest, HexColors)
{
    struct Case {
        const char* text;
        std::optional<QColor> color;
    };
    // Short forms double each digit: in "#0008" the last 8 becomes 0x88, which is 136. A bad alpha
    // is dropped and the colour stays opaque, as "#abcg" shows, while a bad colour digit, as in
    // "#g00", refuses the whole text. "#+1f" is there because number parsers often accept a sign.
    const std::vector<Case> cases {
        { "#FFF", QColor(255, 255, 255) },
        { "#0008", QColor(0, 0, 0, 136) },
        { "#1a2b3c44", QColor(0x1a, 0x2b, 0x3c, 68) },
        { "  #102030\t", QColor(0x10, 0x20, 0x30) },
        { "102030", std::nullopt },
        { "#12345", std::nullopt },
        { "#1234567", std::nullopt },
        { "#g00", std::nullopt },
        { "#abcg", QColor(0xaa, 0xbb, 0xcc) },
        { "#abcdefzz", QColor(0xab, 0xcd, 0xef) },
        { "#+1f", std::nullopt },
    };
    for (const Case& c : cases) {
        const auto color = parseHexColor(QString::fromUtf8(c.text));
        // Stops at a mismatch, since the comparison below reads c.color whenever a colour was
        // parsed.
        ASSERT_EQ(color.has_value(), c.color.has_value()) << c.text;
        if (color)
            EXPECT_EQ(color->rgba(), c.color->rgba()) << c.text;
    }
    EXPECT_EQ(parseHexColor(std::nullopt), std::nullopt);
}

TEST(SyntaxThemeTest, JsonThemesNamesAppearanceAndRules)
{
    // The same theme twice: first as strict JSON, then with a line comment and trailing commas,
    // which strict JSON forbids. Both must give equal themes.
    const char* clean = R"({"name": "Night Owl", "colors": {"editor.background": "#011627"},
        "tokenColors": [{"scope": "keyword", "settings": {"foreground": "#c792ea"}}]})";
    const char* commented
        = "{\"name\": \"Night Owl\", // the name\n \"colors\": {\"editor.background\": \"#011627\",},\n"
          " \"tokenColors\": [{\"scope\": \"keyword\", \"settings\": {\"foreground\": \"#c792ea\"}},],}";
    ASSERT_TRUE(json(clean));
    EXPECT_EQ(*json(clean), *json(commented));
    EXPECT_EQ(json(clean)->appearance, SyntaxTheme::Appearance::dark);

    // Rules alone are enough for a theme. With neither a type nor a background to go by, it counts
    // as dark.
    const auto rulesOnly = json(R"({"tokenColors": [{"scope": "string", "settings": {"foreground": "#010203"}}]})");
    ASSERT_TRUE(rulesOnly);
    EXPECT_EQ(rulesOnly->appearance, SyntaxTheme::Appearance::dark);
    EXPECT_FALSE(json(R"({"name": "x", "tokenColors": [{"scope": "string", "settings": {}}]})")) << "no colours at all";

    // "hc-light" is not taken as a type, though it has "light" in it, so the background decides:
    // white gives light, and #1E1E1E gives dark with the same type.
    EXPECT_EQ(json(R"({"type": "hc-light", "colors": {"editor.background": "#FFFFFF"}})")->appearance,
        SyntaxTheme::Appearance::light);
    EXPECT_EQ(json(R"({"type": "hc-light", "colors": {"editor.background": "#1E1E1E"}})")->appearance,
        SyntaxTheme::Appearance::dark);
    // A type that is recognised outranks the background, here black, and its case does not matter.
    EXPECT_EQ(json(R"({"type": "LIGHT", "colors": {"editor.background": "#000"}})")->appearance,
        SyntaxTheme::Appearance::light);

    // In a property list an entry without a scope carries the editor colours. JSON themes keep
    // those under "colors", so the same shape must give none here.
    const auto scopeless = json(R"({"tokenColors": [{"settings": {"background": "#fff", "foreground": "#000"}},
        {"scope": "comment", "settings": {"foreground": "#888"}}]})");
    ASSERT_TRUE(scopeless);
    EXPECT_FALSE(scopeless->editorBackground) << "a scopeless JSON rule gives no editor colours";
    EXPECT_FALSE(scopeless->editorForeground);

    // Three entries make five rules: "a, b" is split into two, the entry with the unreadable
    // colour gives none, and the array gives "c", "d" and "e", as its elements are split at commas
    // too.
    const auto rules = SyntaxTheme::parseRules(QJsonDocument::fromJson(R"({"tokenColors": [
        {"scope": "a, b", "settings": {"foreground": "#111"}},
        {"scope": "x", "settings": {"foreground": "bad"}},
        {"scope": ["c, d", "e"], "settings": {"foreground": "#222", "fontStyle": "bold"}}]})")
                                                   .object());
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0].selector, QStringLiteral("a"));
    EXPECT_EQ(rules[1].selector, QStringLiteral("b"));
    // The order is the index of the entry and not of the rule, so selectors from one entry share
    // it.
    EXPECT_EQ(rules[1].order, 0);
    EXPECT_EQ(rules[2].order, 2) << "skipped entries still count";
    EXPECT_EQ(rules[4].selector, QStringLiteral("e"));
    EXPECT_EQ(rules[4].fontStyle, QStringLiteral("bold"));

    // Here name holds the whole JSON text of the theme, not just its name.
    struct Name {
        const char* name;
        QString fallback;
        QString expected;
    };
    // Three sources of a name: one that differs from the fallback in case alone, one that is
    // trimmed, and a missing one that is made from the fallback, with the hyphen of "github-dark"
    // as a space and each word capitalised.
    for (const Name& n : std::vector<Name> {
             { R"({"name": "monokai", "colors": {"editor.background": "#222"}})", QStringLiteral("Monokai"),
                 QStringLiteral("Monokai") },
             { R"({"name": " Monokai Pro ", "colors": {"editor.background": "#222"}})", QStringLiteral("x"),
                 QStringLiteral("Monokai Pro") },
             { R"({"colors": {"editor.background": "#222"}})", QStringLiteral("github-dark"),
                 QStringLiteral("Github Dark") },
         }) {
        const auto theme = json(n.name, n.fallback);
        ASSERT_TRUE(theme);
        EXPECT_EQ(theme->name, n.expected);
        // The id follows the fallback and not the displayed name: " Monokai Pro " read with the
        // fallback "x" has the id "x".
        EXPECT_EQ(theme->id, n.fallback.toLower());
    }
}

TEST(SyntaxThemeTest, AccentFromKeysElseFunctionElseKeyword)
{
    // With both keys present button.background wins over focusBorder, whatever their order in the
    // text. Its alpha of 0x80 is dropped.
    EXPECT_EQ(json(R"({"colors": {"editor.background": "#000", "focusBorder": "#00ff00",
        "button.background": "#ff000080"}})")
                  ->accent,
        QColor(255, 0, 0))
        << "made opaque";
    // An unreadable colour counts as absent, so the search goes on to the next key instead of
    // ending without an accent.
    EXPECT_EQ(json(R"({"colors": {"editor.background": "#000", "button.background": "nope",
        "focusBorder": "#00ff00"}})")
                  ->accent,
        QColor(0, 255, 0));
    // Without usable keys the accent comes from the resolved token colours. The function colour is
    // preferred to the keyword colour, and its alpha is dropped too.
    EXPECT_EQ(json(R"({"tokenColors": [{"scope": "keyword", "settings": {"foreground": "#0000ff"}},
        {"scope": "entity.name.function", "settings": {"foreground": "#11223380"}}]})")
                  ->accent,
        QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(json(R"({"tokenColors": [{"scope": "keyword", "settings": {"foreground": "#0000ff"}}]})")->accent,
        QColor(0, 0, 255));
    // A background alone gives no accent, and the default token colours do not fill in for it.
    EXPECT_FALSE(json(R"({"colors": {"editor.background": "#000"}})")->accent);
}

TEST(SyntaxThemeTest, PropertyListThemesAndReaderOrder)
{
    // Two entries have no scope. Editor colours are gathered from both, and the first to give a
    // colour keeps it: the background stays #272822 and not #ffffff, while the selection, absent
    // from the first, comes from the second.
    const QJsonObject root {
        { "name", "monokai" },
        { "settings",
            QJsonArray { QJsonObject {
                             { "settings", QJsonObject { { "background", "#272822" }, { "foreground", "#F8F8F2" } } } },
                QJsonObject { { "settings", QJsonObject { { "background", "#ffffff" }, { "selection", "#49483E" } } } },
                QJsonObject { { "scope", "keyword" }, { "settings", QJsonObject { { "foreground", "#F92672" } } } } } }
    };
    // The same content goes through both serialisations, and every expectation has to hold for
    // each.
    for (bool binary : { false, true }) {
        const auto theme = SyntaxTheme::parseTmTheme(propertyList(root, binary), QStringLiteral("Monokai"));
        ASSERT_TRUE(theme) << binary;
        EXPECT_EQ(theme->name, QStringLiteral("Monokai"));
        EXPECT_EQ(theme->id, QStringLiteral("monokai"));
        EXPECT_EQ(theme->editorBackground, QColor(0x27, 0x28, 0x22)) << "the first global entry wins";
        EXPECT_EQ(theme->selectionBackground, QColor(0x49, 0x48, 0x3e));
        EXPECT_EQ(colorOf(theme->resolvedColors, TokenClass::keyword), QColor(0xf9, 0x26, 0x72));
        EXPECT_EQ(theme->appearance, SyntaxTheme::Appearance::dark);
    }

    TempFolder folder;
    // Each file has the extension of the other format. Both must still load, so the extension
    // cannot be what finally decides the reader.
    const QString listAsJson = folder.write(QStringLiteral("Sunset.json"), propertyList(root, false));
    const QString jsonAsList
        = folder.write(QStringLiteral("night.tmTheme"), R"({"colors": {"editor.background": "#101010"}})");
    const auto first = SyntaxTheme::parse(listAsJson, SyntaxTheme::Source::user);
    ASSERT_TRUE(first);
    // The id comes from the file name "Sunset.json", although the list inside calls itself
    // "monokai".
    EXPECT_EQ(first->id, QStringLiteral("sunset"));
    EXPECT_EQ(first->source, SyntaxTheme::Source::user);
    EXPECT_EQ(first->filePath, listAsJson);
    const auto second = SyntaxTheme::parse(jsonAsList, SyntaxTheme::Source::bundled);
    ASSERT_TRUE(second);
    // The JSON has no name, so "night" from the file name is used, capitalised.
    EXPECT_EQ(second->name, QStringLiteral("Night"));
    EXPECT_FALSE(SyntaxTheme::parse(folder.filePath(QStringLiteral("missing.json")), SyntaxTheme::Source::user));
}

// Files from users and the gallery: every broken one reads without a crash or a hang, as no theme.
TEST(SyntaxThemeTest, BrokenFilesGiveNoTheme)
{
    // A valid theme with a single rule. The damaged cases are cut from its bytes, so it is the
    // damage that makes them fail.
    const QJsonObject good { { "settings",
        QJsonArray {
            QJsonObject { { "scope", "keyword" }, { "settings", QJsonObject { { "foreground", "#F92672" } } } } } } };
    const QByteArray xml = propertyList(good, false);
    const QByteArray binary = propertyList(good, true);
    QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    QByteArray deepJson;
    // 200,000 levels are opened and not closed. A reader that recursed once per level could use up
    // the stack, so depth has to be limited before or while reading.
    for (int i = 0; i < 200000; ++i) {
        deepXml += "<array>";
        deepJson += '[';
    }
    // A binary list of 5,000 arrays, each holding the next.
    plist_t nested = plist_new_array();
    // Built from the inside out: each new array takes ownership of the one made before. In the end
    // nested is the outermost array, and freeing it frees the whole chain.
    for (int i = 0; i < 5000; ++i) {
        plist_t outer = plist_new_array();
        plist_array_append_item(outer, nested);
        nested = outer;
    }
    char* deepBytes = nullptr;
    uint32_t deepLength = 0;
    plist_to_bin(nested, &deepBytes, &deepLength);
    // Copies the bytes, because the buffer of libplist is freed right after.
    const QByteArray deepBinary(deepBytes, qsizetype(deepLength));
    std::free(deepBytes);
    plist_free(nested);
    // The list is not const because one more case is added below. A binary list ends in a 32-byte
    // trailer that says where its objects are; the case cut by 10 bytes loses part of it, and the
    // damaged one has it overwritten.
    std::vector<std::pair<const char*, QByteArray>> cases {
        { "truncated XML list", xml.left(xml.size() / 2) },
        { "truncated binary list", binary.left(binary.size() - 10) },
        { "binary header only", QByteArray("bplist00") },
        { "binary list with a damaged trailer", binary.left(binary.size() - 32) + QByteArray(32, '\xff') },
        { "settings of the wrong type", propertyList(QJsonObject { { "settings", "text" } }, false) },
        { "JSON settings of the wrong type", R"({"settings": 3, "tokenColors": {"a": 1}})" },
        { "deeply nested XML", deepXml },
        { "deeply nested binary", deepBinary },
        { "deeply nested JSON", deepJson },
        { "huge numbers",
            R"({"tokenColors": [{"scope": 1e999, "settings": {"foreground": 123456789012345678901234567890}}]})" },
        { "invalid UTF-8", QByteArray("{\"name\": \"\xff\xfe\", \"colors\": {\"editor.background\": \"#\xc3\x28\"}}") },
        { "empty", QByteArray() },
        { "old-style text list", QByteArray("{ settings = ( { scope = keyword; } ); }") },
    };
    // A binary key holding U+0000 aborted the process in libplist's key getter: the list is refused.
    const QJsonObject nulInKey { { "settings",
        QJsonArray { QJsonObject {
            { "scope\u2603", "keyword" }, { "settings", QJsonObject { { "foreground", "#F92672" } } } } } } };
    // The marker stands in a dictionary key here. Putting it in as an ordinary character first
    // lets libplist write a well-formed list around it.
    cases.push_back({ "NUL in a binary key", withNuls(nulInKey, true) });
    ASSERT_TRUE(cases.back().second.contains(QByteArray(2, '\0')));
    // Every case goes to both readers, so each also meets input of the other's format and has to
    // refuse it.
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(SyntaxTheme::parseTmTheme(bytes, QStringLiteral("broken"))) << name;
        EXPECT_FALSE(SyntaxTheme::parseJSONData(bytes, QStringLiteral("broken"))) << name;
    }
    // The valid list nests a dictionary, an array and two more dictionaries, well below 8, so the
    // check does not refuse ordinary themes. The chain of arrays exceeds even the real limit.
    EXPECT_TRUE(PropertyList::isWithinDepth(xml, 8));
    EXPECT_FALSE(PropertyList::isWithinDepth(deepBinary, PropertyList::maximumDepth));
}

// A NUL inside a string aborted every start in libplist's string getter. A string now ends at its
// NUL (libplist keeps nothing of the file past it), as libplist's own reading of a key does.
TEST(SyntaxThemeTest, ANulInsideAStringEndsTheStringAndNeverAborts)
{
    // Builds a theme with one keyword rule in which the name of the scope key and the colour text
    // can each carry the marker.
    const auto rule = [](const char* scopeKey, const char* foreground) {
        return QJsonObject { { "settings",
            QJsonArray { QJsonObject { { QString::fromUtf8(scopeKey), "keyword" },
                { "settings", QJsonObject { { "foreground", QString::fromUtf8(foreground) } } } } } } };
    };
    const struct {
        const char* name;
        QJsonObject list;
        bool binary;
    } cases[] {
        { "XML string", rule("scope", "#F92672\u2603ff"), false },
        { "binary string", rule("scope", "#F92672\u2603ff"), true },
        { "XML key", rule("scope\u2603x", "#F92672"), false },
    };
    for (const auto& row : cases) {
        const QByteArray bytes = withNuls(row.list, row.binary);
        ASSERT_TRUE(bytes.contains(QByteArray(row.binary ? 2 : 1, '\0'))) << row.name;
        const auto theme = SyntaxTheme::parseTmTheme(bytes, QStringLiteral("Monokai"));
        ASSERT_TRUE(theme) << row.name;
        // The keyword has this colour only if both the key and the colour were read up to the NUL.
        EXPECT_EQ(colorOf(theme->resolvedColors, TokenClass::keyword), QColor(0xf9, 0x26, 0x72)) << row.name;
    }
}

// VS Code's own themes keep most of their colours in a file they "include": a light pair shaped
// as "Light+" and the "Light (Visual Studio)" it includes, which itself includes another.
TEST(SyntaxThemeTest, AnIncludedThemeBesideTheFileGivesItsColoursUnderTheIncludingOnes)
{
    // The theme is read from its path and not from bytes, since includes are looked up beside the
    // including file.
    TempFolder folder;
    const QString lightPlus = writeIncludingTheme(folder, QStringLiteral("themes"));
    const auto theme = SyntaxTheme::parse(lightPlus, SyntaxTheme::Source::user);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->name, QStringLiteral("Light+"));
    EXPECT_EQ(theme->appearance, SyntaxTheme::Appearance::light) << "from the included background";
    EXPECT_EQ(theme->editorBackground, QColor(0xff, 0xff, 0xff)) << "from two files deep";
    EXPECT_EQ(theme->selectionBackground, QColor(0xc0, 0xc0, 0xff)) << "the including file's colour wins";
    EXPECT_EQ(colorOf(theme->resolvedColors, TokenClass::comment), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(colorOf(theme->resolvedColors, TokenClass::string), QColor(0xa3, 0x15, 0x15));
    EXPECT_EQ(colorOf(theme->resolvedColors, TokenClass::number), QColor(0x09, 0x86, 0x58));
    EXPECT_EQ(colorOf(theme->resolvedColors, TokenClass::keyword), QColor(0xaf, 0x00, 0xdb)) << "the including file's rule wins";

    // Includes that are not followed: another folder (below or above), a cycle, a missing file.
    // Each theme keeps its own colours and reads without a hang.
    folder.write(QStringLiteral("themes/sub/inner.json"), R"json({"colors": {"editor.background": "#FFFFFF"}})json");
    // Both targets outside the folder have a white background. Had one been followed, the
    // including theme would turn white and light, which the loop below checks for.
    folder.write(QStringLiteral("outside.json"), R"json({"colors": {"editor.background": "#FFFFFF"}})json");
    // The text of absolute.json is empty because its include needs the path of the temporary
    // folder, known only at run time; the loop fills it in.
    const std::pair<const char*, const char*> refused[] = {
        { "below.json", R"json({"include": "sub/inner.json", "colors": {"editor.foreground": "#EEEEEE"}})json" },
        { "above.json", R"json({"include": "../outside.json", "colors": {"editor.foreground": "#EEEEEE"}})json" },
        { "absolute.json", "" },
        { "cycle_a.json", R"json({"include": "cycle_b.json", "colors": {"editor.foreground": "#EEEEEE"}})json" },
        { "missing.json", R"json({"include": "nowhere.json", "colors": {"editor.foreground": "#EEEEEE"}})json" },
    };
    // The other half of the cycle has to exist before cycle_a.json is read. Its background is
    // dark, so the checks hold whether or not this one step is followed.
    folder.write(QStringLiteral("themes/cycle_b.json"), R"json({"include": "cycle_a.json", "colors": {"editor.background": "#202020"}})json");
    for (const auto& [name, text] : refused) {
        QByteArray bytes = text;
        if (bytes.isEmpty())
            bytes = QStringLiteral(R"json({"include": "%1", "colors": {"editor.foreground": "#EEEEEE"}})json")
                        .arg(folder.filePath(QStringLiteral("outside.json")))
                        .toUtf8();
        const auto read = SyntaxTheme::parse(folder.write(QStringLiteral("themes/") + QLatin1String(name), bytes),
            SyntaxTheme::Source::user);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->editorForeground, QColor(0xee, 0xee, 0xee)) << name;
        // A theme without a background passes as well, because an empty optional is unequal to any
        // colour.
        EXPECT_NE(read->editorBackground, QColor(0xff, 0xff, 0xff)) << name;
        EXPECT_EQ(read->appearance, SyntaxTheme::Appearance::dark) << name;
    }

    // A chain deeper than the cap stops following, without failing the theme.
    for (int n = 0; n < 12; ++n)
        folder.write(QStringLiteral("themes/deep%1.json").arg(n),
            QStringLiteral(R"json({"include": "deep%1.json", "tokenColors": [{"scope": "comment", "settings": {"foreground": "#0000%2"}}]})json")
                .arg(n + 1)
                .arg(n, 2, 10, QLatin1Char('0'))
                .toUtf8());
    // Each file colours comments by its own number, so deep3.json has #000003. The first file's
    // #000000 must win over the colours of all the files it includes.
    const auto deep = SyntaxTheme::parse(folder.filePath(QStringLiteral("themes/deep0.json")), SyntaxTheme::Source::user);
    ASSERT_TRUE(deep);
    EXPECT_EQ(colorOf(deep->resolvedColors, TokenClass::comment), QColor(0, 0, 0)) << "the including file's own rule";
}
