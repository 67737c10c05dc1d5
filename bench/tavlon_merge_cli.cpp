// Merges three files with the merge engine and writes the merged text (conflict markers included)
// to standard output, so the whole merge can be timed as a process beside other tools. Also
// writes the merge benchmark's inputs to files.
//
//   tavlon_merge_cli [--myers] BASE LOCAL REMOTE
//   tavlon_merge_cli --write-corpus FOLDER
// Exits with the number of conflicts (at most 127), 2 when a file cannot be read or merged.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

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
    if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0) {
        const bench::CorpusTriple triple = bench::sourceTriple(0x3e4a, 400000, 1.0);
        const std::string folder = argv[2];
        if (!writeFile(folder + "/base.c", triple.base) || !writeFile(folder + "/local.c", triple.local)
            || !writeFile(folder + "/remote.c", triple.remote)) {
            std::fprintf(stderr, "could not write the corpus to %s\n", folder.c_str());
            return 2;
        }
        return 0;
    }
    int first = 1;
    DiffEngine::Algorithm algorithm = DiffEngine::Algorithm::histogram;
    if (argc > 1 && std::strcmp(argv[1], "--myers") == 0) {
        algorithm = DiffEngine::Algorithm::myers;
        first = 2;
    }
    if (argc - first != 3) {
        std::fprintf(stderr, "usage: %s [--myers] BASE LOCAL REMOTE | --write-corpus FOLDER\n", argv[0]);
        return 2;
    }
    std::string bytes[3];
    for (int i = 0; i < 3; ++i) {
        if (!readFile(argv[first + i], bytes[i])) {
            std::fprintf(stderr, "cannot read %s\n", argv[first + i]);
            return 2;
        }
    }
    const auto document = MergeDocument::mergeData(
        bytes[0], bytes[1], bytes[2], algorithm, {}, { argv[first + 1], argv[first], argv[first + 2] });
    if (!document) {
        std::fprintf(stderr, "cannot merge: %s\n", document.error().description().c_str());
        return 2;
    }
    const std::string merged = document->render();
    std::fwrite(merged.data(), 1, merged.size(), stdout);
    const auto conflicts = static_cast<int>(document->conflicts().size());
    return conflicts > 127 ? 127 : conflicts;
}
