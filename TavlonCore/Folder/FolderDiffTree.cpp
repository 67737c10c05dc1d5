/*
 * Holds a folder comparison as a tree of nodes and turns it into filtered, sorted rows for
 * display. The constructor copies the scan result, indexes the nodes by relative path and computes
 * the folder totals. Later status changes go through the index and reach the parent folders only
 * when the rollups are recomputed. Rows are built by sortedRows() and row() calling each other,
 * one level of the tree at a time, without changing the nodes.
 */
#include "Folder/FolderDiffTree.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Support/LocalizedStandardCompare.h"

namespace tavlon {
namespace {

// The raw values' code-point order: error, identical, modified, onlyLeft, onlyRight, scanning.
int rawValueOrder(FolderEntryStatus status)
{
    switch (status) {
    case FolderEntryStatus::error: return 0;
    case FolderEntryStatus::identical: return 1;
    case FolderEntryStatus::modified: return 2;
    case FolderEntryStatus::onlyLeft: return 3;
    case FolderEntryStatus::onlyRight: return 4;
    case FolderEntryStatus::scanning: return 5;
    }
    return 5;
}

template <class T> int threeWay(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// A sibling row with the node it was made from, whose collation key sorts it by name.
struct Candidate {
    FolderRow row;
    // Borrowed from the tree, so a candidate must not outlive it.
    const FolderNode* node;
};

// Siblings share their parent's path, so their identifiers order as their names do.
int compareNames(const Candidate& a, const Candidate& b)
{
    return localizedStandardCompare(a.node->nameKey(), a.node->name, b.node->nameKey(), b.node->name);
}

void sortSiblings(std::vector<Candidate>& candidates, const FolderSort& sort)
{
    std::stable_sort(candidates.begin(), candidates.end(), [&sort](const Candidate& a, const Candidate& b) {
        // Folders come before files in both directions; only the field order below is reversed.
        if (a.row.isDirectory != b.row.isDirectory)
            return a.row.isDirectory;
        const int order = sort.field == FolderSortField::name
            ? compareNames(a, b)
            : FolderDiffTree::compare(a.row, b.row, sort.field);
        if (order != 0)
            return sort.ascending ? order < 0 : order > 0;
        // Ties fall back to ascending names even in a descending sort: two 10-byte files a and b
        // stay a, b.
        return compareNames(a, b) < 0;
    });
}

QList<FolderRow> sortedRows(const FolderNode& parent, FolderFilter filter, const QString& query, const FolderSort& sort)
{
    std::vector<Candidate> candidates;
    candidates.reserve(parent.children.size());
    for (const auto& child : parent.children) {
        // A child that the filter hides, with nothing to show beneath it, yields no row and is
        // skipped.
        if (auto made = FolderDiffTree::row(*child, filter, query, sort))
            candidates.push_back({std::move(*made), child.get()});
    }
    sortSiblings(candidates, sort);
    QList<FolderRow> rows;
    rows.reserve(static_cast<qsizetype>(candidates.size()));
    for (Candidate& candidate : candidates)
        rows.push_back(std::move(candidate.row));
    return rows;
}

} // namespace

FolderDiffTree::FolderDiffTree(const ScanNode& root)
    : root_(std::make_unique<FolderNode>(root))
{
    // Counts the nodes first, so the index gets its full capacity at once instead of growing while
    // it is filled.
    qsizetype count = 0;
    std::vector<const ScanNode*> stack {&root};
    while (!stack.empty()) {
        const ScanNode* node = stack.back();
        stack.pop_back();
        ++count;
        for (const ScanNode& child : node->children)
            stack.push_back(&child);
    }
    index_.reserve(count);
    index(*root_);
    recomputeRollups();
}

void FolderDiffTree::index(FolderNode& node)
{
    // The index stores plain pointers to nodes owned by the tree, so they stay valid only while
    // those nodes stay where they are.
    index_.insert(node.relativePath, &node);
    for (const auto& child : node.children)
        index(*child);
}

const FolderNode* FolderDiffTree::node(const QString& relativePath) const { return index_.value(relativePath); }

void FolderDiffTree::setStatus(FolderEntryStatus status, const QString& relativePath)
{
    // Unknown paths are ignored. A status set on a folder lasts only until the next rollup, which
    // derives it again.
    if (FolderNode* found = index_.value(relativePath))
        found->status = status;
}

void FolderDiffTree::recomputeRollups() { rollUp(*root_); }

RollupCounts FolderDiffTree::rollUp(FolderNode& node)
{
    // Leaves keep their own status and supply the counts that every folder above them adds up.
    if (!node.hasChildren) {
        node.rollup = RollupCounts::of(node.status);
        return node.rollup;
    }
    RollupCounts sum;
    for (const auto& child : node.children)
        sum += rollUp(*child);
    // A folder that could not be read hides what it holds: it counts as one unreadable entry,
    // so its parents do not read as identical.
    if (node.intrinsicStatus == FolderEntryStatus::error)
        sum.errors += 1;
    node.rollup = sum;
    // A folder's intrinsic status wins over its contents. Otherwise changes outrank scanning: one
    // modified and two scanning files make the folder modified, and it turns to scanning only when
    // no change is known yet.
    if (node.intrinsicStatus)
        node.status = *node.intrinsicStatus;
    else if (sum.hasChanges())
        node.status = FolderEntryStatus::modified;
    else if (sum.scanning > 0)
        node.status = FolderEntryStatus::scanning;
    else
        node.status = FolderEntryStatus::identical;
    return sum;
}

QStringList FolderDiffTree::modifiedFilePaths() const
{
    QStringList paths;
    std::vector<const FolderNode*> stack {root_.get()};
    while (!stack.empty()) {
        const FolderNode* node = stack.back();
        stack.pop_back();
        if (!node->hasChildren) {
            if (node->status == FolderEntryStatus::modified)
                paths.push_back(node->relativePath);
            continue;
        }
        // Pushed in reverse so that the first child is popped first and the paths come out in tree
        // order.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return paths;
}

QList<FolderRow> FolderDiffTree::rows(FolderFilter filter, const QString& query, const FolderSort& sort) const
{
    // The query is trimmed and lowercased once here, because row() compares it with lowercased
    // names as it is.
    return sortedRows(*root_, filter, query.trimmed().toLower(), sort);
}

std::optional<FolderRow> FolderDiffTree::row(
    const FolderNode& node, FolderFilter filter, const QString& normalizedQuery, const FolderSort& sort)
{
    const bool matches = normalizedQuery.isEmpty() || node.lowercasedName().contains(normalizedQuery);
    const bool passes = filter == FolderFilter::all || isChange(node.status);
    if (!node.hasChildren) {
        if (matches && passes)
            return FolderRow(node, std::nullopt);
        return std::nullopt;
    }
    QList<FolderRow> children = sortedRows(node, filter, normalizedQuery, sort);
    // A folder stays if anything beneath it does, or if it passes by itself. A folder matched by
    // name does not bring its contents along: for the query "src", files inside src still need
    // "src" in their own names.
    if (!children.isEmpty() || (matches && passes))
        return FolderRow(node, std::move(children));
    return std::nullopt;
}

int FolderDiffTree::compare(const FolderRow& a, const FolderRow& b, FolderSortField field)
{
    switch (field) {
    case FolderSortField::name: return localizedStandardCompare(a.name, b.name);
    case FolderSortField::status: return threeWay(rawValueOrder(a.status), rawValueOrder(b.status));
    case FolderSortField::leftSize: return threeWay(a.leftSize(), b.leftSize());
    case FolderSortField::rightSize: return threeWay(a.rightSize(), b.rightSize());
    }
    return 0;
}

bool FolderDiffTree::areInIncreasingOrder(const FolderRow& a, const FolderRow& b, const FolderSort& sort)
{
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    const int order = compare(a, b, sort.field);
    if (order != 0)
        return sort.ascending ? order < 0 : order > 0;
    // Rows compared here need not be siblings, so the tie is broken by identifier instead of by
    // name.
    return localizedStandardCompare(a.id, b.id) < 0;
}

FolderRow FolderDiffTree::compact(FolderRow row)
{
    if (row.isDirectory == false || !row.children)
        return row;
    // Children are compacted first, so a chain folds from the bottom up: with a holding only b,
    // and b only c.txt, b becomes "b / c.txt" and then a becomes "a / b / c.txt".
    for (FolderRow& child : *row.children)
        child = compact(std::move(child));
    if (row.children->size() != 1)
        return row;
    // The merged row is the child's with a longer name, so its identifier, status and children are
    // those of the innermost entry.
    FolderRow merged = std::move(row.children->front());
    merged.name = row.name + QStringLiteral(" / ") + merged.name;
    return merged;
}

} // namespace tavlon
