#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <memory>

#include "Review/PullRequestConversation.h"

class QLabel;

namespace tavlon {

class LazyCardList;
class Workspace;

// A loaded pull-request conversation as one page: the title with the number and a comment count,
// a card with the description, then one card per comment or review in the conversation's order,
// with its author, badge, date and Markdown text. Read-only; text can be selected and http(s)
// links opened. The cards are made only as they come into view, and each text is converted to
// HTML once per comment. Main thread only.
class ConversationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 900;

    ConversationView(PullRequestConversation conversation, qint64 number, QWidget* parent = nullptr);

    const PullRequestConversation& conversation() const { return *conversation_; }
    // Shows another conversation (a reload), keeping the converted texts of unchanged comments.
    void setConversation(PullRequestConversation conversation);

    // "1 comment", "5 comments".
    static QString commentCountText(qsizetype count);
    // "@login", or "unknown" without one.
    static QString authorText(const QString& login);
    // What a card shows when its text is blank: the state and a full stop for a review,
    // "(empty comment)" for a comment.
    static QString emptyCommentText(const std::optional<QString>& reviewState);

    LazyCardList* list() const { return list_; }
    // Where links open; the desktop's when unset.
    void setWorkspace(Workspace* workspace) { workspace_ = workspace; }
    // How many Markdown texts were converted so far.
    int convertedCount() const { return int(converted_.size()); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild(bool keepScroll);
    QWidget* makeItem(int index, QWidget* parent);
    QWidget* makeHeader(QWidget* parent);
    QWidget* makeCard(const QString& key, const QString& author, const std::optional<QDateTime>& date,
        const QString& text, const std::optional<QString>& reviewState, const QString& emptyText, QWidget* parent);
    QString convertedHtml(const QString& key, const QString& markdown);

    std::shared_ptr<const PullRequestConversation> conversation_;
    qint64 number_ = 0;
    LazyCardList* list_ = nullptr;
    Workspace* workspace_ = nullptr;
    // Converted Markdown by comment id (the description under a key of its own), with its source.
    QHash<QString, std::pair<QString, QString>> converted_;
};

} // namespace tavlon
