#pragma once

// Helpers for the document and highlighter tests: decoded texts from byte literals, and diffs.

#include <string>
#include <string_view>
#include <vector>

#include "Diff.h"
#include "TextFile.h"

namespace tavlon::testing {

// A text over exactly these UTF-8 bytes (ill-formed ones included), split as the decoder splits.
inline TextFile documentText(std::string_view bytes)
{
    TextFile file;
    file.bytes = std::string(bytes);
    file.lines = TextFile::splitLines(file.bytes);
    return file;
}

// Each line followed by a line feed.
inline TextFile documentLines(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes.append(line).push_back('\n');
    return documentText(bytes);
}

inline FileDiff histogramDiff(const TextFile& before, const TextFile& after)
{
    return Diff::compute(before, after, DiffEngine::Algorithm::histogram, DiffOptions {}).value();
}

} // namespace tavlon::testing
