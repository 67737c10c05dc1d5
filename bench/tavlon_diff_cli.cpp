// Diffs two files with the line diff engine and prints unified-style hunk headers, so the engine
// can be timed as a whole process beside other tools. Also writes the benchmark corpus to files.
//
//   tavlon_diff_cli [--myers] [--blank-lines] BEFORE AFTER
//   tavlon_diff_cli --write-corpus FOLDER
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Diff.h"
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

} // namespace

int main(int argc, char** argv)
{
    DiffEngine::Algorithm algorithm = DiffEngine::Algorithm::histogram;
    DiffOptions options;
    const char* paths[2] = { nullptr, nullptr };
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-corpus") == 0 && i + 1 < argc)
            return writeCorpus(argv[i + 1]);
        if (std::strcmp(argv[i], "--myers") == 0)
            algorithm = DiffEngine::Algorithm::myers;
        else if (std::strcmp(argv[i], "--blank-lines") == 0)
            options.slider = DiffOptions::SliderMode::blankLines;
        else if (pathCount < 2)
            paths[pathCount++] = argv[i];
    }
    if (pathCount != 2) {
        std::fprintf(stderr,
            "usage: %s [--myers] [--blank-lines] BEFORE AFTER\n"
            "       %s --write-corpus FOLDER\n",
            argv[0], argv[0]);
        return 2;
    }
    std::string beforeBytes, afterBytes;
    for (int side = 0; side < 2; ++side) {
        if (!readFile(paths[side], side == 0 ? beforeBytes : afterBytes)) {
            std::fprintf(stderr, "could not read %s\n", paths[side]);
            return 2;
        }
    }
    const auto result = Diff::compute(std::move(beforeBytes), std::move(afterBytes), algorithm, options);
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
    }
    return diff.isEmpty() ? 0 : 1;
}
