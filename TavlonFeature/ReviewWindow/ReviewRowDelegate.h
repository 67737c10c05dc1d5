#pragma once

#include <QtWidgets/QStyledItemDelegate>

#include <optional>

#include "Review/ReviewOutline.h"

namespace tavlon {

class GitReviewViewModel;

// Paints the rows of the changed-file list: a file row (status badge with its staged dot or
// partly-staged ring, name, folder in the flat arrangement, "renamed from …", the recent-change
// dot, search-match and comment badges) and a folder row (chevron in the tree arrangement, folder
// symbol, name cut at its head, file count, search-match badge). Nothing here is a widget per row.
class ReviewRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ReviewRowDelegate(const GitReviewViewModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // What one row shows, as the review says now.
    struct FileRowContent {
        bool showsDirectory = false;
        QString directory; // the folder of the listing path, when shown
        std::optional<QString> renamedFrom;
        bool isRecentlyChanged = false;
        std::optional<int> searchMatches;
        int commentCount = 0;
    };
    FileRowContent fileContent(const ReviewRow& row) const;
    // The folder's path in the repository: the common root and the row's path.
    QString folderPath(const ReviewRow& row) const;

    // "3 matches", "1 pending comment", "Show the files in src".
    static QString matchesHelp(int count);
    static QString commentsHelp(int count);
    static QString folderHelp(const QString& name, bool collapsed);

    // A folder row as both the changed-file list and the repository list draw it.
    struct DirectoryRow {
        int depth = 0;
        QString name;
        int fileCount = 0;
        bool isCollapsed = false;
        bool showsDisclosure = false;
        std::optional<int> searchMatches;
    };
    static void paintDirectoryRow(QPainter* painter, const QStyleOptionViewItem& option, const DirectoryRow& row);

private:
    enum class Badge { none, recent, matches, comments };
    Badge badgeAt(const QRect& rowRect, const ReviewRow& row, const QPoint& point) const;
    void paintFile(QPainter* painter, const QStyleOptionViewItem& option, const ReviewRow& row) const;
    void paintDirectory(QPainter* painter, const QStyleOptionViewItem& option, const ReviewRow& row) const;

    const GitReviewViewModel& model_;
};

} // namespace tavlon
