// Measures decoding whole files into a TextFile (encoding detection, transcoding to UTF-8 and
// line records) for 10 MB and 100 MB inputs in UTF-8, UTF-16 and Latin-1, next to a plain copy of
// the same number of bytes as the memory-bandwidth yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "Limits.h"
#include "TextEncoding.h"
#include "TextFile.h"

namespace {

constexpr std::int64_t megabyte = 1000 * 1000;

enum class Form { utf8, utf8Ascii, utf16LE, latin1 };

// Lines of five to twelve words, like prose mixed with code; a share of the words is not ASCII.
std::string sampleUTF8(std::size_t size, bool asciiOnly)
{
    static const char* const words[] = { "the", "diff", "engine", "return", "value;", "if", "(x", "==", "y)", "{", "}",
        "    ", "line", "text", "caf\xC3\xA9", "na\xC3\xAFve", "r\xC3\xA9sum\xC3\xA9",
        "\xC3\x9C"
        "bung",
        "stra\xC3\x9F"
        "e" };
    const std::size_t wordCount = asciiOnly ? 14 : std::size(words);
    std::mt19937 random(42);
    std::string out;
    out.reserve(size + 128);
    while (out.size() < size) {
        const int count = 5 + static_cast<int>(random() % 8);
        for (int index = 0; index < count; ++index) {
            if (index > 0)
                out += ' ';
            out += words[random() % wordCount];
        }
        out += '\n';
    }
    out.resize(size);
    while (!out.empty() && static_cast<unsigned char>(out.back()) >= 0x80)
        out.pop_back(); // no character cut in half at the end
    return out;
}

std::string toUTF16LE(const std::string& utf8)
{
    std::string out = "\xFF\xFE";
    out.reserve(utf8.size() * 2 + 2);
    std::size_t position = 0;
    while (position < utf8.size()) {
        const char32_t scalar = tavlon::readUTF8Scalar(utf8, position);
        out += static_cast<char>(scalar & 0xFF);
        out += static_cast<char>(scalar >> 8); // the sample holds no characters beyond U+FFFF
    }
    return out;
}

std::string toLatin1(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t position = 0;
    while (position < utf8.size())
        out += static_cast<char>(tavlon::readUTF8Scalar(utf8, position));
    return out;
}

// The input of a form, about `megabytes` MB long, made once per run.
const std::string& input(Form form, std::int64_t megabytes)
{
    static std::map<std::pair<Form, std::int64_t>, std::string> inputs;
    auto& cached = inputs[{ form, megabytes }];
    if (cached.empty()) {
        const auto size = static_cast<std::size_t>(megabytes * megabyte);
        switch (form) {
        case Form::utf8:
            cached = sampleUTF8(size, false);
            break;
        case Form::utf8Ascii:
            cached = sampleUTF8(size, true);
            break;
        case Form::utf16LE:
            cached = toUTF16LE(sampleUTF8(size / 2, false));
            break;
        case Form::latin1:
            cached = toLatin1(sampleUTF8(size, false));
            break;
        }
    }
    return cached;
}

void decodeBenchmark(benchmark::State& state, Form form, tavlon::TextEncoding expected)
{
    const std::string& data = input(form, state.range(0));
    for (auto _ : state) {
        auto file = tavlon::TextFile::fromBytes(std::string_view(data), tavlon::maxComparisonInputBytes);
        if (!file || file->encoding != expected) {
            state.SkipWithError("unexpected decoding result");
            break;
        }
        benchmark::DoNotOptimize(file->lines.data());
        state.counters["lines"] = static_cast<double>(file->lines.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

} // namespace

static void BM_DecodeUTF8(benchmark::State& state)
{
    decodeBenchmark(state, Form::utf8, tavlon::TextEncoding::utf8);
}
static void BM_DecodeUTF8Ascii(benchmark::State& state)
{
    decodeBenchmark(state, Form::utf8Ascii, tavlon::TextEncoding::utf8);
}
static void BM_DecodeUTF16LE(benchmark::State& state)
{
    decodeBenchmark(state, Form::utf16LE, tavlon::TextEncoding::utf16LE);
}
static void BM_DecodeLatin1(benchmark::State& state)
{
    decodeBenchmark(state, Form::latin1, tavlon::TextEncoding::latin1);
}

// Decoding a buffer handed over by the caller (as after reading a file): no copy of the bytes.
static void BM_DecodeUTF8Owned(benchmark::State& state)
{
    const std::string& data = input(Form::utf8, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::string buffer = data;
        state.ResumeTiming();
        auto file = tavlon::TextFile::fromData(std::move(buffer), tavlon::maxComparisonInputBytes);
        benchmark::DoNotOptimize(file->lines.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// A plain copy of the UTF-8 input into a fresh buffer: what memory bandwidth allows.
static void BM_CopyBaseline(benchmark::State& state)
{
    const std::string& data = input(Form::utf8, state.range(0));
    for (auto _ : state) {
        std::string copy(data);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

BENCHMARK(BM_CopyBaseline)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUTF8)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUTF8Ascii)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUTF8Owned)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUTF16LE)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLatin1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
