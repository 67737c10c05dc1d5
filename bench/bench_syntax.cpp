// Syntax tokenizing on one thread: a generated 400,000-line C file through the C spec, line by
// line, and how much of that building the line scanners takes.

#include "Syntax/BuiltInSpecs.h"
#include "Syntax/CLikeGrammar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include <benchmark/benchmark.h>

#include <vector>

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

} // namespace

BENCHMARK(BM_TokenizeCFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildScannersCFile)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
