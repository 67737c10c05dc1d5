/*
 * Checks how a language is found for a file and what is recorded for each language. Detection
 * takes a path and, if there is one, the file's first line; it tries the whole file name, then the
 * extension, then the interpreter named after "#!". The path helpers are tested apart from
 * detection, and the last test walks the full list of languages to check raw names, extensions and
 * grammars against fixed totals and samples.
 */
#include <gtest/gtest.h>

#include "Syntax/BuiltInLanguage.h"
#include "Syntax/CLikeGrammar.h"
#include "Syntax/JSONGrammar.h"
#include "Syntax/MarkupHostGrammar.h"

using namespace tavlon;

namespace {

using L = BuiltInLanguage;

// Turns the result into its raw name, so the table below can hold plain text; a file with no
// detected language stays nullopt.
std::optional<QString> detected(const QString& path, const std::optional<QString>& firstLine = std::nullopt)
{
    const auto language = BuiltInLanguages::detect(path, firstLine);
    return language ? std::optional<QString>(BuiltInLanguages::rawValue(*language)) : std::nullopt;
}

} // namespace

TEST(BuiltInLanguageTest, DetectionByNameExtensionThenInterpreter)
{
    // An unset firstLine means only the path is known, and an unset language means nothing may be
    // detected.
    struct Case {
        QString path;
        std::optional<QString> firstLine;
        std::optional<QString> language;
    };
    const auto some = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
    // The rows fix the order of the steps. "nginx.conf" gives nginx while "x.conf" gives ini, so a
    // whole name beats an extension; "build.py" stays python although its first line names sh, so
    // an extension beats the interpreter. "Dockerfile.dev" gives nothing, since a known name with
    // something added is no match. Case is ignored in "MAIN.H" and in "PYTHON". After env the
    // first word counts, so "python -- sh" is python, and a space before "#!" rules the line out.
    const std::vector<Case> cases {
        { QStringLiteral("/src/Makefile"), {}, some("makefile") },
        { QStringLiteral("GNUmakefile"), {}, some("makefile") },
        { QStringLiteral("BSDmakefile"), {}, some("makefile") },
        { QStringLiteral("rules.mk"), {}, some("makefile") },
        { QStringLiteral("/etc/nginx/nginx.conf"), {}, some("nginx") },
        { QStringLiteral("httpd.conf"), {}, some("apache") },
        { QStringLiteral("apache2.conf"), {}, some("apache") },
        { QStringLiteral("x.conf"), {}, some("ini") },
        { QStringLiteral("/home/me/.htaccess"), {}, some("apache") },
        { QStringLiteral(".bashrc"), {}, some("shell") },
        { QStringLiteral(".zprofile"), {}, some("shell") },
        { QStringLiteral("CMakeLists.txt"), {}, some("cmake") },
        { QStringLiteral("Dockerfile.dev"), {}, std::nullopt },
        { QStringLiteral("MAIN.H"), {}, some("c") },
        { QStringLiteral("notes.MD"), {}, some("markdown") },
        { QStringLiteral("a.tfvars"), {}, some("hcl") },
        { QStringLiteral("build.py"), some("#!/bin/sh"), some("python") },
        { QStringLiteral("tool"), some("#!/usr/bin/env python3"), some("python") },
        { QStringLiteral("tool"), some("#!/usr/bin/env node"), some("javascript") },
        { QStringLiteral("tool"), some("#!/usr/bin/php"), some("php") },
        { QStringLiteral("tool"), some("#!/bin/zsh"), some("shell") },
        { QStringLiteral("tool"), some("#!/usr/bin/env PYTHON"), some("python") },
        { QStringLiteral("tool"), some("#!/usr/bin/env python -- sh"), some("python") },
        { QStringLiteral("tool"), some("#!/usr/bin/env ruby"), std::nullopt },
        { QStringLiteral("tool"), some("#!/usr/bin/perl"), std::nullopt },
        { QStringLiteral("tool"), some(" #!/bin/sh"), std::nullopt },
        { QStringLiteral("tool"), std::nullopt, std::nullopt },
        { QStringLiteral("archive."), std::nullopt, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(detected(c.path, c.firstLine), c.language) << c.path.toStdString();
}

TEST(BuiltInLanguageTest, PathHelpersFollowTheLastComponent)
{
    EXPECT_EQ(BuiltInLanguages::pathExtension(QStringLiteral(".bashrc")), QString()) << "a leading dot is no extension";
    // The dot belongs to a folder, so it must not yield "b/file" as an extension.
    EXPECT_EQ(BuiltInLanguages::pathExtension(QStringLiteral("/a.b/file")), QString());
    EXPECT_EQ(BuiltInLanguages::pathExtension(QStringLiteral("x.tar.gz")), QStringLiteral("gz"));
    // The leading dot is passed over, yet a later one still starts an extension.
    EXPECT_EQ(BuiltInLanguages::pathExtension(QStringLiteral("/d/.config.json")), QStringLiteral("json"));
    // A slash at the end is ignored, so a folder path gives the folder's name and not empty text.
    EXPECT_EQ(BuiltInLanguages::lastPathComponent(QStringLiteral("/a/b/")), QStringLiteral("b"));
    EXPECT_EQ(BuiltInLanguages::lastPathComponent(QStringLiteral("name")), QStringLiteral("name"));
    EXPECT_EQ(BuiltInLanguages::lastPathComponent(QString()), QString());
}

TEST(BuiltInLanguageTest, NamesTablesAndGrammars)
{
    // Adding or removing a language means changing this total, and the extension total below if it
    // has extensions.
    EXPECT_EQ(BuiltInLanguages::allCases().size(), 47u);
    int extensionCount = 0;
    for (L language : BuiltInLanguages::allCases()) {
        EXPECT_EQ(BuiltInLanguages::fromRawValue(BuiltInLanguages::rawValue(language)), language);
        extensionCount += int(BuiltInLanguages::extensions(language).size());
        EXPECT_NE(BuiltInLanguages::grammar(language), nullptr);
    }
    // This is a sum over the languages, so an extension listed under two of them would count
    // twice.
    EXPECT_EQ(extensionCount, 94);
    // Raw names are matched with case, unlike the extensions in detection.
    EXPECT_EQ(BuiltInLanguages::fromRawValue(u"Swift"), std::nullopt);
    EXPECT_EQ(BuiltInLanguages::fromRawValue(u"objective-c"), std::nullopt);
    EXPECT_EQ(BuiltInLanguages::displayName(L::nginx), QStringLiteral("nginx"));
    EXPECT_EQ(BuiltInLanguages::displayName(L::csharp), QStringLiteral("C#"));
    EXPECT_EQ(BuiltInLanguages::displayName(L::protobuf), QStringLiteral("Protocol Buffers"));
    EXPECT_EQ(BuiltInLanguages::displayName(L::dockerfile), QStringLiteral("Dockerfile"));
    // Lists are compared position by position, so the order counts as well as the content.
    EXPECT_EQ(BuiltInLanguages::extensions(L::cpp), (QStringList { "c++", "cc", "cpp", "cxx", "hh", "hpp", "hxx" }));
    EXPECT_EQ(BuiltInLanguages::extensions(L::objectivec), (QStringList { "m", "mm" }));
    // With no extensions, nginx is reached by file name, as "nginx.conf" shows above.
    EXPECT_TRUE(BuiltInLanguages::extensions(L::nginx).isEmpty());

    EXPECT_NE(dynamic_cast<const JSONGrammar*>(BuiltInLanguages::grammar(L::json).get()), nullptr);
    // The cast gives null if the grammar is of another type, and the ASSERT then ends the test
    // before astro is used. The raw pointer owns nothing, so the lines after it rely on the
    // grammar outliving this call.
    const auto* astro = dynamic_cast<const MarkupHostGrammar*>(BuiltInLanguages::grammar(L::astro).get());
    ASSERT_NE(astro, nullptr);
    EXPECT_TRUE(astro->frontmatter());
    EXPECT_FALSE(astro->twig());
    EXPECT_NE(dynamic_cast<const CLikeGrammar*>(BuiltInLanguages::grammar(L::zig).get()), nullptr);
    // Compares the pointers, not the content: both calls must hand out the same object.
    EXPECT_EQ(BuiltInLanguages::grammar(L::c), BuiltInLanguages::grammar(L::c)) << "made once";
}
