// Measures text search over a text of 10 million UTF-16 code units (about 10 MB of prose and
// code): literal search in each case mode, whole word, and regular expressions, with the match
// limit of the in-comparison search. The rare patterns scan the whole text; the common ones stop
// at the limit.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "TextSearch.h"

namespace {

using tavlon::SearchOptions;

const std::u16string& sampleText()
{
    static const std::u16string text = [] {
        static const char16_t* const words[] = { u"the", u"diff", u"engine", u"return", u"value;", u"if", u"(x", u"==",
            u"y)", u"{", u"}", u"line", u"text", u"caf\u00E9", u"na\u00EFve", u"r\u00E9sum\u00E9", u"\u00DCbung",
            u"stra\u00DFe", u"\U0001F600", u"Concat", u"count_1" };
        std::mt19937 random(42);
        std::u16string out;
        const std::size_t size = 10'000'000;
        out.reserve(size + 64);
        while (out.size() < size) {
            const int count = 5 + static_cast<int>(random() % 8);
            for (int i = 0; i < count; ++i) {
                if (i > 0)
                    out += u' ';
                out += words[random() % std::size(words)];
            }
            out += u'\n';
        }
        // One rare needle near the end so that the rare searches scan everything.
        out.insert(out.size() - 100, u" needleWord ");
        return out;
    }();
    return text;
}

void run(benchmark::State& state, std::u16string_view pattern, SearchOptions options)
{
    const std::u16string& text = sampleText();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto result
            = tavlon::TextSearch::find(pattern, text, options, tavlon::TextSearch::matchLimit, [] { return false; });
        found = result.ranges.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size() * sizeof(char16_t)));
}

void BM_LiteralRare(benchmark::State& state)
{
    run(state, u"needleWord", { .caseSensitive = true });
}
void BM_LiteralRareAnyCase(benchmark::State& state)
{
    run(state, u"NEEDLEWORD", {});
}
void BM_LiteralCommon(benchmark::State& state)
{
    run(state, u"engine", { .caseSensitive = true });
}
void BM_LiteralWholeWordRare(benchmark::State& state)
{
    // "cat" occurs only inside "Concat", so every occurrence is rejected.
    run(state, u"cat", { .caseSensitive = true, .wholeWord = true });
}
void BM_RegexRare(benchmark::State& state)
{
    run(state, u"needle[A-Z]\\w+", { .caseSensitive = true, .regularExpression = true });
}
void BM_RegexRareAnyCase(benchmark::State& state)
{
    run(state, u"NEEDLE[a-z]+", { .regularExpression = true });
}
void BM_RegexCommon(benchmark::State& state)
{
    run(state, u"r\\w+n", { .caseSensitive = true, .regularExpression = true });
}
void BM_RegexWholeWordRare(benchmark::State& state)
{
    run(state, u"cat", { .caseSensitive = true, .wholeWord = true, .regularExpression = true });
}

BENCHMARK(BM_LiteralRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralRareAnyCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralCommon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralWholeWordRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexRareAnyCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexCommon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexWholeWordRare)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
