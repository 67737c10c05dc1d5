// Measures the inline word diff over 10,000 changed line pairs of source-like text (each pair
// differs in a few words), in each whitespace rule, and over one pair of long lines near the
// length cap whose words mostly differ (the bisection's cost limit bounds that case); then the
// comparison by chunks of lines far past the cap: a minified file's one line of 200,000 records
// (18 MB) with two records changed far apart, and two unrelated lines of 18 MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "InlineDiff.h"

namespace {

using Whitespace = tavlon::DiffOptions::Whitespace;

const char* const words[] = { "let", "total", "=", "count", "+", "1;", "if", "(x", "==", "y)", "{", "}", "return",
    "value", "caf\xC3\xA9", "items[i]", "->", "next", "foo(a,", "b)", "\t", "sum", "0x1F", "//", "note:" };

std::string sampleLine(std::mt19937& random, int wordCount)
{
    std::string line = "    ";
    for (int i = 0; i < wordCount; ++i) {
        if (i > 0)
            line += ' ';
        line += words[random() % std::size(words)];
    }
    return line;
}

// The after line is the before line with about one word in five replaced, dropped or doubled.
std::string edited(std::mt19937& random, const std::string& line)
{
    std::string out;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        const std::string word = line.substr(start, end - start);
        switch (random() % 15) {
        case 0:
            out += words[random() % std::size(words)];
            break;
        case 1:
            break;
        case 2:
            out += word + " " + word;
            break;
        default:
            out += word;
        }
        if (end < line.size())
            out += ' ';
        start = end + 1;
    }
    return out;
}

struct Pairs {
    std::vector<std::string> before;
    std::vector<std::string> after;
};

const Pairs& changedPairs()
{
    static const Pairs pairs = [] {
        Pairs result;
        std::mt19937 random(7);
        for (int i = 0; i < 10000; ++i) {
            std::string line = sampleLine(random, 6 + static_cast<int>(random() % 14));
            std::string other = edited(random, line);
            if (other == line)
                other += " x";
            result.before.push_back(std::move(line));
            result.after.push_back(std::move(other));
        }
        return result;
    }();
    return pairs;
}

void BM_InlineCompute10kPairs(benchmark::State& state)
{
    const auto rule = static_cast<Whitespace>(state.range(0));
    const Pairs& pairs = changedPairs();
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < pairs.before.size(); ++i)
        bytes += static_cast<std::int64_t>(pairs.before[i].size() + pairs.after[i].size());
    for (auto _ : state) {
        std::size_t spans = 0;
        for (std::size_t i = 0; i < pairs.before.size(); ++i)
            spans += tavlon::InlineDiffEngine::compute(pairs.before[i], pairs.after[i], rule).beforeSpans.size();
        benchmark::DoNotOptimize(spans);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.before.size()));
}
BENCHMARK(BM_InlineCompute10kPairs)
    ->Arg(static_cast<int>(Whitespace::exact))
    ->Arg(static_cast<int>(Whitespace::ignoreTrailing))
    ->Arg(static_cast<int>(Whitespace::ignoreAll))
    ->Unit(benchmark::kMillisecond);

void BM_InlineSegments10kPairs(benchmark::State& state)
{
    const Pairs& pairs = changedPairs();
    for (auto _ : state) {
        std::size_t segments = 0;
        for (std::size_t i = 0; i < pairs.before.size(); ++i)
            segments += tavlon::InlineDiffEngine::segments(pairs.before[i], pairs.after[i], Whitespace::exact).size();
        benchmark::DoNotOptimize(segments);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.before.size()));
}
BENCHMARK(BM_InlineSegments10kPairs)->Unit(benchmark::kMillisecond);

// Two unrelated lines of just under 100,000 bytes each.
void BM_InlineComputeLongUnrelatedLines(benchmark::State& state)
{
    std::mt19937 random(11);
    std::string before;
    std::string after;
    while (before.size() < 99000)
        before += sampleLine(random, 20);
    while (after.size() < 99000)
        after += sampleLine(random, 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(tavlon::InlineDiffEngine::compute(before, after, Whitespace::exact));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(before.size() + after.size()));
}
BENCHMARK(BM_InlineComputeLongUnrelatedLines)->Unit(benchmark::kMillisecond);

// `json.dumps` of `count` small records with no spaces, the records in `changed` changed.
std::string minifiedRecords(int count, std::initializer_list<int> changed = {})
{
    std::string line = "[";
    for (int i = 0; i < count; ++i) {
        const bool isChanged = std::find(changed.begin(), changed.end(), i) != changed.end();
        if (i > 0)
            line += ',';
        line += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + (isChanged ? "changed " : "") + "record "
            + std::to_string(i) + "\",\"group\":\"g" + std::to_string(i % 53) + "\",\"score\":"
            + std::to_string(isChanged ? -1 : i * 7919 % 100000) + ",\"ok\":" + (i % 3 ? "false" : "true")
            + ",\"tags\":[\"a\",\"b\"]}";
    }
    return line + "]";
}

void BM_InlineChunkedMinifiedPair(benchmark::State& state)
{
    const std::string before = minifiedRecords(200000);
    const std::string after = minifiedRecords(200000, { 66666, 133333 });
    std::size_t segments = 0;
    for (auto _ : state) {
        segments = tavlon::InlineDiffEngine::chunkedSegments(before, after, static_cast<Whitespace>(state.range(0))).size();
        benchmark::DoNotOptimize(segments);
    }
    state.counters["segments"] = double(segments);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(before.size() + after.size()));
}
BENCHMARK(BM_InlineChunkedMinifiedPair)
    ->Arg(static_cast<int>(Whitespace::exact))
    ->Arg(static_cast<int>(Whitespace::ignoreAll))
    ->Unit(benchmark::kMillisecond);

// Two unrelated lines of 18 MB: the search over the chunks meets its cost limit everywhere.
void BM_InlineChunkedUnrelatedLines(benchmark::State& state)
{
    std::mt19937 random(13);
    std::string before;
    std::string after;
    while (before.size() < 18'000'000)
        before += sampleLine(random, 20);
    while (after.size() < 18'000'000)
        after += sampleLine(random, 20);
    std::size_t segments = 0;
    for (auto _ : state) {
        segments = tavlon::InlineDiffEngine::chunkedSegments(before, after, Whitespace::exact).size();
        benchmark::DoNotOptimize(segments);
    }
    state.counters["segments"] = double(segments);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(before.size() + after.size()));
}
BENCHMARK(BM_InlineChunkedUnrelatedLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
