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
    std::optional<std::vector<TextFile>> texts = bench::readTexts(line->files, line->options.maxInputBytes);
    if (!texts)
        return 2;
    const auto document = MergeDocument::merge(std::move((*texts)[0]), std::move((*texts)[1]),
        std::move((*texts)[2]), line->algorithm, line->options, { line->files[1], line->files[0], line->files[2] });
    if (!document) {
        std::fprintf(stderr, "cannot merge: %s\n", document.error().description().c_str());
        return 2;
    }
    const std::string merged = document->render();
    std::fwrite(merged.data(), 1, merged.size(), stdout);
    return document->unresolvedCount() == 0 ? 0 : 1;
}
