/*
 * Draws the conversation entry of a sidebar as a button with an icon, a label and an optional
 * comment count. addTo() creates it and wires its click to the view model; after that its owner
 * must call follow() when the review changes, as the row itself listens to nothing.
 */
#include "ReviewWindow/ConversationRow.h"

#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Review/GitReviewViewModel.h"
#include "Chrome/ReviewChrome.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

ConversationRow::ConversationRow(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("conversation-row"));
    setText(QStringLiteral("Conversation"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ConversationRow* ConversationRow::addTo(QVBoxLayout& column, GitReviewViewModel& model, QWidget* parent)
{
    // The click handler holds the model by reference and lasts as long as the row and the parent,
    // so the model must outlive them. The row goes to the end of the column: call this before the
    // list is added to have it on top.
    if (!model.pullRequest())
        return nullptr;
    auto* row = new ConversationRow(parent);
    QObject::connect(row, &QAbstractButton::clicked, parent, [&model] { model.showConversation(); });
    column.addWidget(row);
    column.addWidget(ReviewChrome::divider(parent));
    return row;
}

void ConversationRow::follow(const GitReviewViewModel& model)
{
    setShowing(model.isViewingConversation());
    const auto& state = model.conversationState();
    setCommentCount(
        state.kind == GitReviewViewModel::ConversationState::Kind::loaded ? std::optional(state.commentCount) : std::nullopt);
}

void ConversationRow::setShowing(bool showing)
{
    if (showing_ == showing)
        return;
    showing_ = showing;
    update();
}

void ConversationRow::setCommentCount(std::optional<int> count)
{
    // Zero counts as no count, so no "0" is drawn. This comes before the comparison, so going from
    // none to 0 repaints nothing.
    if (count && *count < 1)
        count.reset();
    if (commentCount_ == count)
        return;
    commentCount_ = count;
    update();
}

QSize ConversationRow::sizeHint() const
{
    return { 200, 34 };
}

void ConversationRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& theme = ThemePalette::shared();
    const QColor accent = ReviewChrome::resolved(theme.accent, this);
    const QColor secondary = ReviewChrome::resolved(theme.secondaryText, this);
    if (showing_) {
        QColor fill = accent;
        fill.setAlphaF(0.18f);
        painter.fillRect(rect(), fill);
    }
    // At the hinted height of 34 this leaves 18 for the content, and the 16-pixel icon starts at
    // 8. The label starts 28 in, 12 past the icon.
    const QRect content = rect().adjusted(14, 8, -14, -8);
    painter.drawPixmap(QRect(content.left(), content.center().y() - 8, 16, 16),
        chromeSymbol(QStringLiteral("text.bubble"), showing_ ? accent : secondary, 16).pixmap(16, 16));
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(ReviewChrome::resolved(theme.primaryText, this));
    painter.drawText(content.adjusted(28, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (commentCount_) {
        QFont caption = this->font();
        caption.setPixelSize(11);
        painter.setFont(caption);
        painter.setPen(secondary);
        painter.drawText(content, Qt::AlignVCenter | Qt::AlignRight, QString::number(*commentCount_));
    }
}

} // namespace tavlon
