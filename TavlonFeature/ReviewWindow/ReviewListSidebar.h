#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "Chrome/ReviewChrome.h"

class QLineEdit;
class QListView;
class QMenu;
class QPainter;
class QProgressBar;
class QStackedWidget;
class QStyleOptionViewItem;
class QVBoxLayout;

namespace tavlon {

class ConversationRow;
class GitReviewViewModel;
class ReviewPlaceholder;

// What the review window's list sidebars in history and repository mode share: the conversation
// row at the top of a pull request's, and under it one page at a time: a placeholder for an error
// or an empty list, the page that says what is being read, or the list page (what the sidebar
// puts above the list, the list, a divider and the filter bar with an indeterminate progress bar).
// Also the selection fill of a list row and the list's context menu. Main thread.
class ReviewListSidebar : public QWidget {
    Q_OBJECT
public:
    QListView* list() const { return list_; }
    QLineEdit* filterField() const { return filter_; }
    QStackedWidget* states() const { return states_; }
    ReviewPlaceholder* placeholder() const { return placeholder_; }

    // The accent fill behind a selected row of a sidebar's list.
    static void paintSelection(QPainter& painter, const QStyleOptionViewItem& option);
    // Puts a text on the clipboard in place of whatever it held.
    static void copyToClipboard(const QString& text);

protected:
    // The page saying `loadingText` shows while the list is read.
    ReviewListSidebar(GitReviewViewModel& model, const QString& objectName, const QString& loadingText, QWidget* parent);

    // The list at the end of the list page: single selection, no frame, no horizontal scroll bar,
    // a context menu of its own.
    void addList(const QString& objectName);
    // A divider and the filter bar under the list; the sidebar adds what follows the field to the
    // bar's row.
    ReviewChrome::FilterBar addFilterBar(const QString& fieldName, const QString& placeholderText);
    // The small indeterminate bar in the filter bar's row, shown while the list is read.
    void addProgress(const ReviewChrome::FilterBar& filterBar);

    // What the sidebar shows when its list has nothing to show.
    struct ListState {
        std::optional<QString> error;
        QString errorTitle;
        bool isEmpty = false;
        bool isLoading = false;
        QString emptySymbol;
        QString emptyTitle;
        QString emptyMessage;
        QString filter;
    };
    // Follows the conversation row; then shows the error, the loading page or the empty placeholder
    // and answers false, or puts the filter's text in the field, shows the progress bar while
    // loading and answers true: the sidebar fills its list and shows the list page.
    bool showState(const ListState& state);
    // The list's context menu at `position` (the list viewport's coordinates), filled by `fill`.
    void popUpMenu(const QPoint& position, const std::function<void(QMenu&)>& fill);

    GitReviewViewModel& model_;
    ConversationRow* conversationRow_ = nullptr;
    QStackedWidget* states_ = nullptr;
    ReviewPlaceholder* placeholder_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* listPage_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QListView* list_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QProgressBar* progress_ = nullptr;
    // Set while the sidebar changes the list's selection itself, so it is not taken as the user's.
    bool applyingSelection_ = false;
};

} // namespace tavlon
