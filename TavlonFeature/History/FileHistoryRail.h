#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "History/FileHistoryContext.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tavlon {

class FileHistoryRowModel;

// The "File History" panel beside a comparison or a merge: the commits that touched one file,
// grouped under year headings, filtered by the text typed below, paged back with "Load Earlier
// Commits". A commit shows in place of side A or B of the comparison, against its previous
// revision, or as its whole changeset. Everything lasting lives in the file-history context; the
// rail reads it at every change. 300 pixels wide. Main thread.
class FileHistoryRail : public QWidget {
    Q_OBJECT
public:
    // What the rail sits beside: a two-file comparison (its files as shown now) or a merge.
    struct Subject {
        std::optional<FileHistoryContext::Comparison> comparison; // none: a merge
        static Subject merge() { return {}; }
    };
    using SubjectProvider = std::function<Subject()>;

    // One entry of the list: a year heading or a commit.
    struct Row {
        std::variant<QString, GitCommit> value;
        bool isYear() const { return std::holds_alternative<QString>(value); }
        // "year-2024", or the commit's full id.
        QString id() const;
    };

    FileHistoryRail(std::shared_ptr<FileHistoryContext> context, SubjectProvider subject, std::function<void()> onClose,
        QWidget* parent = nullptr);

    FileHistoryContext& context() const { return *context_; }
    // The rows of the filtered commits with a heading at every change of year.
    QList<Row> rows() const;
    static QList<Row> rows(const QList<GitCommit>& commits);
    // "A" when the comparison's left file is this commit's revision, else "B" for the right one;
    // none beside a merge.
    static std::optional<QString> chip(const Subject& subject, const GitCommit& commit);
    // A click: "Show in A" beside a comparison, "Compare with Previous in New Tab" beside a merge.
    void activate(const GitCommit& commit);
    void fillMenu(QMenu& menu, const GitCommit& commit);
    static void copySHA(const GitCommit& commit);
    // The host shows other files or the same ones swapped: the side marks are drawn again.
    void subjectChanged();

    QListView* list() const { return list_; }
    QLineEdit* filterField() const { return filter_; }
    QToolButton* clearButton() const { return clear_; }
    QPushButton* loadEarlierButton() const { return loadEarlier_; }
    QStackedWidget* content() const { return content_; }
    QLabel* stateTitle() const { return stateTitle_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showMenu(const QPoint& position);

    std::shared_ptr<FileHistoryContext> context_;
    SubjectProvider subject_;
    std::function<void()> onClose_;
    QProgressBar* progress_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* statePage_ = nullptr;
    QLabel* stateSymbol_ = nullptr;
    QLabel* stateTitle_ = nullptr;
    QLabel* stateDetail_ = nullptr;
    QWidget* listPage_ = nullptr;
    QListView* list_ = nullptr;
    FileHistoryRowModel* rowModel_ = nullptr;
    QPushButton* loadEarlier_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QToolButton* clear_ = nullptr;
};

} // namespace tavlon
