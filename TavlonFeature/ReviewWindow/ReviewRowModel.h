#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QList>

#include "Review/ReviewOutline.h"

namespace tavlon {

// The rows of the changed-file list as an item model: one item per ReviewRow, reset as a whole
// whenever the review's rows change. Folder rows can't be selected. Main thread.
class ReviewRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<ReviewRow>& rows);
    const QList<ReviewRow>& rows() const { return rows_; }
    const ReviewRow* rowAt(const QModelIndex& index) const;
    // The row showing an id, or an invalid index.
    QModelIndex indexOf(const QString& id) const;
    // How many times the rows were replaced (for tests and measurements).
    int resetCount() const { return resetCount_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The help text of a file row: its listing path and how much of it is staged.
    static QString fileHelp(const GitFileChange& change);

private:
    QList<ReviewRow> rows_;
    QHash<QString, int> positions_;
    int resetCount_ = 0;
};

} // namespace tavlon
