/*
 * Keeps the review's rows as one flat list and answers a view's questions about them by position.
 * setRows replaces the list and the id lookup together inside one model reset, so the two agree
 * whenever a view asks again. data and flags both go through rowAt, so an index outside the list
 * gets an empty answer. The pointer rowAt gives points into the list and holds only until the next
 * setRows.
 */
#include "ReviewWindow/ReviewRowModel.h"

#include "Chrome/ChromeWidgetParts.h"
#include "Git/GitPathBytes.h"

namespace tavlon {

void ReviewRowModel::setRows(const QList<ReviewRow>& rows)
{
    beginResetModel();
    rows_ = rows;
    positions_.clear();
    positions_.reserve(rows_.size());
    // When two rows share an id, the later insert replaces the earlier, so indexOf finds the last
    // of them.
    for (int i = 0; i < rows_.size(); ++i)
        positions_.insert(rows_[i].id, i);
    ++resetCount_;
    endResetModel();
}

const ReviewRow* ReviewRowModel::rowAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return nullptr;
    return &rows_[index.row()];
}

QModelIndex ReviewRowModel::indexOf(const QString& id) const
{
    const auto found = positions_.constFind(id);
    return found == positions_.constEnd() ? QModelIndex() : index(*found, 0);
}

int ReviewRowModel::rowCount(const QModelIndex& parent) const
{
    // Views ask this for rows as parents too; a flat list has no children to report.
    return parent.isValid() ? 0 : int(rows_.size());
}

QString ReviewRowModel::fileHelp(const GitFileChange& change)
{
    QString help = GitPathBytes::shown(ReviewOutline::outlinePath(change));
    if (change.staging) {
        switch (*change.staging) {
        case StagingState::unstaged: help += QStringLiteral(" \u2014 not staged"); break;
        case StagingState::partial: help += QStringLiteral(" \u2014 partly staged"); break;
        case StagingState::staged: help += QStringLiteral(" \u2014 staged"); break;
        }
    }
    return help;
}

QVariant ReviewRowModel::data(const QModelIndex& index, int role) const
{
    const ReviewRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    // Section -1 is what follows the last slash: "src/a/b.cpp" shows as "b.cpp", and a path
    // without a slash is shown whole.
    case Qt::DisplayRole: return GitPathBytes::shown(row->change ? row->change->path.section(QLatin1Char('/'), -1) : row->name);
    case Qt::AccessibleTextRole: return GitPathBytes::shown(row->change ? row->change->path : row->path);
    case Qt::ToolTipRole: return row->change ? plainTextToolTip(fileHelp(*row->change)) : QVariant();
    case idRole: return row->id;
    default: return {};
    }
}

Qt::ItemFlags ReviewRowModel::flags(const QModelIndex& index) const
{
    const ReviewRow* row = rowAt(index);
    if (!row)
        return Qt::NoItemFlags;
    return row->isDirectory() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace tavlon
