#pragma once

#include <QtCore/QAbstractItemModel>

#include <memory>
#include <vector>

#include "Folder/FolderRow.h"

namespace tavlon {

// The folder table's item model over the view model's rows. New rows are merged in level by
// level by row identifier (rows inserted, removed, reordered, changed cells reported), never by
// a reset, so the view keeps its expanded folders, its selection and its scroll position while a
// scan delivers new rows ten times a second. It sorts nothing: the rows come sorted.
class FolderTableModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { nameColumn, statusColumn, leftColumn, rightColumn, columnCount_ };
    enum Role {
        // Name column: the folder's badges, "+3", "−1", "~2", "!1", as a QStringList.
        badgesRole = Qt::UserRole + 1,
        // Left and Right columns: the modification date text (absent without a date).
        dateRole,
    };

    explicit FolderTableModel(QObject* parent = nullptr);
    ~FolderTableModel() override;

    void setRows(const QList<FolderRow>& rows);
    // The row an index shows (its children are not filled in); null for an invalid index.
    const FolderRow* row(const QModelIndex& index) const;
    // The index of the row with the identifier (column 0), or an invalid one.
    QModelIndex indexOf(const QString& id) const;

    // "Comparing…", "Identical", "Modified", "Removed", "Added", "Unreadable".
    static QString statusTitle(FolderEntryStatus status);
    // The signs and counts of a folder's differences below it.
    static QStringList badges(const FolderRow& row);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // One row of the table with its child rows; internal.
    struct Item;

private:
    Item* item(const QModelIndex& index) const;
    QModelIndex indexFor(const Item& item, int column = 0) const;
    void merge(Item& parent, const QList<FolderRow>& rows);
    void fill(Item& item, const FolderRow& row);

    std::unique_ptr<Item> root_;
};

} // namespace tavlon
