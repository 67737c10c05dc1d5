#pragma once

// Helpers for the row model tests: decoded texts from string literals.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "DiffTypes.h"
#include "RowModel/HunkPairing.h"
#include "TextFile.h"

namespace tavlon::testing {

// A decoded text over UTF-8 bytes, split into lines as the decoder splits them.
inline TextFile rowModelText(std::string_view text)
{
    TextFile file;
    file.bytes = std::string(text);
    file.lines = TextFile::splitLines(text);
    return file;
}

// Each line followed by a line feed.
inline TextFile rowModelLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text.append(line).push_back('\n');
    return rowModelText(text);
}

} // namespace tavlon::testing

namespace tavlon {

// Readable failure messages for hunks and alignment steps.
inline void PrintTo(const DiffHunk& hunk, std::ostream* out)
{
    *out << "(" << hunk.beforeStart << ", " << hunk.beforeCount << ", " << hunk.afterStart << ", " << hunk.afterCount
         << ")";
}

namespace HunkPairing {
inline void PrintTo(const Step& step, std::ostream* out)
{
    switch (step.kind) {
    case Step::Kind::match:
        *out << "match(" << step.a << ", " << step.b << ")";
        break;
    case Step::Kind::removeA:
        *out << "removeA(" << step.a << ")";
        break;
    case Step::Kind::insertB:
        *out << "insertB(" << step.b << ")";
        break;
    }
}
} // namespace HunkPairing

} // namespace tavlon
