#pragma once

#include <QtWidgets/QAbstractButton>

#include <optional>

class QVBoxLayout;

namespace tavlon {

class GitReviewViewModel;

// The row at the top of every sidebar list of a pull-request review: "Conversation" with the
// number of comments once loaded, drawn in the accent while the conversation is shown. A click
// shows the conversation. Main thread.
class ConversationRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConversationRow(QWidget* parent = nullptr);

    // Puts the row and a divider under it at the top of a sidebar's column when the review is a pull
    // request's, a click showing the conversation; nothing (null) otherwise.
    static ConversationRow* addTo(QVBoxLayout& column, GitReviewViewModel& model, QWidget* parent);
    // Takes the review's state: whether the conversation is on screen, and its comment count once
    // loaded.
    void follow(const GitReviewViewModel& model);

    void setShowing(bool showing);
    bool isShowing() const { return showing_; }
    void setCommentCount(std::optional<int> count);
    std::optional<int> commentCount() const { return commentCount_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool showing_ = false;
    std::optional<int> commentCount_;
};

} // namespace tavlon
