// Merges three files with the merge engine and writes the merged text (conflict markers included)
// to standard output, so the whole merge can be timed as a process beside other tools. Also
// writes the merge benchmark's inputs to files.
//
//   tavlon_merge_cli [--algorithm myers|histogram] [--whitespace exact|ignore-trailing|ignore-all]
//                    [--slider git|blank-lines] BASE LOCAL REMOTE
//   tavlon_merge_cli --write-corpus FOLDER
// Exits 0 when the merge is clean, 1 when conflicts remain, 2 on a usage or input error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "EngineCommandLine.h"
#include "MergeCorpus.h"
#include "MergeDocument.h"

using namespace tavlon;

namespace {

bool readFile(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    const auto line = bench::EngineCommandLine::parse(argc, argv, 3, {},
        "[--algorithm myers|histogram] [--whitespace exact|ignore-trailing|ignore-all] [--slider git|blank-lines] "
        "BASE LOCAL REMOTE | --write-corpus FOLDER");
    if (!line)
        return 2;
    if (line->corpusFolder) {
        const bench::CorpusTriple triple = bench::sourceTriple(0x3e4a, 400000, 1.0);
        const std::string& folder = *line->corpusFolder;
        if (!writeFile(folder + "/base.c", triple.base) || !writeFile(folder + "/local.c", triple.local)
            || !writeFile(folder + "/remote.c", triple.remote)) {
            std::fprintf(stderr, "could not write the corpus to %s\n", folder.c_str());
            return 2;
        }
        return 0;
    }
    std::string bytes[3];
    for (std::size_t i = 0; i < 3; ++i) {
        if (!readFile(line->files[i].c_str(), bytes[i])) {
            std::fprintf(stderr, "cannot read %s\n", line->files[i].c_str());
            return 2;
        }
    }
    const auto document = MergeDocument::mergeData(bytes[0], bytes[1], bytes[2], line->algorithm, line->options,
        { line->files[1], line->files[0], line->files[2] });
    if (!document) {
        std::fprintf(stderr, "cannot merge: %s\n", document.error().description().c_str());
        return 2;
    }
    const std::string merged = document->render();
    std::fwrite(merged.data(), 1, merged.size(), stdout);
    return document->unresolvedCount() == 0 ? 0 : 1;
}
