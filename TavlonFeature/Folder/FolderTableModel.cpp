/*
 * Holds the compared folders as a tree of heap-allocated items and serves it to Qt's views. Each
 * call to setRows() brings a complete picture of the rows, which merge() works into the existing
 * tree level by level, reporting only what differs, so that the view keeps its selection and
 * expansion. Model indexes carry the address of their item, so an item must stay at its address as
 * long as it is in the tree. Rows are recognised by their id, which has to be unique among
 * siblings. The cell roles come from data(), including those for badges and dates.
 */
#include "Folder/FolderTableModel.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>

#include <algorithm>

#include "Folder/FolderStatusPalette.h"
#include "Reveal/FileProperties.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

// Children are held by unique_ptr so that growing, shrinking or sorting the vector moves pointers
// and not items; indexes that point to an item stay good.
struct FolderTableModel::Item {
    FolderRow row; // without its child rows: those are the children below
    Item* parent = nullptr;
    // The item's place in its parent's children, which indexFor() uses as the row number. It has
    // to be renewed by renumber() after an erase, insert or sort, or indexes would name the wrong
    // row.
    int position = 0;
    std::vector<std::unique_ptr<Item>> children;
};

namespace {

// The row's own cells, children aside.
bool sameCells(const FolderRow& a, const FolderRow& b)
{
    // Of the children only their presence is compared, so no list and an empty list differ. Their
    // contents are left to the recursion in merge().
    return a.id == b.id && a.name == b.name && a.status == b.status && a.left == b.left && a.right == b.right
        && a.rollup == b.rollup && a.isDirectory == b.isDirectory && a.isSymlink == b.isSymlink
        && a.children.has_value() == b.children.has_value() && a.relativePath == b.relativePath
        && a.leftRelativePath == b.leftRelativePath && a.rightRelativePath == b.rightRelativePath;
}

// Copies field by field to avoid copying a whole subtree first. A field added to FolderRow has to
// be added here and in sameCells(), or its changes would not reach the view.
FolderRow withoutChildren(const FolderRow& row)
{
    FolderRow copy;
    copy.id = row.id;
    copy.name = row.name;
    copy.relativePath = row.relativePath;
    copy.isDirectory = row.isDirectory;
    copy.isSymlink = row.isSymlink;
    copy.status = row.status;
    copy.left = row.left;
    copy.right = row.right;
    copy.rollup = row.rollup;
    // Leaves an empty list as a marker. Without it a folder would look different from its incoming
    // row in sameCells() and be reported as changed at each merge.
    if (row.children)
        copy.children.emplace();
    copy.leftRelativePath = row.leftRelativePath;
    copy.rightRelativePath = row.rightRelativePath;
    return copy;
}

// Starts at the first place that moved: after rows 2 and 3 are erased, rows 0 and 1 still have the
// right numbers.
void renumber(std::vector<std::unique_ptr<FolderTableModel::Item>>& items, size_t from)
{
    for (size_t i = from; i < items.size(); ++i)
        items[i]->position = static_cast<int>(i);
}

const QLocale& dateLocale()
{
    // Made at the first use and then kept, so formatting a date does not build a locale each time;
    // a default locale set later is not picked up.
    static const QLocale locale;
    return locale;
}

} // namespace

FolderTableModel::FolderTableModel(QObject* parent)
    : QAbstractItemModel(parent)
    , root_(std::make_unique<Item>())
{
}

// Defined here because destroying the owned items needs the complete Item type.
FolderTableModel::~FolderTableModel() = default;

void FolderTableModel::setRows(const QList<FolderRow>& rows) { merge(*root_, rows); }

// Builds a whole subtree without any model signals, so it may only be used on an item that is not
// yet in the tree. merge() announces the topmost new rows, which covers everything below them.
void FolderTableModel::fill(Item& item, const FolderRow& row)
{
    item.row = withoutChildren(row);
    item.children.clear();
    if (!row.children)
        return;
    item.children.reserve(static_cast<size_t>(row.children->size()));
    for (const FolderRow& childRow : *row.children) {
        auto child = std::make_unique<Item>();
        child->parent = &item;
        // Taken before push_back(), so the current size is the place the child is about to get.
        child->position = static_cast<int>(item.children.size());
        fill(*child, childRow);
        item.children.push_back(std::move(child));
    }
}

// Brings one level to the incoming order in steps: remove, reorder, insert, then compare cells and
// descend. Going from a, b, c, d to d, b, e removes c, then a, sorts b, d into d, b and inserts e
// at 2. Views may query the model at each signal, so tree and positions have to agree after every
// step.
void FolderTableModel::merge(Item& parent, const QList<FolderRow>& rows)
{
    auto& items = parent.children;
    const QModelIndex parentIndex = indexFor(parent);
    // When the ids match in number and order, which is the case if only cells changed, the
    // structural steps are skipped.
    bool aligned = items.size() == static_cast<size_t>(rows.size());
    for (size_t i = 0; aligned && i < items.size(); ++i)
        aligned = items[i]->row.id == rows[static_cast<qsizetype>(i)].id;

    if (!aligned) {
        // Maps each id to its place in the incoming list. The removal uses it as a set and the
        // sort as the order to reach.
        QHash<QString, qsizetype> wanted;
        wanted.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            wanted.insert(rows[i].id, i);

        // Rows that went away, in runs from the end.
        for (qsizetype last = static_cast<qsizetype>(items.size()) - 1; last >= 0;) {
            if (wanted.contains(items[static_cast<size_t>(last)]->row.id)) {
                --last;
                continue;
            }
            // Extends the run backwards, so that rows 2, 3 and 4 going away together cause one
            // removal of 2 to 4. Working from the end leaves the places still to be checked
            // unchanged.
            qsizetype first = last;
            while (first > 0 && !wanted.contains(items[static_cast<size_t>(first - 1)]->row.id))
                --first;
            beginRemoveRows(parentIndex, static_cast<int>(first), static_cast<int>(last));
            items.erase(items.begin() + first, items.begin() + last + 1);
            // Done before endRemoveRows(), because views ask for indexes again as soon as that
            // signal arrives.
            renumber(items, static_cast<size_t>(first));
            endRemoveRows();
            last = first - 1;
        }

        // Rows that stay but changed places (another sort): one layout change keeps the view's
        // selection and expansion through the persistent indexes.
        const bool ordered = std::is_sorted(items.begin(), items.end(),
            [&](const auto& a, const auto& b) { return wanted.value(a->row.id) < wanted.value(b->row.id); });
        if (!ordered) {
            emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
            // Read after the signal above, since a view may create persistent indexes in answer to
            // it.
            const QModelIndexList before = persistentIndexList();
            // After the removal each remaining id is in the map, so value() does not fall back to
            // its default of 0 here.
            std::stable_sort(items.begin(), items.end(),
                [&](const auto& a, const auto& b) { return wanted.value(a->row.id) < wanted.value(b->row.id); });
            renumber(items, 0);
            QModelIndexList from;
            QModelIndexList to;
            for (const QModelIndex& index : before) {
                Item* moved = item(index);
                // Only direct children need new indexes. An index further down holds its row
                // within its own parent and its item's address, and the sort changes neither.
                if (moved && moved->parent == &parent) {
                    from.push_back(index);
                    to.push_back(createIndex(moved->position, index.column(), moved));
                }
            }
            changePersistentIndexList(from, to);
            emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        }

        // New rows, in runs, at their places.
        for (qsizetype i = 0; i < rows.size();) {
            if (i < static_cast<qsizetype>(items.size()) && items[static_cast<size_t>(i)]->row.id == rows[i].id) {
                ++i;
                continue;
            }
            // The run ends at the id the item now at i has, or at the end of the list if no items
            // are left. With b, d present and a, b, c, d wanted, a goes in at 0 and c at 2. The
            // ids at i already differ, so a run has at least one row.
            qsizetype end = i;
            while (end < rows.size()
                && (i >= static_cast<qsizetype>(items.size()) || rows[end].id != items[static_cast<size_t>(i)]->row.id))
                ++end;
            beginInsertRows(parentIndex, static_cast<int>(i), static_cast<int>(end - 1));
            std::vector<std::unique_ptr<Item>> made;
            made.reserve(static_cast<size_t>(end - i));
            for (qsizetype k = i; k < end; ++k) {
                auto child = std::make_unique<Item>();
                child->parent = &parent;
                fill(*child, rows[k]);
                made.push_back(std::move(child));
            }
            items.insert(items.begin() + i, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
            renumber(items, static_cast<size_t>(i));
            endInsertRows();
            i = end;
        }
    }

    // Now row for row: changed cells, then the children.
    for (size_t i = 0; i < items.size(); ++i) {
        // Items and incoming rows now have the same length and order, so one number serves both.
        // Rows inserted above pass through too, but already match.
        Item& current = *items[i];
        const FolderRow& incoming = rows[static_cast<qsizetype>(i)];
        if (!sameCells(current.row, incoming)) {
            current.row = withoutChildren(incoming);
            emit dataChanged(indexFor(current, 0), indexFor(current, columnCount_ - 1));
        }
        // A row without children is merged against an empty list, which removes any old ones. A
        // named list lets both branches of the conditional yield a reference, so the incoming list
        // is not copied.
        static const QList<FolderRow> none;
        merge(current, incoming.children ? *incoming.children : none);
    }
}

// The cast is right only for indexes of this model, which store an Item address wherever they are
// created.
FolderTableModel::Item* FolderTableModel::item(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : nullptr;
}

// The root is not a row of its own; it maps to the invalid index, by which Qt means the top level.
QModelIndex FolderTableModel::indexFor(const Item& target, int column) const
{
    if (&target == root_.get())
        return {};
    return createIndex(target.position, column, const_cast<Item*>(&target));
}

// The pointer leads into the tree and may dangle after the next setRows(), so it should not be
// stored.
const FolderRow* FolderTableModel::row(const QModelIndex& index) const
{
    const Item* found = item(index);
    return found ? &found->row : nullptr;
}

// Searches the whole tree with a stack of its own instead of recursion, so the cost grows with the
// number of rows. An unknown id gives an invalid index.
QModelIndex FolderTableModel::indexOf(const QString& id) const
{
    std::vector<const Item*> stack {root_.get()};
    while (!stack.empty()) {
        const Item* current = stack.back();
        stack.pop_back();
        for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) {
            if ((*it)->row.id == id)
                return indexFor(**it);
            stack.push_back(it->get());
        }
    }
    return {};
}

QModelIndex FolderTableModel::index(int row, int column, const QModelIndex& parent) const
{
    const Item* container = parent.isValid() ? item(parent) : root_.get();
    if (!container || row < 0 || column < 0 || column >= columnCount_
        || static_cast<size_t>(row) >= container->children.size())
        return {};
    return createIndex(row, column, container->children[static_cast<size_t>(row)].get());
}

QModelIndex FolderTableModel::parent(const QModelIndex& child) const
{
    const Item* found = item(child);
    // Top-level rows answer with an invalid parent, which keeps the root item hidden from views.
    if (!found || !found->parent || found->parent == root_.get())
        return {};
    return indexFor(*found->parent);
}

int FolderTableModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const Item* container = parent.isValid() ? item(parent) : root_.get();
    return container ? static_cast<int>(container->children.size()) : 0;
}

int FolderTableModel::columnCount(const QModelIndex&) const { return columnCount_; }

// Goes by actual child rows, so a folder with an empty list gets no expander.
bool FolderTableModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

// The titles read the comparison from left to right: an entry found only on the left counts as
// removed, one only on the right as added.
QString FolderTableModel::statusTitle(FolderEntryStatus status)
{
    switch (status) {
    case FolderEntryStatus::scanning: return QStringLiteral("Comparing…");
    case FolderEntryStatus::identical: return QStringLiteral("Identical");
    case FolderEntryStatus::modified: return QStringLiteral("Modified");
    case FolderEntryStatus::onlyLeft: return QStringLiteral("Removed");
    case FolderEntryStatus::onlyRight: return QStringLiteral("Added");
    case FolderEntryStatus::error: return QStringLiteral("Unreadable");
    }
    return {};
}

// Counts of zero are left out and the order is fixed: 3 added and 1 modified give "+3" and "~1".
// Files have no badges. The delegate chooses the colour by the first character.
QStringList FolderTableModel::badges(const FolderRow& row)
{
    QStringList result;
    if (!row.isDirectory)
        return result;
    if (row.rollup.added > 0)
        result << QStringLiteral("+%1").arg(row.rollup.added);
    if (row.rollup.removed > 0)
        result << QStringLiteral("\u2212%1").arg(row.rollup.removed);
    if (row.rollup.modified > 0)
        result << QStringLiteral("~%1").arg(row.rollup.modified);
    if (row.rollup.errors > 0)
        result << QStringLiteral("!%1").arg(row.rollup.errors);
    return result;
}

QVariant FolderTableModel::data(const QModelIndex& index, int role) const
{
    const FolderRow* shown = row(index);
    if (!shown)
        return {};
    const ThemePalette& palette = ThemePalette::shared();
    const int column = index.column();
    // For the name and status columns this refers to the right side by default, which does no harm
    // because hasMetadata is then false and the value is not read.
    const std::optional<EntryMetadata>& side = column == leftColumn ? shown->left : shown->right;
    const bool hasMetadata = (column == leftColumn || column == rightColumn) && !shown->isDirectory && side;
    switch (role) {
    case Qt::DisplayRole:
        if (column == nameColumn)
            return shown->name;
        if (column == statusColumn)
            return statusTitle(shown->status);
        // Folders and entries absent on this side show a dash in place of a size.
        return hasMetadata ? FileProperties::byteCountText(side->size) : QStringLiteral("\u2014");
    case Qt::ForegroundRole:
        if (column == nameColumn)
            return shown->status == FolderEntryStatus::identical ? palette.secondaryText.current() : palette.text.current();
        if (column == statusColumn)
            return FolderStatusPalette::forStatus(shown->status).current();
        return hasMetadata ? palette.text.current() : palette.tertiaryText.current();
    case Qt::ToolTipRole:
        return column == nameColumn ? QVariant(plainTextToolTip(shown->relativePath)) : QVariant();
    case badgesRole:
        return column == nameColumn ? QVariant(badges(*shown)) : QVariant();
    case dateRole:
        // Without metadata or a date the role stays empty, which tells the delegate to draw a
        // single line.
        if (hasMetadata && side->modificationDate)
            return dateLocale().toString(side->modificationDate->toLocalTime(), QLocale::ShortFormat);
        return {};
    default: return {};
    }
}

QVariant FolderTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case nameColumn: return QStringLiteral("Name");
    case statusColumn: return QStringLiteral("Status");
    case leftColumn: return QStringLiteral("Left");
    case rightColumn: return QStringLiteral("Right");
    default: return {};
    }
}

} // namespace tavlon
