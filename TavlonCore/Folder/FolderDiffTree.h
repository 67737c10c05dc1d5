#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

#include "Folder/FolderFilter.h"
#include "Folder/FolderNode.h"
#include "Folder/FolderRow.h"
#include "Folder/FolderSort.h"
#include "Folder/RollupCounts.h"
#include "Folder/ScanNode.h"

namespace tavlon {

// The model of one folder comparison: the scanner's first-phase tree as nodes, indexed by
// relative path, whose file statuses are updated as comparisons finish and whose folders are
// rolled up in one pass per batch. Main thread only.
//
// Calling order: build it from the scanner's tree; per batch of resolved statuses call
// setStatus once per status (a later one for the same path wins), then recomputeRollups once,
// then make the rows.
class FolderDiffTree {
public:
    explicit FolderDiffTree(const ScanNode& root);
    FolderDiffTree(const FolderDiffTree&) = delete;
    FolderDiffTree& operator=(const FolderDiffTree&) = delete;

    const FolderNode& root() const { return *root_; }
    // The root's roll-up.
    const RollupCounts& totals() const { return root_->rollup; }
    // The node indexed under the relative path, or null.
    const FolderNode* node(const QString& relativePath) const;

    // Sets the status of the node at the path; an unknown path changes nothing. No roll-up.
    void setStatus(FolderEntryStatus status, const QString& relativePath);
    // Brings every roll-up and every folder's status up to date, one pass, no allocation.
    void recomputeRollups();
    // The relative paths of the modified files, depth first in children order.
    QStringList modifiedFilePaths() const;

    // The top-level rows: the root's children filtered by status and by the search text
    // (trimmed and lower-cased; matched against entry names only, never their paths), sorted
    // at every level. Not compacted: see compact.
    QList<FolderRow> rows(FolderFilter filter, const QString& query, const FolderSort& sort) const;
    // The node's row with its filtered, sorted child rows, or none when it is filtered out.
    // `normalizedQuery` is already trimmed and lower-cased.
    static std::optional<FolderRow> row(
        const FolderNode& node, FolderFilter filter, const QString& normalizedQuery, const FolderSort& sort);

    // Whether `a` goes before `b` among siblings: folders first in both directions, then the
    // sort field in the chosen direction, then the identifiers in ascending order.
    static bool areInIncreasingOrder(const FolderRow& a, const FolderRow& b, const FolderSort& sort);
    // The two rows by one field: <0, 0 or >0.
    static int compare(const FolderRow& a, const FolderRow& b, FolderSortField field);
    // A folder whose visible children reduce to exactly one row becomes that row, named
    // "<folder> / <child>", bottom up.
    static FolderRow compact(FolderRow row);

private:
    void index(FolderNode& node);
    static RollupCounts rollUp(FolderNode& node);

    std::unique_ptr<FolderNode> root_;
    QHash<QString, FolderNode*> index_;
};

} // namespace tavlon
