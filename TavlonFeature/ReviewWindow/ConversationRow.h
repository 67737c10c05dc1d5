#pragma once

#include <QtWidgets/QAbstractButton>

#include <optional>

namespace tavlon {

// The row at the top of every sidebar list of a pull-request review: "Conversation" with the
// number of comments once loaded, drawn in the accent while the conversation is shown. A click
// shows the conversation. Main thread.
class ConversationRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConversationRow(QWidget* parent = nullptr);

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
