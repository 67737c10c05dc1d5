/*
 * Names the built-in languages, picks one for a file and hands out its grammar. The enum value is
 * the index into the entry table and into the grammar array, so the tables and the enum must keep
 * the same order. Detection takes the path apart with the helpers at the end, looks in the file
 * name table and then the extension table, and reads the first line only when both fail. Grammars
 * are created together on the first request and shared from then on.
 */
#include "Syntax/BuiltInLanguage.h"

#include "Syntax/BuiltInSpecs.h"
#include "Syntax/CLikeGrammar.h"
#include "Syntax/JSONGrammar.h"
#include "Syntax/MarkdownGrammar.h"
#include "Syntax/MarkupHostGrammar.h"
#include "Syntax/YAMLGrammar.h"

#include <QtCore/QHash>

#include <algorithm>

namespace tavlon::BuiltInLanguages {

namespace {

using L = BuiltInLanguage;

// One row of the name table: the stable identifier and, where a capital first letter would not
// give the right name, the name to show.
struct Entry {
    const char16_t* identifier;
    // Null when the name is the identifier with its first letter upper-cased.
    const char16_t* fixedName;
};

// Rows are found by enum value, so each must stand at its language's place in the enum. A row left
// out would shift those after it and leave the last one with a null identifier. nginx has a fixed
// name to keep its small first letter.
constexpr std::array<Entry, builtInLanguageCount> entries { {
    { u"swift", nullptr },
    { u"javascript", u"JavaScript" },
    { u"typescript", u"TypeScript" },
    { u"json", u"JSON" },
    { u"html", u"HTML" },
    { u"css", u"CSS" },
    { u"scss", u"SCSS" },
    { u"php", u"PHP" },
    { u"python", nullptr },
    { u"yaml", u"YAML" },
    { u"markdown", nullptr },
    { u"shell", nullptr },
    { u"svelte", nullptr },
    { u"vue", nullptr },
    { u"astro", nullptr },
    { u"twig", nullptr },
    { u"xml", u"XML" },
    { u"go", nullptr },
    { u"rust", nullptr },
    { u"c", u"C" },
    { u"cpp", u"C++" },
    { u"csharp", u"C#" },
    { u"java", nullptr },
    { u"kotlin", nullptr },
    { u"scala", nullptr },
    { u"dart", nullptr },
    { u"ruby", nullptr },
    { u"lua", nullptr },
    { u"perl", nullptr },
    { u"r", u"R" },
    { u"sql", u"SQL" },
    { u"toml", u"TOML" },
    { u"ini", u"INI" },
    { u"dockerfile", nullptr },
    { u"makefile", nullptr },
    { u"cmake", u"CMake" },
    { u"nginx", u"nginx" },
    { u"apache", nullptr },
    { u"graphql", u"GraphQL" },
    { u"protobuf", u"Protocol Buffers" },
    { u"hcl", u"HCL / Terraform" },
    { u"zig", nullptr },
    { u"elixir", nullptr },
    { u"erlang", nullptr },
    { u"haskell", nullptr },
    { u"clojure", nullptr },
    { u"objectivec", u"Objective-C" },
} };

// Keys are lower-case extensions without their dot.
const QHash<QString, BuiltInLanguage>& extensionTable()
{
    // Extensions shared by several languages have one owner here: "h" counts as C, and "conf" as
    // INI unless the whole file name was recognised first.
    static const QHash<QString, BuiltInLanguage> table {
        { QStringLiteral("swift"), L::swift },
        { QStringLiteral("cjs"), L::javascript },
        { QStringLiteral("js"), L::javascript },
        { QStringLiteral("jsx"), L::javascript },
        { QStringLiteral("mjs"), L::javascript },
        { QStringLiteral("cts"), L::typescript },
        { QStringLiteral("mts"), L::typescript },
        { QStringLiteral("ts"), L::typescript },
        { QStringLiteral("tsx"), L::typescript },
        { QStringLiteral("json"), L::json },
        { QStringLiteral("json5"), L::json },
        { QStringLiteral("jsonc"), L::json },
        { QStringLiteral("htm"), L::html },
        { QStringLiteral("html"), L::html },
        { QStringLiteral("xhtml"), L::html },
        { QStringLiteral("css"), L::css },
        { QStringLiteral("sass"), L::scss },
        { QStringLiteral("scss"), L::scss },
        { QStringLiteral("php"), L::php },
        { QStringLiteral("phtml"), L::php },
        { QStringLiteral("py"), L::python },
        { QStringLiteral("pyi"), L::python },
        { QStringLiteral("pyw"), L::python },
        { QStringLiteral("yaml"), L::yaml },
        { QStringLiteral("yml"), L::yaml },
        { QStringLiteral("markdown"), L::markdown },
        { QStringLiteral("md"), L::markdown },
        { QStringLiteral("mdown"), L::markdown },
        { QStringLiteral("mkd"), L::markdown },
        { QStringLiteral("bash"), L::shell },
        { QStringLiteral("fish"), L::shell },
        { QStringLiteral("ksh"), L::shell },
        { QStringLiteral("sh"), L::shell },
        { QStringLiteral("zsh"), L::shell },
        { QStringLiteral("svelte"), L::svelte },
        { QStringLiteral("vue"), L::vue },
        { QStringLiteral("astro"), L::astro },
        { QStringLiteral("twig"), L::twig },
        { QStringLiteral("plist"), L::xml },
        { QStringLiteral("svg"), L::xml },
        { QStringLiteral("xaml"), L::xml },
        { QStringLiteral("xml"), L::xml },
        { QStringLiteral("xsl"), L::xml },
        { QStringLiteral("xslt"), L::xml },
        { QStringLiteral("go"), L::go },
        { QStringLiteral("rs"), L::rust },
        { QStringLiteral("c"), L::c },
        { QStringLiteral("h"), L::c },
        { QStringLiteral("c++"), L::cpp },
        { QStringLiteral("cc"), L::cpp },
        { QStringLiteral("cpp"), L::cpp },
        { QStringLiteral("cxx"), L::cpp },
        { QStringLiteral("hh"), L::cpp },
        { QStringLiteral("hpp"), L::cpp },
        { QStringLiteral("hxx"), L::cpp },
        { QStringLiteral("cs"), L::csharp },
        { QStringLiteral("java"), L::java },
        { QStringLiteral("kt"), L::kotlin },
        { QStringLiteral("kts"), L::kotlin },
        { QStringLiteral("sc"), L::scala },
        { QStringLiteral("scala"), L::scala },
        { QStringLiteral("dart"), L::dart },
        { QStringLiteral("gemspec"), L::ruby },
        { QStringLiteral("rake"), L::ruby },
        { QStringLiteral("rb"), L::ruby },
        { QStringLiteral("lua"), L::lua },
        { QStringLiteral("pl"), L::perl },
        { QStringLiteral("pm"), L::perl },
        { QStringLiteral("r"), L::r },
        { QStringLiteral("sql"), L::sql },
        { QStringLiteral("toml"), L::toml },
        { QStringLiteral("cfg"), L::ini },
        { QStringLiteral("conf"), L::ini },
        { QStringLiteral("ini"), L::ini },
        { QStringLiteral("mk"), L::makefile },
        { QStringLiteral("cmake"), L::cmake },
        { QStringLiteral("gql"), L::graphql },
        { QStringLiteral("graphql"), L::graphql },
        { QStringLiteral("proto"), L::protobuf },
        { QStringLiteral("hcl"), L::hcl },
        { QStringLiteral("tf"), L::hcl },
        { QStringLiteral("tfvars"), L::hcl },
        { QStringLiteral("zig"), L::zig },
        { QStringLiteral("ex"), L::elixir },
        { QStringLiteral("exs"), L::elixir },
        { QStringLiteral("erl"), L::erlang },
        { QStringLiteral("hrl"), L::erlang },
        { QStringLiteral("hs"), L::haskell },
        { QStringLiteral("clj"), L::clojure },
        { QStringLiteral("cljc"), L::clojure },
        { QStringLiteral("cljs"), L::clojure },
        { QStringLiteral("edn"), L::clojure },
        { QStringLiteral("m"), L::objectivec },
        { QStringLiteral("mm"), L::objectivec },
    };
    return table;
}

// Keys are whole lower-case file names.
const QHash<QString, BuiltInLanguage>& fileNameTable()
{
    // These names win over the extension, so nginx.conf is nginx rather than INI, and
    // CMakeLists.txt is recognised although "txt" is in no table.
    static const QHash<QString, BuiltInLanguage> table {
        { QStringLiteral(".zshrc"), L::shell },
        { QStringLiteral(".bashrc"), L::shell },
        { QStringLiteral(".bash_profile"), L::shell },
        { QStringLiteral(".profile"), L::shell },
        { QStringLiteral(".zprofile"), L::shell },
        { QStringLiteral("dockerfile"), L::dockerfile },
        { QStringLiteral("containerfile"), L::dockerfile },
        { QStringLiteral("makefile"), L::makefile },
        { QStringLiteral("gnumakefile"), L::makefile },
        { QStringLiteral("bsdmakefile"), L::makefile },
        { QStringLiteral("cmakelists.txt"), L::cmake },
        { QStringLiteral("nginx.conf"), L::nginx },
        { QStringLiteral("httpd.conf"), L::apache },
        { QStringLiteral("apache2.conf"), L::apache },
        { QStringLiteral(".htaccess"), L::apache },
    };
    return table;
}

// Chooses the grammar class for a language. The two flags of MarkupHostGrammar are both false for
// plain markup, the first is true for Astro alone and the second for Twig alone.
GrammarPointer makeGrammar(BuiltInLanguage language)
{
    switch (language) {
    case L::json:
        return std::make_shared<const JSONGrammar>();
    case L::yaml:
        return std::make_shared<const YAMLGrammar>();
    case L::markdown:
        return std::make_shared<const MarkdownGrammar>();
    case L::html:
    case L::svelte:
    case L::vue:
    case L::xml:
        return std::make_shared<const MarkupHostGrammar>(false, false);
    case L::astro:
        return std::make_shared<const MarkupHostGrammar>(true, false);
    case L::twig:
        return std::make_shared<const MarkupHostGrammar>(false, true);
    // Every language that reaches this branch must have a spec, because the pointer is
    // dereferenced unchecked. The nine languages for which builtInSpec returns null are exactly
    // those with a case above; a new language needs either a case here or a spec there.
    default:
        return std::make_shared<const CLikeGrammar>(*builtInSpec(language));
    }
}

} // namespace

const std::array<BuiltInLanguage, builtInLanguageCount>& allCases()
{
    // The cast from index to enum works because the enumerators have no explicit values and so run
    // from 0 to 46 without gaps.
    static const auto cases = [] {
        std::array<BuiltInLanguage, builtInLanguageCount> all {};
        for (int i = 0; i < builtInLanguageCount; ++i)
            all[std::size_t(i)] = BuiltInLanguage(i);
        return all;
    }();
    return cases;
}

QString rawValue(BuiltInLanguage language)
{
    return QString::fromUtf16(entries[std::size_t(language)].identifier);
}

// Searches the rows in order and turns the matching index back into the enum. Case matters:
// "swift" is found, "Swift" gives no value.
std::optional<BuiltInLanguage> fromRawValue(QStringView identifier)
{
    for (int i = 0; i < builtInLanguageCount; ++i) {
        if (identifier == QStringView(entries[std::size_t(i)].identifier))
            return BuiltInLanguage(i);
    }
    return std::nullopt;
}

QString displayName(BuiltInLanguage language)
{
    const Entry& entry = entries[std::size_t(language)];
    if (entry.fixedName)
        return QString::fromUtf16(entry.fixedName);
    QString name = QString::fromUtf16(entry.identifier);
    // Only the first letter changes, as in "swift" to "Swift". Indexing is valid because no
    // identifier is empty.
    name[0] = name[0].toUpper();
    return name;
}

// The first call, for whichever language, makes all 47 grammars; later calls only copy a shared
// pointer.
GrammarPointer grammar(BuiltInLanguage language)
{
    static const auto grammars = [] {
        std::array<GrammarPointer, builtInLanguageCount> all;
        for (int i = 0; i < builtInLanguageCount; ++i)
            all[std::size_t(i)] = makeGrammar(BuiltInLanguage(i));
        return all;
    }();
    return grammars[std::size_t(language)];
}

// Walks the whole extension table backwards from value to key. Ruby yields gemspec, rake and rb,
// while Dockerfile, nginx and Apache yield an empty list.
QStringList extensions(BuiltInLanguage language)
{
    QStringList found;
    for (auto it = extensionTable().cbegin(); it != extensionTable().cend(); ++it) {
        if (it.value() == language)
            found.append(it.key());
    }
    // Every extension is ASCII, where code-point order is QString's order.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<BuiltInLanguage> detect(const QString& path, const std::optional<QString>& firstLine)
{
    // Both tables have lower-case keys, so lowering the name lets "Makefile" and "README.MD"
    // match.
    const QString name = lastPathComponent(path).toLower();
    if (const auto found = fileNameTable().constFind(name); found != fileNameTable().cend())
        return found.value();
    const QString extension = pathExtension(path).toLower();
    // An unknown extension is not the end of the search: "run.txt" starting with "#!/bin/sh" is
    // still detected as shell.
    if (!extension.isEmpty()) {
        if (const auto found = extensionTable().constFind(extension); found != extensionTable().cend())
            return found.value();
    }
    if (!firstLine || !firstLine->startsWith(QStringLiteral("#!")))
        return std::nullopt;
    // The tests look for a substring anywhere in the line, so "#!/usr/bin/env python3" matches
    // "python" without version or path being parsed.
    const QString interpreter = firstLine->toLower();
    if (interpreter.contains(u"python"))
        return L::python;
    if (interpreter.contains(u"node"))
        return L::javascript;
    if (interpreter.contains(u"php"))
        return L::php;
    // Kept last because two letters match easily: "#!/usr/share/bin/python3" also contains "sh"
    // but has already been answered as Python. It covers sh, bash, zsh, ksh and fish alike.
    if (interpreter.contains(u"sh"))
        return L::shell;
    return std::nullopt;
}

// Works with end, the length without trailing slashes. For "a/b/" end drops from 4 to 3, the last
// slash before it is at 1, and the middle part of length 3 - 1 - 1 is "b".
QString lastPathComponent(const QString& path)
{
    if (path.isEmpty())
        return {};
    qsizetype end = path.size();
    // Stopping at 1 leaves one character of a path made only of slashes, so "///" is treated like
    // "/".
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    if (slash < 0)
        return path.left(end);
    // Only the root itself meets both conditions; "/bin" also has its slash at 0, but its end is
    // 4, so it goes on to give "bin".
    if (slash == 0 && end == 1)
        return QStringLiteral("/");
    return path.mid(slash + 1, end - slash - 1);
}

QString pathExtension(const QString& path)
{
    const QString component = lastPathComponent(path);
    const qsizetype dot = component.lastIndexOf(u'.');
    // Covers no dot (-1) and a leading dot (0) at once. A dot at the very end, as in "file.",
    // passes and gives an empty text.
    if (dot <= 0)
        return {};
    return component.mid(dot + 1);
}

QString fileNameWithoutExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const QString extension = pathExtension(name);
    // The extra 1 removes the dot: "x.tar.gz" has 8 characters, less 2 for "gz" and 1 for the dot
    // leaves the 5 of "x.tar". With an empty extension nothing is cut, so "file." keeps its dot.
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

} // namespace tavlon::BuiltInLanguages
