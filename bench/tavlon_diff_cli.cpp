// Diffs two files with the line diff engine and prints unified-style hunk headers (with --unified
// also the removed and added lines, as `git diff -U0` does), so the engine can be timed as a whole
// process beside other tools. Also writes the benchmark corpus to files.
//
//   tavlon_diff_cli [--algorithm myers|histogram] [--whitespace exact|ignore-trailing|ignore-all]
//                   [--slider git|blank-lines] [--unified] BEFORE AFTER
//   tavlon_diff_cli --write-corpus FOLDER
// Exits 0 when the files do not differ, 1 when they do, 2 on a usage or input error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Diff.h"
#include "EngineCommandLine.h"
#include "LineDiffCorpus.h"

using namespace tavlon;

namespace {

bool readFile(const char* path, std::string& bytes)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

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

// "start,count" as unified diffs write it: one-based, and for an empty range the line before it.
void printRange(std::int64_t start, std::int64_t count)
{
    const std::int64_t shown = count == 0 ? start : start + 1;
    if (count == 1)
        std::printf("%lld", static_cast<long long>(shown));
    else
        std::printf("%lld,%lld", static_cast<long long>(shown), static_cast<long long>(count));
}

// The lines of one side of a hunk, each after its marker, as `git diff` prints them.
void printLines(const TextFile& text, std::int64_t start, std::int64_t count, char marker)
{
    for (std::int64_t index = start; index < start + count; ++index) {
        const LineRecord& line = text.lines[static_cast<std::size_t>(index)];
        std::fputc(marker, stdout);
        const std::string_view content = text.contentBytes(line);
        std::fwrite(content.data(), 1, content.size(), stdout);
        std::fputc('\n', stdout);
        if (line.ending == LineEnding::none)
            std::fputs("\\ No newline at end of file\n", stdout);
    }
}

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
    std::string bytes[2];
    for (int side = 0; side < 2; ++side) {
        if (!readFile(line->files[static_cast<std::size_t>(side)].c_str(), bytes[side])) {
            std::fprintf(stderr, "could not read %s\n", line->files[static_cast<std::size_t>(side)].c_str());
            return 2;
        }
    }
    std::expected<TextFile, DiffError> texts[2];
    for (int side = 0; side < 2; ++side) {
        texts[side] = TextFile::fromData(std::move(bytes[side]), line->options.maxInputBytes);
        if (!texts[side]) {
            std::fprintf(stderr, "%s: %s\n", line->files[static_cast<std::size_t>(side)].c_str(),
                texts[side].error().description().c_str());
            return 2;
        }
    }
    const auto result = Diff::compute(*texts[0], *texts[1], line->algorithm, line->options);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().description().c_str());
        return 2;
    }
    const FileDiff& diff = *result;
    for (const DiffHunk& hunk : diff.hunks) {
        std::fputs("@@ -", stdout);
        printRange(hunk.beforeStart, hunk.beforeCount);
        std::fputs(" +", stdout);
        printRange(hunk.afterStart, hunk.afterCount);
        std::fputs(" @@\n", stdout);
        if (line->has("--unified")) {
            printLines(*texts[0], hunk.beforeStart, hunk.beforeCount, '-');
            printLines(*texts[1], hunk.afterStart, hunk.afterCount, '+');
        }
    }
    return diff.isEmpty() ? 0 : 1;
}
