/*
 * Shows a pull request's conversation as a scrolling column: a header, the description, then one
 * card per comment. rebuild gives list_ an item count, a function that makes the widget for an
 * index and a height estimate; makeItem turns the index into a header or a card. The conversation
 * is immutable and shared, and setConversation replaces it whole before rebuilding. Converted
 * Markdown is kept in converted_, so cards made again for unchanged text skip the conversion. A
 * palette change also goes through rebuild, because labels fix their colours when made.
 */
#include "History/ConversationView.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "ReviewComments/ReviewPalette.h"
#include "Support/LazyCardList.h"
#include "Chrome/MarkdownView.h"
#include "Support/RoundedCard.h"
#include "Support/SrgbColor.h"
#include "Support/TextStyles.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

// The header and the description take items 0 and 1 even when the description is empty, so comment
// n is item n + 2: comments.at(3) is item 5. The count, the height estimate and makeItem all
// depend on this offset.
constexpr int headerIndex = 0;
constexpr int descriptionIndex = 1;
constexpr int firstCommentIndex = 2;
// The description's text is cached under a key no comment id can have.
const QString descriptionKey = QStringLiteral("\u0001description");

// The colour is written into the label's own palette and stays as it was at creation; a new colour
// needs a new label.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Texts from GitHub are never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setObjectName(name);
    return label;
}

// A rounded card on the card fill with a faint outline.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Reads the colours at paint time, unlike the labels inside the card, which keep those they
    // were made with.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const ThemePalette& colors = ThemePalette::shared();
        paintRoundedCard(painter, rect(), 8, colors.faintBackground.current(), scaledAlpha(colors.tertiaryText.current(), 0.25));
    }
};

// A review's state on a capsule of its colour.
class Badge : public QLabel {
public:
    Badge(const QString& state, QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // The text must be set before the palette below, because color() decides by the text.
        setText(state);
        setFont(textFont(TextStyle::caption, QFont::Medium));
        setContentsMargins(6, 1, 6, 1);
        setObjectName(QStringLiteral("tavlon.conversation.badge"));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color());
        setPalette(palette);
    }
    // The displayed wording is the key: "Approved" and "Requested changes" must match exactly, and
    // other states, such as "Commented", fall back to the secondary text colour. Rewording a state
    // where it is produced therefore changes its colour here.
    QColor color() const
    {
        if (text() == QLatin1String("Approved"))
            return ReviewPalette::successGreen().current();
        if (text() == QLatin1String("Requested changes"))
            return ReviewPalette::requestChangesRed().current();
        return ThemePalette::shared().secondaryText.current();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // One pixel is taken off at the top and bottom, and a radius of half the height makes the
        // ends semicircles: a badge 18 high gets a box of 16 and a radius of 8.
        const QRectF box = QRectF(rect()).adjusted(0, 1, 0, -1);
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, scaledAlpha(color(), 0.16));
        // The base class opens its own painter on this widget to draw the text, so this one has to
        // end first. The text then lies over the capsule.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// A wrapping label that asks for the width of its text on one line, so that a short title keeps
// its number beside it and a long one wraps only where the row is too narrow.
class TitleLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        const QSize wrapped = QLabel::sizeHint();
        // The 2 extra pixels keep rounding from wrapping a title that just fits. If the wrapped
        // hint is 200 wide and the text measures 450 on one line, the label asks for 452; the
        // height remains that of the wrapped hint.
        return { std::max(wrapped.width(), fontMetrics().horizontalAdvance(text()) + 2), wrapped.height() };
    }
    // Lets the row squeeze a long title down to 120 pixels, where it wraps, while a title that
    // needs less than that is not asked to be wider than its own hint.
    QSize minimumSizeHint() const override { return { std::min(120, sizeHint().width()), QLabel::minimumSizeHint().height() }; }
};

// A round badge with the first letter of a login, in place of the avatar GitHub would show
// (nothing is fetched from the network).
class Monogram : public QWidget {
public:
    // An empty login shows "?"; "mira" shows "M".
    Monogram(const QString& login, QWidget* parent)
        : QWidget(parent)
        , letter_(login.isEmpty() ? QStringLiteral("?") : login.left(1).toUpper())
    {
        // The fixed square is what makes the ellipse in paintEvent a circle.
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemePalette& colors = ThemePalette::shared();
        painter.setPen(Qt::NoPen);
        painter.setBrush(scaledAlpha(colors.secondaryText.current(), 0.35));
        painter.drawEllipse(QRectF(rect()));
        QFont font = textFont(TextStyle::caption2, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(colors.primaryText.current());
        painter.drawText(rect(), Qt::AlignCenter, letter_);
    }

private:
    QString letter_;
};

QFrame* tintedDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The frame has no shape of its own, so this background fill is what draws the line; without
    // it the divider would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, scaledAlpha(ThemePalette::shared().tertiaryText.current(), 0.4));
    line->setPalette(palette);
    return line;
}

// Card header and divider, a text of about 90 characters a line.
int estimatedCardHeight(const QString& text)
{
    // Counts one line, one more for each line break and one for each full 90 characters. A text of
    // 200 characters with one break gives 1 + 1 + 2 = 4 lines.
    const int lines = 1 + int(text.count(QLatin1Char('\n'))) + int(text.size() / 90);
    // Four lines give 28 + 8 + 1 + 8 + 80 + 28 = 153, and an empty text 93. The 8, 1 and 8 mirror
    // the column spacing and divider height in makeCard, so a change there belongs here too.
    return 28 + 8 + 1 + 8 + lines * 20 + 28;
}

} // namespace

ConversationView::ConversationView(PullRequestConversation conversation, qint64 number, QWidget* parent)
    : QWidget(parent)
    , conversation_(std::make_shared<const PullRequestConversation>(std::move(conversation)))
    , number_(number)
{
    setObjectName(QStringLiteral("tavlon.conversation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    list_ = new LazyCardList(this);
    list_->setObjectName(QStringLiteral("tavlon.conversation.page"));
    list_->setMargins(20, 20, 20, 20);
    list_->setSpacing(16);
    list_->setMaximumColumnWidth(maximumColumnWidth);
    // A permanent scroll bar keeps the viewport's width the same whether or not the content
    // overflows, so cards do not rewrap when it starts to.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(list_);
    // Needs list_ to exist, hence last. There is no earlier scroll position to keep.
    rebuild(false);
}

// Swaps in a new object instead of changing the old one, which an earlier height function may
// still hold. The converted texts are left in place, so comments that did not change reuse theirs.
void ConversationView::setConversation(PullRequestConversation conversation)
{
    conversation_ = std::make_shared<const PullRequestConversation>(std::move(conversation));
    rebuild(true);
}

void ConversationView::rebuild(bool keepScroll)
{
    // Set again on each rebuild so that the page follows a theme change. The palette event this
    // causes goes to the viewport, not to this view, so changeEvent does not start another
    // rebuild.
    QPalette page = list_->viewport()->palette();
    page.setColor(QPalette::Window, ThemePalette::shared().paneBackground.current());
    list_->viewport()->setPalette(page);
    list_->viewport()->setAutoFillBackground(true);

    LazyCardList::Items items;
    items.count = int(firstCommentIndex + conversation_->comments.size());
    // Reads conversation_ when it is called, so the pointer must already be the new one when
    // rebuild runs, as it is in setConversation.
    items.makeCard = [this](int index, QWidget* parent) { return makeItem(index, parent); };
    // The height function gets its own share of the conversation, so it keeps answering for the
    // comments this item count was made from, even after conversation_ is replaced.
    const std::shared_ptr<const PullRequestConversation> conversation = conversation_;
    items.estimatedHeight = [conversation](int index, int) {
        // The larger value leaves room for the comment count line, which makeHeader adds only when
        // there are comments.
        if (index == headerIndex)
            return conversation->comments.isEmpty() ? 32 : 52;
        if (index == descriptionIndex)
            return estimatedCardHeight(conversation->body);
        return estimatedCardHeight(conversation->comments.at(index - firstCommentIndex).body);
    };
    list_->setItems(std::move(items), keepScroll);
}

QString ConversationView::commentCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 comment") : QStringLiteral("%1 comments").arg(count);
}

// Only a real login gets the "@"; an empty one reads "unknown".
QString ConversationView::authorText(const QString& login)
{
    return login.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("@") + login;
}

// A review without text still says what it did: "Approved" becomes "Approved.", and a comment
// without a review state reads "(empty comment)".
QString ConversationView::emptyCommentText(const std::optional<QString>& reviewState)
{
    return reviewState ? *reviewState + QLatin1Char('.') : QStringLiteral("(empty comment)");
}

// The index must be below the count given in rebuild, since comments.at() does no fallback: item 4
// takes comments.at(2).
QWidget* ConversationView::makeItem(int index, QWidget* parent)
{
    if (index == headerIndex)
        return makeHeader(parent);
    // The description passes no review state, so its card has no badge, and it brings its own
    // placeholder text.
    if (index == descriptionIndex)
        return makeCard(descriptionKey, conversation_->author, conversation_->createdAt, conversation_->body,
            std::nullopt, QStringLiteral("No description provided."), parent);
    const PullRequestConversation::Comment& comment = conversation_->comments.at(index - firstCommentIndex);
    return makeCard(comment.id, comment.author, comment.createdAt, comment.body, comment.reviewState,
        emptyCommentText(comment.reviewState), parent);
}

QWidget* ConversationView::makeHeader(QWidget* parent)
{
    const ThemePalette& colors = ThemePalette::shared();
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("tavlon.conversation.header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // An empty title would leave the number standing alone, so a general one takes its place.
    const QString title
        = conversation_->title.isEmpty() ? QStringLiteral("Pull Request") : conversation_->title;
    auto* titleLabel = new TitleLabel(header);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    titleLabel->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    QPalette titleInk = titleLabel->palette();
    titleInk.setColor(QPalette::WindowText, colors.primaryText.current());
    titleLabel->setPalette(titleInk);
    titleLabel->setObjectName(QStringLiteral("tavlon.conversation.title"));
    titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleLabel->setWordWrap(true);
    titleRow->addWidget(titleLabel, 0, Qt::AlignBaseline);
    titleRow->addWidget(plainLabel(QStringLiteral("#%1").arg(number_), textFont(TextStyle::title2),
                            colors.secondaryText.current(), QStringLiteral("tavlon.conversation.number"), header),
        0, Qt::AlignBaseline);
    // Takes up the rest of the row, so the number stays next to the title instead of drifting to
    // the right edge.
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    if (!conversation_->comments.isEmpty())
        column->addWidget(plainLabel(commentCountText(conversation_->comments.size()),
            textFont(TextStyle::subheadline), colors.secondaryText.current(), QStringLiteral("tavlon.conversation.count"),
            header));
    return header;
}

// The key serves only to find the converted text; what the reader sees comes from the other
// arguments. A missing review state or date simply leaves its widget out of the header row.
QWidget* ConversationView::makeCard(const QString& key, const QString& author, const std::optional<QDateTime>& date,
    const QString& text, const std::optional<QString>& reviewState, const QString& emptyText, QWidget* parent)
{
    const ThemePalette& colors = ThemePalette::shared();
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("tavlon.conversation.card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    auto* avatar = new Monogram(author, card);
    avatar->setObjectName(QStringLiteral("tavlon.conversation.avatar"));
    headerRow->addWidget(avatar);
    headerRow->addWidget(plainLabel(authorText(author), textFont(TextStyle::subheadline, QFont::DemiBold),
        colors.primaryText.current(), QStringLiteral("tavlon.conversation.author"), card));
    if (reviewState)
        headerRow->addWidget(new Badge(*reviewState, card));
    // The date is converted to local time before the day is taken, so a comment written near
    // midnight may show the neighbouring day.
    if (date)
        headerRow->addWidget(plainLabel(QLocale().toString(date->toLocalTime().date(), QLocale::ShortFormat),
            textFont(TextStyle::caption), colors.secondaryText.current(), QStringLiteral("tavlon.conversation.date"),
            card));
    headerRow->addStretch(1);
    column->addLayout(headerRow);
    column->addWidget(tintedDivider(card));

    // A body of only spaces or line breaks counts as empty and gets the placeholder, not a blank
    // Markdown view.
    if (text.trimmed().isEmpty()) {
        QLabel* empty = plainLabel(emptyText, textFont(TextStyle::body), colors.secondaryText.current(),
            QStringLiteral("tavlon.conversation.emptyText"), card);
        empty->setWordWrap(true);
        column->addWidget(empty);
    } else {
        auto* body = new MarkdownView(card);
        body->setObjectName(QStringLiteral("tavlon.conversation.text"));
        body->setWorkspace(workspace_);
        // The HTML comes through the cache, so making the same card again after a rebuild costs no
        // new conversion.
        body->setConvertedHtml(text, convertedHtml(key, text));
        column->addWidget(body);
    }
    return card;
}

// Keeps one entry per key, holding the source text beside its HTML.
QString ConversationView::convertedHtml(const QString& key, const QString& markdown)
{
    const auto found = converted_.constFind(key);
    // The key alone is not enough: an edited comment keeps its id but has new text. It then fails
    // this comparison, is converted again, and the insert below replaces the old entry.
    if (found != converted_.cend() && found->first == markdown)
        return found->second;
    const QString html = MarkdownView::html(markdown);
    converted_.insert(key, { markdown, html });
    return html;
}

// Only the widgets are made again. The cached HTML is looked up by key and text, not by colour, so
// it is reused across a theme change, and the scroll position is asked to stay.
void ConversationView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The cards take their colours when they are made.
    if (event->type() == QEvent::PaletteChange)
        rebuild(true);
}

} // namespace tavlon
