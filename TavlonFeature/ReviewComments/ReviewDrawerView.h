#pragma once

#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include "Review/ReviewDraft.h"
#include "Review/ReviewDraftStore.h"
#include "ReviewComments/ReviewCommentController.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tavlon {

class LazyCardList;
class VerdictSelector;
class Workspace;

// The review panel of a pull-request review: the inline comments of the draft (a click jumps to
// one), the summary and the verdict, what keeps the review from being submitted, Submit, the
// progress and outcome of a submission and the receipt of the last review sent. It keeps nothing
// of its own: everything is read from the controller whenever it changes, and every edit goes
// through it (which saves the draft). The comment list makes only the cards in view, so a draft
// of thousands of comments opens at once, and converts each body once.
//
// Texts from GitHub and failure messages are plain text; links open only when http or https.
// Main thread only.
class ReviewDrawerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 320;
    static constexpr double bodyMaxHeight = 160;

    explicit ReviewDrawerView(std::shared_ptr<ReviewCommentController> controller, QWidget* parent = nullptr);
    ~ReviewDrawerView() override;

    // "0 comments", "1 comment", "3 comments".
    static QString commentCountText(qsizetype count);
    // What the list says without comments, before and after a first review was sent.
    static QString emptyListText(bool hasReceipt);
    // "old 7", "new 10–14".
    static QString lineLabel(const DraftComment& comment);
    // The last component of a path ("intro.md" of "docs/guide/intro.md"), shown on one line.
    static QString fileName(const QString& path);
    // "Approved · 3 inline comments".
    static QString receiptSummary(const SubmittedReviewRecord& receipt);
    // "no inline comments", "1 inline comment", "5 inline comments".
    static QString inlineCommentCountText(qint64 count);
    // The web address of a GitHub answer when it is an http or https one.
    static std::optional<QUrl> webAddress(const QString& text);

    ReviewCommentController& controller() const { return *controller_; }
    LazyCardList* commentList() const { return commentList_; }
    QPlainTextEdit* summaryEditor() const { return summaryEditor_; }
    QPushButton* submitButton() const { return submitButton_; }
    // Where links open; the desktop's when unset.
    void setWorkspace(Workspace* workspace) { workspace_ = workspace; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void controllerChanged(ReviewCommentController::Field field);
    void refreshAll();
    void refreshHeader();
    void refreshComments();
    void refreshSummary();
    void refreshState();
    void refreshReceipt();
    QWidget* makeCommentCard(int index, QWidget* parent);
    QString convertedBody(const DraftComment& comment);
    void openLink(const QUrl& url);
    QWidget* makeProgressPage();
    QWidget* makeSuccessPage();

    std::shared_ptr<ReviewCommentController> controller_;
    Workspace* workspace_ = nullptr;
    // The comments the list shows (a copy: the draft may change while cards are made).
    QList<DraftComment> comments_;
    std::int64_t shownGeneration_ = -1;
    // Converted bodies by comment id, with the body they came from.
    QHash<QUuid, std::pair<QString, QString>> converted_;
    bool applyingSummary_ = false;
    QStringList shownMessages_;

    QLabel* countLabel_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* progressPage_ = nullptr;
    QWidget* successPage_ = nullptr;
    QWidget* receiptBanner_ = nullptr;
    QLabel* receiptSummary_ = nullptr;
    QLabel* receiptDate_ = nullptr;
    QLabel* receiptLink_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    LazyCardList* commentList_ = nullptr;
    QPlainTextEdit* summaryEditor_ = nullptr;
    VerdictSelector* verdictSelector_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QLabel* errorMessage_ = nullptr;
    QPushButton* submitButton_ = nullptr;
    QWidget* messages_ = nullptr;
    QVBoxLayout* messagesLayout_ = nullptr;
    QLabel* successLink_ = nullptr;
};

} // namespace tavlon
