#pragma once

#include <QtWidgets/QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tavlon {

class FolderCompareViewModel;

// The band above the folder table: the two folders' names, "All" or "Changes Only", the name
// search, the exclusions menu (apply the ignore rules or not, open their settings) and the
// rescan button. Every control writes straight into the model; the search applies at each
// keystroke. Main thread.
class FolderFilterBar : public QWidget {
    Q_OBJECT

public:
    explicit FolderFilterBar(FolderCompareViewModel& model, QWidget* parent = nullptr);

    // The exclusions button's help: off, one entry, none, or the count.
    static QString exclusionsHelpText(bool applyExclusions, int excludedCount);

    QLineEdit* searchField() const { return search_; }
    // Follows the model's filter, exclusions and counts.
    void refresh();
    void applyTheme();

private:
    FolderCompareViewModel& model_;
    QToolButton* all_ = nullptr;
    QToolButton* changesOnly_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* exclusions_ = nullptr;
    QAction* applyExclusions_ = nullptr;
    QToolButton* rescan_ = nullptr;
    QLabel* arrow_ = nullptr;
};

} // namespace tavlon
