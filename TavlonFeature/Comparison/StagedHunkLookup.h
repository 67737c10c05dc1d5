#pragma once

#include <QtCore/QList>

#include <cstdint>
#include <optional>

#include "Git/GitHunk.h"

namespace tavlon::ComparisonBar {

// The staged hunk under the change on screen, whatever the file's staging state: the working-tree
// lines [lower, upper) (zero-based) are carried into the index's numbering through the unstaged
// hunks (index against working tree) before the staged hunks (HEAD against index) are searched
// as stagingHunk searches.
std::optional<GitHunk> stagedHunkOnScreen(
    const QList<GitHunk>& unstaged, const QList<GitHunk>& staged, std::int64_t lower, std::int64_t upper);

} // namespace tavlon::ComparisonBar
