/*
 * Makes table rows as copies of nodes, compares them in depth, ranks their status for sorting and
 * finds one by identifier. A row owns its child rows, so comparing and searching both recurse
 * through `children`.
 */
#include "Folder/FolderRow.h"

#include "Folder/FolderNode.h"

#include <algorithm>

namespace tavlon {

FolderRow::FolderRow(const FolderNode& node, std::optional<QList<FolderRow>> rowChildren)
    : id(node.id)
    , name(node.name)
    , relativePath(node.relativePath)
    , isDirectory(node.isDirectory)
    , isSymlink(node.isSymlink)
    , status(node.status)
    , left(node.left)
    , right(node.right)
    , rollup(node.rollup)
    , children(std::move(rowChildren))
    , leftRelativePath(node.leftRelativePath)
    , rightRelativePath(node.rightRelativePath)
{
}

bool FolderRow::operator==(const FolderRow& other) const
{
    // Comparing has_value() here guarantees that both lists exist when the child rows are compared
    // below, and keeps a file distinct from an empty folder.
    if (id != other.id || name != other.name || relativePath != other.relativePath || isDirectory != other.isDirectory
        || isSymlink != other.isSymlink || status != other.status || left != other.left || right != other.right
        || rollup != other.rollup || leftRelativePath != other.leftRelativePath
        || rightRelativePath != other.rightRelativePath || children.has_value() != other.children.has_value())
        return false;
    if (!children)
        return true;
    // Calls this operator again for each child pair; lists of different lengths are unequal.
    return std::equal(children->cbegin(), children->cend(), other.children->cbegin(), other.children->cend());
}

int FolderRow::statusRank() const
{
    switch (status) {
    case FolderEntryStatus::modified: return 0;
    case FolderEntryStatus::onlyRight: return 1;
    case FolderEntryStatus::onlyLeft: return 2;
    case FolderEntryStatus::error: return 3;
    case FolderEntryStatus::scanning: return 4;
    case FolderEntryStatus::identical: return 5;
    }
    // Reached only by a value outside the enumeration, which ranks with identical.
    return 5;
}

const FolderRow* findRow(const QString& id, const QList<FolderRow>& rows)
{
    for (const FolderRow& row : rows) {
        // The pointer returned points into the caller's list, so it lasts only as long as that
        // list stays unchanged.
        if (row.id == id)
            return &row;
        if (row.children) {
            if (const FolderRow* found = findRow(id, *row.children))
                return found;
        }
    }
    return nullptr;
}

} // namespace tavlon
