#pragma once

#include <QtWidgets/QFrame>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Review/ReviewDraft.h"
#include "ReviewComments/PaneReviewBinding.h"
#include "ReviewComments/ReviewCommentController.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tavlon {

class MarkdownView;

// The small form in which a user writes a new inline comment on one line or a range of lines of
// one side of a file, or edits or deletes an existing one: Write with a plain text editor, Preview
// rendered as Markdown. It changes the draft only through its binding's controller and closes
// through `dismiss`. Return in the text writes a line break; Ctrl+Return saves; Escape cancels.
// Text typed but neither saved nor cancelled (the popup closed on an outside click) is kept by
// the controller for the same lines and comes back when the composer opens there again.
// Main thread only.
class ReviewComposerView : public QFrame {
    Q_OBJECT
public:
    enum class Mode { write, preview };
    static constexpr int composerWidth = 348;

    // `startLine0` and `endLine0` are 0-based lines of the selection's two ends, in either order.
    ReviewComposerView(std::shared_ptr<PaneReviewBinding> binding, std::optional<DraftComment> existing,
        std::int64_t startLine0, std::int64_t endLine0, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~ReviewComposerView() override;

    // "Comment on line 5", "Comment on lines 5–10".
    static QString title(const std::optional<DraftComment>& existing, std::int64_t startLine0, std::int64_t endLine0);

    QString text() const;
    void setText(const QString& text);
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    const std::optional<DraftComment>& existing() const { return existing_; }
    std::int64_t lowerLine0() const { return lo_; }
    std::int64_t upperLine0() const { return hi_; }

    // The buttons' actions.
    void save();
    void cancel();
    void deleteComment();

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* saveButton() const { return saveButton_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void finish();
    ReviewCommentController::ComposerKey key() const;

    std::shared_ptr<PaneReviewBinding> binding_;
    std::optional<DraftComment> existing_;
    std::int64_t lo_ = 0;
    std::int64_t hi_ = 0;
    std::function<void()> dismiss_;
    Mode mode_ = Mode::write;
    // Saved, cancelled or deleted: nothing is kept when the composer closes.
    bool finished_ = false;
    QString initialText_;

    QLabel* titleLabel_ = nullptr;
    QToolButton* writeButton_ = nullptr;
    QToolButton* previewButton_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* nothingToPreview_ = nullptr;
    MarkdownView* preview_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

} // namespace tavlon
