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
    // A path or name as the list shows it, always on one line, and apart from every other: one
    // holding a byte that is not UTF-8 quoted as git quotes it ("caf\351.txt" in double quotes,
    // never the same as the UTF-8 name "caf\uFFFD.txt"), and a line break that a name can hold as
    // the mark the text panes draw for that line end ("¬" a line feed, "⇤" a carriage return; a
    // line or paragraph separator reads as a line feed).
    static QString shownName(QStringView name);

private:
    QList<ReviewRow> rows_;
    QHash<QString, int> positions_;
    int resetCount_ = 0;
};

} // namespace tavlon
