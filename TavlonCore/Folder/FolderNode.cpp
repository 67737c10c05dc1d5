/*
 * Builds a node tree recursively from a scan record, each node owning its children. The sort key
 * and lower-cased name are filled in on first use through const getters, which therefore write to
 * the node and must not run on two threads at once.
 */
#include "Folder/FolderNode.h"

#include "Folder/ScanNode.h"
#include "Support/LocalizedStandardCompare.h"

namespace tavlon {

FolderNode::FolderNode(const ScanNode& scan)
    : id(scan.relativePath)
    , relativePath(scan.relativePath)
    , name(scan.name)
    , isDirectory(scan.isDirectory)
    , isSymlink(scan.isSymlink)
    , left(scan.left)
    , right(scan.right)
    , status(scan.status)
    , hasChildren(scan.isDirectory)
    , leftRelativePath(scan.leftRelativePath)
    , rightRelativePath(scan.rightRelativePath)
{
    // Other scan statuses, modified included, are held in `status` alone and leave this empty.
    if (scan.status == FolderEntryStatus::onlyLeft || scan.status == FolderEntryStatus::onlyRight
        || scan.status == FolderEntryStatus::error)
        intrinsicStatus = scan.status;
    if (!hasChildren)
        return;
    children.reserve(static_cast<size_t>(scan.children.size()));
    for (const ScanNode& child : scan.children)
        children.push_back(std::make_unique<FolderNode>(child));
}

const QCollatorSortKey& FolderNode::nameKey() const
{
    if (!nameKey_)
        nameKey_.emplace(localizedStandardSortKey(name));
    return *nameKey_;
}

const QString& FolderNode::lowercasedName() const
{
    if (!lowercasedName_)
        lowercasedName_ = name.toLower();
    return *lowercasedName_;
}

} // namespace tavlon
