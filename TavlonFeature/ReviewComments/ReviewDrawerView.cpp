/*
 * Shows a controller's review draft as a side panel and sends the user's edits back to it. The
 * constructor builds three pages once (form, progress, success), and from then on
 * controllerChanged() maps each changed field to the refresh functions that depend on it. In the
 * other direction the summary editor, the verdict buttons, Submit, Done and the cards call the
 * controller directly. Cards are made on demand by commentList_ from comments_, a copy of the
 * draft's list, so that copy and the list's items must be replaced together. refreshSummary()
 * guards the editor so that text coming from the controller is not written back to it.
 */
#include "ReviewComments/ReviewDrawerView.h"
#include "Support/WebAddress.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <array>

#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/SymbolIcon.h"
#include "Git/GitPathBytes.h"
#include "Reveal/SystemWorkspace.h"
#include "ReviewComments/ReviewMarkdown.h"
#include "ReviewComments/ReviewPalette.h"
#include "Support/LazyCardList.h"
#include "Chrome/MarkdownView.h"
#include "Support/RoundedCard.h"
#include "Support/SrgbColor.h"
#include "Support/TextStyles.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

constexpr int sectionSpacing = 14;
constexpr int itemSpacing = 6;

// Covers the text roles of labels, buttons and text fields, so one helper serves them all. The
// other roles keep what the widget already had.
void setInk(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// PlainText makes the label show file names and messages exactly as they are; with the default
// format, text that looks like HTML would be rendered as such.
QLabel* plainLabel(const QString& text, const QFont& font, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setObjectName(name);
    return label;
}

QLabel* secondaryLabel(const QString& text, const QFont& font, const QString& name, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, name, parent);
    setInk(label, ThemePalette::shared().secondaryText.current());
    return label;
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolIcon(symbol, parent).pixmap(size, size));
    setInk(label, color);
    // Aligned to the top so that the symbol stays beside the first line when the text next to it
    // wraps.
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    return secondaryLabel(text, textFont(TextStyle::caption, QFont::DemiBold), QStringLiteral("tavlon.reviewDrawer.sectionTitle"), parent);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The line is simply the widget's own background, one pixel high. Without auto-fill the Window
    // colour set below would not be painted.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ThemePalette::shared().tertiaryText.current());
    line->setPalette(palette);
    return line;
}

// A row on a rounded rectangle of a colour: the receipt and error banners, the comment cards.
class RoundedPanel : public QWidget {
public:
    // Takes a function rather than a colour and calls it at every paint, so a changed theme needs
    // only a repaint. The function must not be empty.
    RoundedPanel(std::function<QColor()> fill, QWidget* parent)
        : QWidget(parent)
        , fill_(std::move(fill))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, fill_());
    }

private:
    std::function<QColor()> fill_;
};

// A card of the comment list: the whole card takes the click.
class CommentCard : public RoundedPanel {
public:
    CommentCard(std::function<void()> clicked, QWidget* parent)
        : RoundedPanel([] { return ThemePalette::shared().faintBackground.current(); }, parent)
        , clicked_(std::move(clicked))
    {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("tavlon.reviewDrawer.commentCard"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The body text wraps, so the card's height depends on its width. The flag and the two
        // overrides below report that to the enclosing layout. heightForWidth() uses the card's
        // layout without a test, so a layout must be installed before anyone asks;
        // makeCommentCard() does so right after construction.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // Accepting the press makes this card receive the matching release. A plain QWidget ignores
    // the press, and it would go on to the parent instead.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts like a button: dragging off the card before letting go cancels the click, and other
        // mouse buttons do nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            clicked_();
    }

private:
    std::function<void()> clicked_;
};

// The summary field: the editor on the field colour with a faint outline.
class SummaryFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const ThemePalette& colors = ThemePalette::shared();
        // Looks the colours up at paint time. The editor inside has no background or frame of its
        // own, so this card is what the user sees as the field.
        paintRoundedCard(painter, rect(), 6, colors.paneBackground.current(), scaledAlpha(colors.tertiaryText.current(), 0.4));
    }
};

// Less than a day is measured in elapsed seconds, anything longer in local calendar days. 90
// seconds give "1 minute ago" and 7200 give "2 hours ago". From Monday 22:00 to Wednesday 04:00
// only 30 hours pass, yet the result is "2 days ago", as a reader of a calendar would say.
QString relativeDate(const QDateTime& date)
{
    const qint64 seconds = date.secsTo(QDateTime::currentDateTimeUtc());
    // A date in the future gives a negative count and also lands here, for instance when the
    // server's clock is slightly ahead.
    if (seconds < 60)
        return QStringLiteral("just now");
    const auto ago = [](qint64 count, const char* one, const char* many) {
        return count == 1 ? QStringLiteral("1 %1 ago").arg(QLatin1String(one))
                          : QStringLiteral("%1 %2 ago").arg(count).arg(QLatin1String(many));
    };
    if (seconds < 3600)
        return ago(seconds / 60, "minute", "minutes");
    if (seconds < 86400)
        return ago(seconds / 3600, "hour", "hours");
    const qint64 days = date.toLocalTime().date().daysTo(QDate::currentDate());
    // At least 24 hours have passed at this point, but the calendar difference can still be 0 on a
    // day lengthened by a clock change, hence <= rather than ==.
    if (days <= 1)
        return QStringLiteral("yesterday");
    if (days < 7)
        return ago(days, "day", "days");
    // The divisions round down, and each limit hands over to the next unit: 13 days are "1 week
    // ago", 30 days "4 weeks ago", 31 days "1 month ago", 364 days "12 months ago" and 365 days "1
    // year ago".
    if (days < 31)
        return ago(days / 7, "week", "weeks");
    if (days < 365)
        return ago(days / 30, "month", "months");
    return ago(days / 365, "year", "years");
}

QString verdictWord(ReviewVerdict verdict)
{
    // There is no default case, so a compiler that checks enum switches can point out a new
    // verdict. A value outside the enum gives an empty string.
    switch (verdict) {
    case ReviewVerdict::approve: return QStringLiteral("Approved");
    case ReviewVerdict::comment: return QStringLiteral("Commented");
    case ReviewVerdict::requestChanges: return QStringLiteral("Requested changes");
    }
    return {};
}

// A link label whose address never comes from the text it shows.
QLabel* linkLabel(const QString& name, const QFont& font, std::function<void()> open, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"open\">View on GitHub</a>"));
    label->setFont(font);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, a click emits linkActivated instead of opening the href. The word "open" in
    // the markup is therefore just a token, and the callback looks up the address when the click
    // happens.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [open = std::move(open)] { open(); });
    return label;
}

} // namespace

// The three verdicts side by side; a click picks one (the selected one cannot be unpicked).
class VerdictSelector : public QWidget {
public:
    // Plain character pointers let the table below be constexpr; Button turns them into strings.
    // The name field becomes the button's object name.
    struct Segment {
        ReviewVerdict verdict;
        const char* label;
        const char* icon;
        const char* help;
        const char* name;
    };
    // The order here is the order on screen, and refresh() pairs buttons_ with this table by
    // index, so the constructor has to create exactly one button per entry, in this order.
    static constexpr std::array<Segment, 3> segments { {
        { ReviewVerdict::comment, "Comment", "text.bubble",
            "Leave general feedback without approving or requesting changes.", "verdict-comment" },
        { ReviewVerdict::approve, "Approve", "checkmark.circle", "Approve these changes.", "verdict-approve" },
        { ReviewVerdict::requestChanges, "Request Changes", "xmark.circle",
            "Request changes before this can be merged.", "verdict-requestChanges" },
    } };

    // Approve and request changes have colours of their own; comment leaves the switch and takes
    // the normal text colour.
    static QColor tint(ReviewVerdict verdict)
    {
        switch (verdict) {
        case ReviewVerdict::approve: return ReviewPalette::successGreen().current();
        case ReviewVerdict::requestChanges: return ReviewPalette::requestChangesRed().current();
        case ReviewVerdict::comment: break;
        }
        return ThemePalette::shared().primaryText.current();
    }

    // Draws its icon above its label and leaves its checked state to the selector. The selector is
    // also the parent widget, so the pointer to it stays valid for the button's whole life.
    class Button : public QAbstractButton {
    public:
        Button(const Segment& segment, VerdictSelector* selector)
            : QAbstractButton(selector)
            , segment_(segment)
            , selector_(selector)
        {
            setObjectName(QLatin1String(segment.name));
            setText(QLatin1String(segment.label));
            setToolTip(QLatin1String(segment.help));
            setCheckable(true);
            // The button can be reached with Tab, but a mouse click does not take the focus away
            // from, say, the summary editor.
            setFocusPolicy(Qt::TabFocus);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        QSize sizeHint() const override
        {
            // Measured in the semi-bold font of the selected state, so selecting a button does not
            // change its hint. The height adds top margin, icon, gap, text and bottom margin: a
            // text height of 13 gives 6 + 15 + 3 + 13 + 6 = 43. paintEvent() uses the same
            // numbers, so change them together.
            const QFontMetrics caption(textFont(TextStyle::caption2, QFont::DemiBold));
            return { caption.horizontalAdvance(text()) + 8, 6 + 15 + 3 + caption.height() + 6 };
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const bool selected = isChecked();
            const QColor ink = selected ? tint(segment_.verdict) : ThemePalette::shared().secondaryText.current();
            if (selected) {
                QPainterPath shape;
                shape.addRoundedRect(QRectF(rect()), 6, 6);
                painter.fillPath(shape, scaledAlpha(tint(segment_.verdict), 0.18));
            }
            const QIcon icon = symbolIcon(QLatin1String(segment_.icon), this);
            // Subtracting 7 centres the 15-pixel icon: at width 101 it covers pixels 43 to 57,
            // around the middle pixel 50.
            const QRect iconRect(width() / 2 - 7, 6, 15, 15);
            icon.paint(&painter, iconRect);
            QFont font = textFont(TextStyle::caption2, selected ? QFont::DemiBold : QFont::Normal);
            // Shrinks to 80 % before it is cut.
            const int room = width() - 8;
            const double natural = QFontMetricsF(font).horizontalAdvance(text());
            // With 90 pixels of room, a text 100 wide is scaled by 0.9 and fits. With 60 the
            // factor stops at 0.8, the text is still about 80 wide, and elidedText() below cuts
            // it. The test for natural > 0 keeps an empty text out of the division.
            if (natural > room && natural > 0)
                font.setPointSizeF(font.pointSizeF() * std::max(0.8, room / natural));
            painter.setFont(font);
            painter.setPen(ink);
            // QRect::bottom() is the last row inside the rectangle, here 6 + 15 - 1 = 20, so
            // adding 4 starts the text at 24, three pixels below the icon. At the hinted height of
            // 43 this leaves 43 - 20 - 4 - 6 = 13, just the text height.
            const QRect textRect(4, iconRect.bottom() + 4, width() - 8, height() - iconRect.bottom() - 4 - 6);
            painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop,
                QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
        }
        // QAbstractButton calls this for a click or a key press and would toggle the button by
        // default. Here the choice goes to the selector, which sets all three buttons from the
        // stored verdict, so clicking the selected one leaves it selected.
        void nextCheckState() override { selector_->pick(segment_.verdict); }

    private:
        Segment segment_;
        VerdictSelector* selector_;
    };

    // Holds no verdict of its own: read and write reach the owner's value. read is already called
    // by the refresh() at the end, so its source must exist before the selector is built.
    VerdictSelector(std::function<ReviewVerdict()> read, std::function<void(ReviewVerdict)> write, QWidget* parent)
        : QWidget(parent)
        , read_(std::move(read))
        , write_(std::move(write))
    {
        setObjectName(QStringLiteral("tavlon.reviewDrawer.verdict"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(3, 3, 3, 3);
        row->setSpacing(4);
        for (const Segment& segment : segments) {
            auto* button = new Button(segment, this);
            buttons_.append(button);
            row->addWidget(button, 1);
        }
        refresh();
    }

    void pick(ReviewVerdict verdict)
    {
        // Writes first and then reads back, so the buttons show the verdict that is really stored,
        // even if the write left it unchanged.
        write_(verdict);
        refresh();
    }

    void refresh()
    {
        const ReviewVerdict current = read_();
        // setChecked() neither emits clicked nor calls nextCheckState(), so refreshing cannot
        // write a verdict.
        for (int i = 0; i < buttons_.size(); ++i)
            buttons_[i]->setChecked(segments[std::size_t(i)].verdict == current);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, ThemePalette::shared().faintBackground.current());
    }

private:
    std::function<ReviewVerdict()> read_;
    std::function<void(ReviewVerdict)> write_;
    QList<Button*> buttons_;
};

// The controller must not be null. All three pages are built before the change signal is connected
// and refreshAll() runs, because the refresh functions use their widgets without testing them.
ReviewDrawerView::ReviewDrawerView(std::shared_ptr<ReviewCommentController> controller, QWidget* parent)
    : QWidget(parent)
    , controller_(std::move(controller))
{
    setObjectName(QStringLiteral("tavlon.reviewDrawer"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 10);
    headerRow->setSpacing(8);
    headerRow->addWidget(symbolLabel(QStringLiteral("checklist"), ThemePalette::shared().secondaryText.current(), 14, header));
    headerRow->addWidget(plainLabel(QStringLiteral("Review"), textFont(TextStyle::headline), QStringLiteral("tavlon.reviewDrawer.title"), header));
    headerRow->addStretch(1);
    countLabel_ = secondaryLabel({}, textFont(TextStyle::caption), QStringLiteral("tavlon.reviewDrawer.count"), header);
    headerRow->addWidget(countLabel_);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("tavlon.reviewDrawer.close"));
    close->setAutoRaise(true);
    close->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), close));
    close->setToolTip(QStringLiteral("Close the review panel"));
    // The button only clears the flag in the controller. The drawer does not hide itself, and
    // controllerChanged() ignores this field, so the owner has to act on it.
    connect(close, &QToolButton::clicked, this, [this] { controller_->setDrawerOpen(false); });
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(divider(this));

    content_ = new QStackedWidget(this);
    column->addWidget(content_, 1);

    // The form, in a scroll area for short windows; the comment list scrolls on its own.
    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    form_ = new QWidget(scroll);
    form_->setObjectName(QStringLiteral("tavlon.reviewDrawer.form"));
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(14, 14, 14, 14);
    formColumn->setSpacing(sectionSpacing);

    // The receipt banner.
    receiptBanner_ = new RoundedPanel([] { return scaledAlpha(ReviewPalette::successGreen().current(), 0.12); }, form_);
    receiptBanner_->setObjectName(QStringLiteral("tavlon.reviewDrawer.receipt"));
    {
        auto* row = new QHBoxLayout(receiptBanner_);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        row->addWidget(symbolLabel(QStringLiteral("checkmark.seal.fill"), ReviewPalette::successGreen().current(), 14, receiptBanner_), 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(plainLabel(QStringLiteral("Review submitted"), textFont(TextStyle::caption, QFont::DemiBold), QStringLiteral("tavlon.reviewDrawer.receiptTitle"), receiptBanner_));
        receiptSummary_ = secondaryLabel({}, textFont(TextStyle::caption), QStringLiteral("tavlon.reviewDrawer.receiptSummary"), receiptBanner_);
        receiptSummary_->setWordWrap(true);
        lines->addWidget(receiptSummary_);
        auto* dateRow = new QHBoxLayout;
        dateRow->setSpacing(8);
        receiptDate_ = secondaryLabel({}, textFont(TextStyle::caption2), QStringLiteral("tavlon.reviewDrawer.receiptDate"), receiptBanner_);
        dateRow->addWidget(receiptDate_);
        // The receipt is read when the link is clicked, so the address belongs to the receipt held
        // at that time. With no receipt, or an address that webAddress() rejects, the click does
        // nothing.
        receiptLink_ = linkLabel(QStringLiteral("tavlon.reviewDrawer.receiptLink"), textFont(TextStyle::caption2), [this] {
            if (const auto& receipt = controller_->lastSubmitted())
                if (const auto url = webAddress(receipt->htmlURL))
                    openLink(*url);
        }, receiptBanner_);
        dateRow->addWidget(receiptLink_);
        dateRow->addStretch(1);
        lines->addLayout(dateRow);
        row->addLayout(lines, 1);
    }
    formColumn->addWidget(receiptBanner_);

    // The comments.
    auto* comments = new QVBoxLayout;
    comments->setSpacing(itemSpacing);
    comments->addWidget(sectionTitle(QStringLiteral("Comments"), form_));
    emptyLabel_ = secondaryLabel({}, textFont(TextStyle::caption), QStringLiteral("tavlon.reviewDrawer.empty"), form_);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    comments->addWidget(emptyLabel_);
    commentList_ = new LazyCardList(form_);
    commentList_->setObjectName(QStringLiteral("tavlon.reviewDrawer.comments"));
    commentList_->setSpacing(itemSpacing);
    commentList_->viewport()->setAutoFillBackground(false);
    // The list takes the spare height of the form through its stretch. In a short window it stops
    // shrinking at 120 pixels, and from there the surrounding scroll area scrolls the whole form.
    commentList_->setMinimumHeight(120);
    comments->addWidget(commentList_, 1);
    formColumn->addLayout(comments, 1);
    formColumn->addWidget(divider(form_));

    // The summary.
    auto* summary = new QVBoxLayout;
    summary->setSpacing(itemSpacing);
    summary->addWidget(sectionTitle(QStringLiteral("Summary"), form_));
    auto* field = new SummaryFrame(form_);
    field->setFixedHeight(80);
    auto* fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(6, 6, 6, 6);
    summaryEditor_ = new QPlainTextEdit(field);
    summaryEditor_->setObjectName(QStringLiteral("tavlon.reviewDrawer.summary"));
    summaryEditor_->setFrameShape(QFrame::NoFrame);
    summaryEditor_->setFont(textFont(TextStyle::body));
    // Without a fill the editor lets the rounded card of SummaryFrame show through; a filled
    // viewport would cover it with a square-cornered block.
    summaryEditor_->viewport()->setAutoFillBackground(false);
    summaryEditor_->setTabChangesFocus(true);
    fieldLayout->addWidget(summaryEditor_);
    summary->addWidget(field);
    formColumn->addLayout(summary);
    // Passes each edit straight to the controller, so the draft holds the current summary without
    // a separate save. The flag is set while refreshSummary() replaces the text, so that text is
    // not sent back.
    connect(summaryEditor_, &QPlainTextEdit::textChanged, this, [this] {
        if (!applyingSummary_)
            controller_->setSummary(summaryEditor_->toPlainText());
    });

    // The verdict.
    auto* verdict = new QVBoxLayout;
    verdict->setSpacing(itemSpacing);
    verdict->addWidget(sectionTitle(QStringLiteral("Verdict"), form_));
    // Both functions go through this drawer to the controller, which was stored in the initializer
    // list and is therefore ready when the selector reads it while being built.
    verdictSelector_ = new VerdictSelector([this] { return controller_->verdict(); },
        [this](ReviewVerdict chosen) { controller_->setVerdict(chosen); }, form_);
    verdict->addWidget(verdictSelector_);
    formColumn->addLayout(verdict);

    // The error banner.
    errorBanner_ = new RoundedPanel([] { return scaledAlpha(ReviewPalette::warningAmber().current(), 0.14); }, form_);
    errorBanner_->setObjectName(QStringLiteral("tavlon.reviewDrawer.error"));
    {
        auto* row = new QHBoxLayout(errorBanner_);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), ReviewPalette::warningAmber().current(), 14, errorBanner_), 0, Qt::AlignTop);
        errorMessage_ = plainLabel({}, textFont(TextStyle::caption), QStringLiteral("tavlon.reviewDrawer.errorMessage"), errorBanner_);
        errorMessage_->setWordWrap(true);
        row->addWidget(errorMessage_, 1);
    }
    formColumn->addWidget(errorBanner_);

    // Submit and what keeps it disabled.
    auto* submit = new QVBoxLayout;
    submit->setSpacing(itemSpacing);
    submitButton_ = new QPushButton(QStringLiteral("Submit Review"), form_);
    submitButton_->setObjectName(QStringLiteral("tavlon.reviewDrawer.submit"));
    submitButton_->setDefault(false);
    submitButton_->setMinimumHeight(30);
    // The state is checked at the moment of the click, so a click that arrives while a review is
    // being submitted does not start a second submission.
    connect(submitButton_, &QPushButton::clicked, this, [this] {
        if (controller_->submissionState().kind != ReviewCommentController::SubmissionState::Kind::submitting)
            controller_->submit();
    });
    submit->addWidget(submitButton_);
    // An empty container at first; refreshState() clears it and fills it with one row per
    // validation message.
    messages_ = new QWidget(form_);
    messagesLayout_ = new QVBoxLayout(messages_);
    messagesLayout_->setContentsMargins(0, 0, 0, 0);
    messagesLayout_->setSpacing(4);
    submit->addWidget(messages_);
    formColumn->addLayout(submit);
    formColumn->addStretch(0);

    scroll->setWidget(form_);
    // The form has to be page 0, because refreshState() returns to it by index. The other two
    // pages are selected by pointer, so their order is free.
    content_->addWidget(scroll);
    progressPage_ = makeProgressPage();
    content_->addWidget(progressPage_);
    successPage_ = makeSuccessPage();
    content_->addWidget(successPage_);

    // The drawer is the receiver, so Qt drops the connection when the drawer is destroyed, even if
    // others still share the controller.
    connect(controller_.get(), &ReviewCommentController::changed, this, &ReviewDrawerView::controllerChanged);
    refreshAll();
}

ReviewDrawerView::~ReviewDrawerView() = default;

QWidget* ReviewDrawerView::makeProgressPage()
{
    auto* page = new QWidget(content_);
    page->setObjectName(QStringLiteral("tavlon.reviewDrawer.progress"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    auto* bar = new QProgressBar(page);
    // Equal minimum and maximum turn the bar into a busy indicator, as no measure of progress is
    // available here.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    column->addWidget(bar);
    QLabel* text = secondaryLabel(QStringLiteral("Submitting review\u2026"), textFont(TextStyle::subheadline), QStringLiteral("tavlon.reviewDrawer.progressText"), page);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* ReviewDrawerView::makeSuccessPage()
{
    auto* page = new QWidget(content_);
    page->setObjectName(QStringLiteral("tavlon.reviewDrawer.success"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(symbolLabel(QStringLiteral("checkmark.seal.fill"), ReviewPalette::successGreen().current(), 40, page), 0, Qt::AlignHCenter);
    column->addWidget(plainLabel(QStringLiteral("Review submitted"), textFont(TextStyle::headline), QStringLiteral("tavlon.reviewDrawer.successTitle"), page), 0, Qt::AlignHCenter);
    // Takes the address from the finished submission's state, not from the last receipt as the
    // banner on the form does. The link is shown only in the succeeded state, where that review is
    // meaningful.
    successLink_ = linkLabel(QStringLiteral("tavlon.reviewDrawer.successLink"), textFont(TextStyle::subheadline), [this] {
        const auto& state = controller_->submissionState();
        if (const auto url = webAddress(state.review.htmlURL))
            openLink(*url);
    }, page);
    column->addWidget(successLink_, 0, Qt::AlignHCenter);
    auto* done = new QPushButton(QStringLiteral("Done"), page);
    done->setObjectName(QStringLiteral("tavlon.reviewDrawer.done"));
    done->setMinimumHeight(30);
    // Done does not change the page itself. It resets the controller's submission, and the page
    // changes when the controller reports a new submission state.
    connect(done, &QPushButton::clicked, this, [this] { controller_->resetSubmission(); });
    column->addWidget(done, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QSize ReviewDrawerView::sizeHint() const
{
    // Keeps the hinted width equal to the fixed width whatever the contents ask for; the height
    // still comes from the layout.
    return { panelWidth, QWidget::sizeHint().height() };
}

QString ReviewDrawerView::commentCountText(qsizetype count)
{
    // Zero takes the plural, "0 comments". The receipt uses inlineCommentCountText() instead,
    // which has its own wording for zero.
    return count == 1 ? QStringLiteral("1 comment") : QStringLiteral("%1 comments").arg(count);
}

QString ReviewDrawerView::emptyListText(bool hasReceipt)
{
    return hasReceipt ? QStringLiteral("No comments on a new review yet. Hover a changed line's gutter and click the + "
                                       "to start another review.")
                      : QStringLiteral("No comments yet. Hover a changed line's gutter and click the + to add one.");
}

// A comment's lines are already 1-based and are shown unchanged: "new 5–10" for a range, "old 7"
// for a single line. A start equal to the line counts as a single line.
QString ReviewDrawerView::lineLabel(const DraftComment& comment)
{
    const QString side = comment.side == ReviewSide::left ? QStringLiteral("old") : QStringLiteral("new");
    if (comment.startLine && *comment.startLine < comment.line)
        return QStringLiteral("%1 %2\u2013%3").arg(side).arg(*comment.startLine).arg(comment.line);
    return QStringLiteral("%1 %2").arg(side).arg(comment.line);
}

// One trailing slash is dropped first, since otherwise "src/lib/" would give an empty name; it
// gives "lib". A path without a slash is returned whole. The path is split in its stored form and
// only the result is converted for display.
QString ReviewDrawerView::fileName(const QString& path)
{
    QString trimmed = path;
    if (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return GitPathBytes::shown(slash < 0 ? trimmed : trimmed.mid(slash + 1));
}

QString ReviewDrawerView::inlineCommentCountText(qint64 count)
{
    if (count == 0)
        return QStringLiteral("no inline comments");
    if (count == 1)
        return QStringLiteral("1 inline comment");
    return QStringLiteral("%1 inline comments").arg(count);
}

QString ReviewDrawerView::receiptSummary(const SubmittedReviewRecord& receipt)
{
    // An approval with two comments reads "Approved · 2 inline comments".
    return verdictWord(receipt.verdict) + QStringLiteral(" \u00b7 ") + inlineCommentCountText(receipt.commentCount);
}

// Decides both whether a link is shown and whether a click on it does anything, so the two agree.
// Strict parsing rejects a malformed address instead of repairing it, and isWebAddress() then has
// to accept the kind of address.
std::optional<QUrl> ReviewDrawerView::webAddress(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!isWebAddress(url))
        return std::nullopt;
    return url;
}

void ReviewDrawerView::openLink(const QUrl& url)
{
    // A workspace set on this drawer takes precedence; the system's shared one is used only when
    // none is set.
    Workspace& workspace = workspace_ ? *workspace_ : SystemWorkspace::shared();
    workspace.openUrl(url);
}

void ReviewDrawerView::controllerChanged(ReviewCommentController::Field field)
{
    using Field = ReviewCommentController::Field;
    switch (field) {
    // The draft holds the comments, the summary and the verdict, so nearly everything is
    // refreshed. That includes the state, because whether Submit is enabled and which messages
    // appear can change with the draft.
    case Field::draft:
        refreshHeader();
        refreshComments();
        refreshSummary();
        refreshState();
        break;
    case Field::commentsGeneration:
        refreshComments();
        break;
    case Field::submissionState:
        refreshState();
        break;
    // The comments are refreshed as well because the text of the empty list differs once a review
    // has been submitted.
    case Field::lastSubmitted:
        refreshReceipt();
        refreshComments();
        break;
    // Nothing drawn in the panel depends on these fields.
    case Field::isDrawerOpen:
    case Field::onJump:
    case Field::onSubmitted:
        break;
    }
}

void ReviewDrawerView::refreshAll()
{
    refreshHeader();
    refreshReceipt();
    refreshComments();
    refreshSummary();
    refreshState();
}

void ReviewDrawerView::refreshHeader()
{
    countLabel_->setText(commentCountText(controller_->commentCount()));
}

void ReviewDrawerView::refreshReceipt()
{
    const auto& receipt = controller_->lastSubmitted();
    receiptBanner_->setVisible(receipt.has_value());
    // The banner is already hidden at this point; its labels keep their old text until the next
    // receipt, as nobody sees them.
    if (!receipt)
        return;
    receiptSummary_->setText(receiptSummary(*receipt));
    receiptDate_->setText(relativeDate(receipt->submittedAt));
    // Hides the link when there is no usable address, rather than showing one that would not
    // react.
    receiptLink_->setVisible(webAddress(receipt->htmlURL).has_value());
}

// The hint and the visibility are updated on every call, while the cards are replaced only when
// needed. Exactly one of the hint and the list is visible.
void ReviewDrawerView::refreshComments()
{
    const bool empty = controller_->commentCount() == 0;
    emptyLabel_->setText(emptyListText(controller_->lastSubmitted().has_value()));
    emptyLabel_->setVisible(empty);
    commentList_->setVisible(!empty);
    // The cards follow the set of comments and their bodies; the summary and verdict leave them.
    const QList<DraftComment>& current = controller_->draft().comments;
    // Both tests must match to skip the work. A new generation forces a rebuild even if the lists
    // compare equal, and comparing the lists catches a change that came without a new generation.
    if (controller_->commentsGeneration() == shownGeneration_ && current == comments_)
        return;
    shownGeneration_ = controller_->commentsGeneration();
    // Copied before setItems(), because both callbacks below look up comments_ by index. Changing
    // this list without handing over new items would make an index stand for a different comment.
    comments_ = current;
    LazyCardList::Items items;
    items.count = int(comments_.size());
    items.makeCard = [this](int index, QWidget* parent) { return makeCommentCard(index, parent); };
    items.estimatedHeight = [this](int index, int) {
        const QString& body = comments_[index].body;
        // Guesses the number of lines from the line breaks plus one for every 40 characters. A
        // body of 100 characters with one break gives 1 + 1 + 2 = 4 lines, or 72 pixels, and 8 +
        // 16 + 3 + 72 + 8 = 107 for the card. The body's share is capped at 160, so no estimate
        // exceeds 195.
        const int lines = 1 + int(body.count(QLatin1Char('\n'))) + int(body.size() / 40);
        return 8 + 16 + 3 + std::min(160, lines * 18) + 8;
    };
    commentList_->setItems(std::move(items), true);
}

// Converts Markdown once per comment text, since the list may ask for the same card again. The
// entry is stored under the comment's id together with the body it was made from, so an edited
// body no longer matches and its entry is replaced.
QString ReviewDrawerView::convertedBody(const DraftComment& comment)
{
    auto found = converted_.find(comment.id);
    if (found != converted_.end() && found->first == comment.body)
        return found->second;
    const QString html = MarkdownView::html(comment.body);
    converted_.insert(comment.id, { comment.body, html });
    return html;
}

QWidget* ReviewDrawerView::makeCommentCard(int index, QWidget* parent)
{
    // A copy, which the click handler also captures, so the card jumps to the comment it shows
    // even after comments_ has been replaced.
    const DraftComment comment = comments_[index];
    auto* card = new CommentCard([this, comment] { controller_->jump(comment); }, parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(3);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    QLabel* name = plainLabel(fileName(comment.path), textFont(TextStyle::caption, QFont::Medium), QStringLiteral("tavlon.reviewDrawer.cardFile"), card);
    // The tooltip holds the whole path, because the label shows just the file name and may have to
    // shorten that too.
    name->setToolTip(plainTextToolTip(GitPathBytes::shown(comment.path)));
    name->setMinimumWidth(0);
    // Ignoring the size hint, with no minimum width, keeps a long name from widening the card; the
    // label takes what the line label leaves. The text is shortened at the end to match: the
    // column width less 16 for the margins, 6 for the spacing, the line label and another 6, but
    // at least 40. A column of 300 and a line label of 60 leave 212.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    row->addWidget(secondaryLabel(lineLabel(comment), textFont(TextStyle::caption), QStringLiteral("tavlon.reviewDrawer.cardLines"), card));
    column->addLayout(row);
    // Tests for a body with no characters at all; one made up of spaces takes the Markdown branch.
    if (comment.body.isEmpty()) {
        column->addWidget(secondaryLabel(QStringLiteral("(empty)"), textFont(TextStyle::caption), QStringLiteral("tavlon.reviewDrawer.cardEmpty"), card));
    } else {
        auto* body = new CappedMarkdown(bodyMaxHeight, card);
        body->setObjectName(QStringLiteral("tavlon.reviewDrawer.cardBody"));
        // Lets mouse events pass through the body to the card; otherwise a click on the text would
        // not reach the card's own handler.
        body->setAttribute(Qt::WA_TransparentForMouseEvents);
        body->setConvertedHtml(convertedBody(comment));
        column->addWidget(body);
    }
    // The file name is cut in the middle to what the row leaves it.
    name->setText(name->fontMetrics().elidedText(fileName(comment.path), Qt::ElideMiddle,
        std::max(40, commentList_->columnRect().width() - 16 - 6 - name->fontMetrics().horizontalAdvance(lineLabel(comment)) - 6)));
    return card;
}

void ReviewDrawerView::refreshSummary()
{
    const QString& summary = controller_->summary();
    // When the user types, the controller already holds the same text, so nothing is replaced
    // here. Setting it again would move the cursor and clear the undo history on each keystroke.
    if (summaryEditor_->toPlainText() != summary) {
        // The blocker stops the editor's textChanged, and applyingSummary_ makes the handler in
        // the constructor ignore it as well, so the text from the controller is not written back.
        const QSignalBlocker blocker(summaryEditor_);
        applyingSummary_ = true;
        summaryEditor_->setPlainText(summary);
        // setPlainText() leaves the cursor at the start; moving it to the end lets the user go on
        // writing after the existing text.
        summaryEditor_->moveCursor(QTextCursor::End);
        applyingSummary_ = false;
    }
    // The verdict belongs to the draft too, so it is refreshed here whether or not the summary
    // changed.
    verdictSelector_->refresh();
}

// Chooses the page, then updates the parts that depend on the submission, and rebuilds the message
// rows last because that step can return early.
void ReviewDrawerView::refreshState()
{
    using Kind = ReviewCommentController::SubmissionState::Kind;
    const auto& state = controller_->submissionState();
    switch (state.kind) {
    case Kind::idle:
    // A failed submission goes back to the form, where the error banner appears and the draft can
    // be changed or submitted again.
    case Kind::failed: content_->setCurrentIndex(0); break;
    case Kind::submitting: content_->setCurrentWidget(progressPage_); break;
    case Kind::succeeded: content_->setCurrentWidget(successPage_); break;
    }
    errorBanner_->setVisible(state.kind == Kind::failed);
    errorMessage_->setText(state.message);
    successLink_->setVisible(state.kind == Kind::succeeded && webAddress(state.review.htmlURL).has_value());
    submitButton_->setEnabled(controller_->canSubmit());

    const QStringList messages = controller_->validationMessages();
    // Leaves existing rows in place when the messages are the same, which is common because this
    // runs on each draft change. Code added below this return runs only when the messages have
    // changed.
    if (messages == shownMessages_)
        return;
    shownMessages_ = messages;
    // takeAt() hands the item over to the caller, and deleting an item does not delete its widget.
    // Both are deleted, the widget first because it is reached through the item; otherwise old
    // rows would stay visible inside messages_.
    while (QLayoutItem* item = messagesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& message : messages) {
        auto* line = new QWidget(messages_);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle"), ThemePalette::shared().secondaryText.current(), 11, line), 0, Qt::AlignTop);
        QLabel* text = secondaryLabel(message, textFont(TextStyle::caption), QStringLiteral("tavlon.reviewDrawer.message"), line);
        // Long messages wrap within the fixed panel width, with the symbol staying at the top of
        // the row.
        text->setWordWrap(true);
        row->addWidget(text, 1);
        messagesLayout_->addWidget(line);
    }
}

void ReviewDrawerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Paints the panel's background with the colour current at each paint, as a plain QWidget
    // subclass draws none of its own here.
    painter.fillRect(rect(), ThemePalette::shared().shadedBackground.current());
}

void ReviewDrawerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The background colour is looked up in paintEvent(), so asking for a repaint is enough to
    // pick up a new theme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

} // namespace tavlon
