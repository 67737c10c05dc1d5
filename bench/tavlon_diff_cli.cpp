// Diffs two files with the line diff engine and prints unified-style hunk headers (with --unified
// also the removed and added lines, as `git diff -U0` does), so the engine can be timed as a whole
// process beside other tools. Also writes the benchmark corpus to files.
//
//   tavlon_diff_cli [--algorithm myers|histogram] [--whitespace exact|ignore-trailing|ignore-all]
//                   [--slider git|blank-lines] [--unified] BEFORE AFTER
//   tavlon_diff_cli --write-corpus FOLDER
// Exits 0 when the files do not differ, 1 when they do, 2 on a usage or input error.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Diff.h"
#include "EngineCommandLine.h"
#include "LineDiffCorpus.h"

using namespace tavlon;

namespace {

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

int writeCorpus(const std::string& folder)
{
    const bench::CorpusPair source = bench::sourcePair(0x51ce, 400000, 1.0);
    const bench::CorpusPair repetitive = bench::repetitivePair(0xbad, 50000, 8);
    const bool ok = writeFile(folder + "/source-before.c", source.before)
        && writeFile(folder + "/source-after.c", source.after)
        && writeFile(folder + "/repetitive-before.txt", repetitive.before)
        && writeFile(folder + "/repetitive-after.txt", repetitive.after);
    if (!ok)
        std::fprintf(stderr, "could not write the corpus to %s\n", folder.c_str());
    return ok ? 0 : 2;
}

// Hunk headers and lines gathered in one buffer, written out in large blocks.
class Output {
public:
    // "start,count" as unified diffs write it: one-based, and for an empty range the line before it.
    void range(std::int64_t start, std::int64_t count)
    {
        number(count == 0 ? start : start + 1);
        if (count != 1) {
            buffer_.push_back(',');
            number(count);
        }
    }

    void text(std::string_view bytes)
    {
        buffer_.append(bytes);
        if (buffer_.size() >= blockBytes)
            flush();
    }

    // The lines of one side of a hunk, each after its marker, as `git diff` prints them.
    void lines(const TextFile& file, std::int64_t start, std::int64_t count, char marker)
    {
        for (std::int64_t index = start; index < start + count; ++index) {
            const LineRecord& line = file.lines[static_cast<std::size_t>(index)];
            buffer_.push_back(marker);
            buffer_.append(file.contentBytes(line));
            buffer_.push_back('\n');
            if (line.ending() == LineEnding::none)
                buffer_.append("\\ No newline at end of file\n");
            if (buffer_.size() >= blockBytes)
                flush();
        }
    }

    void flush()
    {
        std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        buffer_.clear();
    }

private:
    static constexpr std::size_t blockBytes = 1 << 20;

    void number(std::int64_t value)
    {
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        buffer_.append(digits, end);
    }

    std::string buffer_;
};

} // namespace

int main(int argc, char** argv)
{
    const auto line = bench::EngineCommandLine::parse(argc, argv, 2, { "--unified" },
        "[--algorithm myers|histogram] [--whitespace exact|ignore-trailing|ignore-all] [--slider git|blank-lines] "
        "[--unified] BEFORE AFTER | --write-corpus FOLDER");
    if (!line)
        return 2;
    if (line->corpusFolder)
        return writeCorpus(*line->corpusFolder);
    const std::optional<std::vector<TextFile>> texts = bench::readTexts(line->files, line->options.maxInputBytes);
    if (!texts)
        return 2;
    const auto result = Diff::compute((*texts)[0], (*texts)[1], line->algorithm, line->options);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().description().c_str());
        return 2;
    }
    const FileDiff& diff = *result;
    Output output;
    for (const DiffHunk& hunk : diff.hunks) {
        output.text("@@ -");
        output.range(hunk.beforeStart, hunk.beforeCount);
        output.text(" +");
        output.range(hunk.afterStart, hunk.afterCount);
        output.text(" @@\n");
        if (line->has("--unified")) {
            output.lines((*texts)[0], hunk.beforeStart, hunk.beforeCount, '-');
            output.lines((*texts)[1], hunk.afterStart, hunk.afterCount, '+');
        }
    }
    output.flush();
    return diff.isEmpty() ? 0 : 1;
}
