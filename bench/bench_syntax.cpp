// Syntax tokenizing on one thread, line by line: a generated 400,000-line C file through the C
// spec (and how much of that building the line scanners takes), a 100,000-line HTML file with
// script and style islands, a 100,000-line JSON file, and Markdown lines of brackets and angle
// brackets that never close (each line of the length given, a cost that must grow with the length,
// not with its square). Then the line token cache over the C
// file: one synchronous step of 128 lines, a jump to the last line in the background, and the
// memory the cache holds for the whole file.

#include "Syntax/BuiltInLanguage.h"
#include "Syntax/BuiltInSpecs.h"
#include "Syntax/CLikeGrammar.h"
#include "Syntax/JSONGrammar.h"
#include "Syntax/LineTokenCache.h"
#include "Syntax/MarkdownGrammar.h"
#include "Syntax/MarkupHostGrammar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QString>

#include <benchmark/benchmark.h>

#include <vector>
#include "support/QtBenchmarkMain.h"

using namespace tavlon;

namespace {

constexpr int cLineCount = 400000;

// C source of varied shape: declarations, calls, strings with escapes, line and block comments.
const QString& cText()
{
    static const QString text = [] {
        QString t;
        t.reserve(cLineCount * 40);
        for (int i = 0; i < cLineCount; ++i) {
            switch (i % 10) {
            case 0:
                t += QStringLiteral("static int compute_%1(const char* name, size_t count)\n").arg(i);
                break;
            case 1:
                t += QStringLiteral("{\n");
                break;
            case 2:
                t += QStringLiteral("    /* running total of %1 items */\n").arg(i);
                break;
            case 3:
                t += QStringLiteral("    uint32_t value = 0x%1u + %2.5e-3;\n").arg(i, 0, 16).arg(i % 97);
                break;
            case 4:
                t += QStringLiteral("    printf(\"%s: \\\"%d\\\"\\n\", name, (int)count); // report\n");
                break;
            case 5:
                t += QStringLiteral("    if (value > count && name != NULL) {\n");
                break;
            case 6:
                t += QStringLiteral("        value = helper(value, count) * 2;\n");
                break;
            case 7:
                t += QStringLiteral("    }\n");
                break;
            case 8:
                t += QStringLiteral("    return (int)value;\n");
                break;
            default:
                t += QStringLiteral("}\n");
                break;
            }
        }
        t.chop(1);
        return t;
    }();
    return text;
}

constexpr int markupLineCount = 100000;

// Pages of markup, each with a style island, a script island and a comment spanning lines.
const QString& htmlText()
{
    static const QString text = [] {
        static const char16_t* const page[] = {
            u"<!DOCTYPE html>",
            u"<html lang=\"en\">",
            u"<head>",
            u"  <style>",
            u"    body { margin: 0; color: #333; } /* base */",
            u"    @media (max-width: 600px) { .nav { display: none; } }",
            u"  </style>",
            u"</head>",
            u"<body class='main' data-id=42>",
            u"  <!-- navigation",
            u"       spans two lines -->",
            u"  <p>Text &amp; more text with <a href=\"/x?a=1&b=2\">a link</a>.</p>",
            u"  <script type=\"module\">",
            u"    const items = [1, 2, 3].map((x) => x * 2); // doubled",
            u"    function show(name) { console.log(`hi ${name}`); }",
            u"  </script>",
            u"  <input value=abc disabled/>",
            u"</body>",
            u"</html>",
            u"",
        };
        QString t;
        int written = 0;
        while (written < markupLineCount) {
            for (const char16_t* line : page) {
                if (written++ == markupLineCount)
                    break;
                t += QString::fromUtf16(line);
                t += u'\n';
            }
        }
        t.chop(1);
        return t;
    }();
    return text;
}

// One large array of records, pretty-printed, with a comment now and then.
const QString& jsonText()
{
    static const QString text = [] {
        QString t = QStringLiteral("[\n");
        int written = 1;
        for (int record = 0; written < markupLineCount - 1; ++record) {
            t += QStringLiteral("  {\n    \"id\": %1,\n    \"name\": \"item \\\"%1\\\"\",\n"
                                "    \"price\": -%1.25e+2, \"active\": true, \"tags\": [\"a\", null],\n"
                                "    // checked\n  },\n")
                     .arg(record);
            written += 6;
        }
        t += u']';
        return t;
    }();
    return text;
}

std::vector<QStringView> splitLines(const QString& text)
{
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            lines.push_back(QStringView(text).mid(start, i - start));
            start = i + 1;
        }
    }
    lines.push_back(QStringView(text).mid(start));
    return lines;
}

void BM_TokenizeCFile(benchmark::State& state)
{
    const auto lines = splitLines(cText());
    const CLikeGrammar grammar(*builtInSpec(BuiltInLanguage::c));
    std::vector<SyntaxToken> tokens;
    std::size_t tokenCount = 0;
    for (auto _ : state) {
        LineState lineState;
        tokenCount = 0;
        for (QStringView line : lines) {
            tokens.clear();
            const LineScanner scanner(line);
            lineState = grammar.tokenize(scanner, lineState, tokens);
            tokenCount += tokens.size();
        }
        benchmark::DoNotOptimize(lineState);
    }
    state.counters["lines"] = double(lines.size());
    state.counters["tokens"] = double(tokenCount);
}

void tokenizeLines(benchmark::State& state, const Grammar& grammar, const QString& text)
{
    const auto lines = splitLines(text);
    std::vector<SyntaxToken> tokens;
    for (auto _ : state) {
        LineState lineState;
        for (QStringView line : lines) {
            tokens.clear();
            const LineScanner scanner(line);
            lineState = grammar.tokenize(scanner, lineState, tokens);
        }
        benchmark::DoNotOptimize(lineState);
    }
    state.counters["lines"] = double(lines.size());
}

void BM_TokenizeHtmlFile(benchmark::State& state)
{
    tokenizeLines(state, MarkupHostGrammar(false, false), htmlText());
}

void BM_TokenizeJsonFile(benchmark::State& state)
{
    tokenizeLines(state, JSONGrammar(), jsonText());
}

// Four long Markdown lines: unclosed brackets, images, angle brackets and comment openers.
void BM_TokenizeMarkdownLongLines(benchmark::State& state)
{
    const int length = int(state.range(0));
    QString text;
    for (const QString piece :
        { QStringLiteral("[a "), QStringLiteral("![b"), QStringLiteral("<c"), QStringLiteral("<!--") })
        text += piece.repeated(length / int(piece.size())) + u'\n';
    text.chop(1);
    tokenizeLines(state, MarkdownGrammar(), text);
}

// Only the scanners of the same lines: its time over the one above is the scanners' share.
void BM_BuildScannersCFile(benchmark::State& state)
{
    const auto lines = splitLines(cText());
    for (auto _ : state) {
        std::size_t characters = 0;
        for (QStringView line : lines) {
            const LineScanner scanner(line);
            characters += std::size_t(scanner.size());
        }
        benchmark::DoNotOptimize(characters);
    }
}

std::shared_ptr<const TextLines> cLines()
{
    static const auto lines = TextLines::split(cText(), TextLines::CarriageReturns::keep);
    return lines;
}

// One step of the largest synchronous size, from an already advanced position.
void BM_CacheSynchronousStep(benchmark::State& state)
{
    const GrammarPointer grammar = BuiltInLanguages::grammar(BuiltInLanguage::c);
    for (auto _ : state) {
        state.PauseTiming();
        LineTokenCache cache(grammar, cLines());
        cache.advance(200000);
        state.ResumeTiming();
        const bool ready = cache.tokensReady(200000 + LineTokenCache::synchronousLimit + 1, nullptr);
        benchmark::DoNotOptimize(ready);
    }
}

// From a fresh cache to the last line's tokens, computed by the background preparation.
void BM_CacheJumpToLastLine(benchmark::State& state)
{
    const GrammarPointer grammar = BuiltInLanguages::grammar(BuiltInLanguage::c);
    std::size_t memory = 0;
    for (auto _ : state) {
        LineTokenCache cache(grammar, cLines());
        QEventLoop loop;
        const bool ready = cache.tokensReady(cache.lineCount() - 1, [&loop] { loop.quit(); });
        if (!ready)
            loop.exec();
        memory = cache.memoryBytes();
    }
    state.counters["cacheMB"] = double(memory) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(BM_TokenizeCFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildScannersCFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TokenizeHtmlFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TokenizeJsonFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TokenizeMarkdownLongLines)->Arg(8192)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheSynchronousStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheJumpToLastLine)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
