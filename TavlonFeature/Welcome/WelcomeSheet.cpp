/*
 * Builds the two-page welcome dialog and ties its showing to the onboarding model. The model is
 * the authority: buttons and Escape only change it, and the observer that follow() puts on each
 * window opens or closes that window's sheet in answer. setPage() keeps the stack, the button
 * texts and the dots in step, while wantedSize() and PageScroller see to it that the pages fit or
 * scroll. A sheet is found again by its object name, so that name must stay as it is while the
 * sheet is shown.
 */
#include "Welcome/WelcomeSheet.h"

#include <algorithm>

#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "Preferences/SettingsWindow.h"
#include "Chrome/ChromeSymbol.h"
#include "Chrome/WindowPlacement.h"
#include "Welcome/OnboardingModel.h"
#include "Chrome/WelcomeColors.h"

namespace tavlon {

namespace {

// Names a child object of the window whose presence tells follow() that the window is already
// being observed.
const char* const followerName = "tavlon.welcomeSheet.follower";

// The page dots: one circle per page, the visible page's in the accent colour.
class PageDots : public QWidget {
public:
    explicit PageDots(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("tavlon.welcome.pageDots"));
        // Dots of 7 with gaps of 7, so two pages take 14 + 7 = 21 pixels. The step of 14 in
        // paintEvent() has to match.
        setFixedSize(WelcomeSheet::pageCount * 7 + (WelcomeSheet::pageCount - 1) * 7, 7);
    }
    // Setting this does not repaint; setPage() calls update() afterwards.
    int page = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const WelcomeColors colors = WelcomeColors::of(this);
        QColor other = colors.secondary;
        other.setAlphaF(0.3);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < WelcomeSheet::pageCount; ++i) {
            painter.setBrush(i == page ? colors.accent : other);
            painter.drawEllipse(QRectF(i * 14, 0, 7, 7));
        }
    }
};

QLabel* textLabel(const QString& text, QWidget* parent, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps characters such as "<" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

void setColor(QWidget* widget, const QColor& color)
{
    // Starts from the widget's present palette, so that only the text colour changes.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QFont pixelFont(const QFont& base, int pixels, bool bold = false)
{
    QFont font = base;
    // A pixel size replaces the base font's point size, so these headings do not grow with it.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The frame both pages share: the symbol, the title and subtitle, then the page's content.
QWidget* pageFrame(const QString& symbol, const QString& title, const QString& subtitle, QWidget* content)
{
    // Has no parent yet; the page stack takes ownership when the constructor adds the page.
    auto* page = new QWidget;
    const WelcomeColors colors = WelcomeColors::of(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 36, 0, 0);
    layout->setSpacing(18);
    auto* icon = new QLabel(page);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(chromeSymbol(symbol, colors.accent, 46).pixmap(46, 46));
    layout->addWidget(icon);

    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(24, 0, 24, 0);
    titles->setSpacing(6);
    QLabel* titleLabel = textLabel(title, page);
    titleLabel->setObjectName(QStringLiteral("tavlon.welcome.pageTitle"));
    titleLabel->setFont(pixelFont(titleLabel->font(), 24, true));
    titles->addWidget(titleLabel);
    QLabel* subtitleLabel = textLabel(subtitle, page);
    subtitleLabel->setObjectName(QStringLiteral("tavlon.welcome.pageSubtitle"));
    subtitleLabel->setFont(pixelFont(subtitleLabel->font(), 17));
    setColor(subtitleLabel, colors.secondary);
    titles->addWidget(subtitleLabel);
    layout->addLayout(titles);
    // From here on the page owns the content that the caller made without a parent.
    content->setParent(page);
    // Centred by stretches rather than an alignment, which would keep wrapped texts to one line.
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addWidget(content);
    centred->addStretch();
    layout->addLayout(centred);
    layout->addStretch();
    return page;
}

// The pages, scrolling down where the sheet is shorter than they are. The page is sized here, as
// wide as the view and as tall as its texts are at that width: a resizable scroll area's own
// sizing keeps a scroll bar it once needed for wrapped texts, and the page with it.
class PageScroller : public QScrollArea {
public:
    explicit PageScroller(QWidget* parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    void setPages(QWidget* pages)
    {
        setWidget(pages);
        // The filter hears the pages' LayoutRequest, which comes when something in them changes
        // the room they need, even though the view keeps its size.
        pages->installEventFilter(this);
        fitPages();
    }

protected:
    // Also told when the view changes size as its scroll bar comes or goes.
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        fitPages();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fitPages();
        // Passed on to the base class, which watches its widget through the same function.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void fitPages()
    {
        QWidget* pages = widget();
        // Resizes can arrive before setPages() has been called.
        if (!pages)
            return;
        const int width = viewport()->width();
        // At least as tall as the view, so short pages fill it, and as tall as the wrapped texts
        // need at this width. In a view 400 high, a page needing 470 gets 470 and scrolls; one
        // needing 300 gets 400.
        const int height = std::max({ pages->minimumSizeHint().height(), viewport()->height(),
            pages->hasHeightForWidth() ? pages->heightForWidth(width) : pages->sizeHint().height() });
        // Resizing only on a difference ends the round in which a new size brings or removes the
        // scroll bar, which resizes the view and leads back here.
        if (pages->size() != QSize(width, height))
            pages->resize(width, height);
    }
};

} // namespace

// The stack and the button bar start without a parent: the scroll area adopts the first in
// setPages(), the dialog's layout the second in addLayout().
WelcomeSheet::WelcomeSheet(OnboardingModel& model, SettingsNavigator& navigator, QWidget* window)
    : QDialog(window)
    , model_(model)
    , navigator_(navigator)
    , pages_(new QStackedWidget)
    , pageScroller_(new PageScroller(this))
    , divider_(new QFrame(this))
    , bar_(new QHBoxLayout)
    , left_(new QPushButton(this))
    , right_(new QPushButton(this))
    , dots_(new PageDots(this))
{
    // shownOver() looks for exactly this name.
    setObjectName(QStringLiteral("tavlon.welcomeSheet"));
    setWindowTitle(QStringLiteral("Welcome to Tavlon"));
    // Blocks only the window the sheet belongs to; other windows stay usable.
    setWindowModality(Qt::WindowModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_->addWidget(makeWelcomePage());
    pages_->addWidget(makeIntegrationsPage());
    // The page scrolls where the screen is too small for it; the buttons stay in view.
    pageScroller_->setObjectName(QStringLiteral("tavlon.welcome.pageScroller"));
    static_cast<PageScroller*>(pageScroller_)->setPages(pages_);
    layout->addWidget(pageScroller_, 1);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider_);

    bar_->setContentsMargins(20, 14, 20, 14);
    bar_->addWidget(left_);
    bar_->addStretch();
    bar_->addWidget(dots_);
    bar_->addStretch();
    bar_->addWidget(right_);
    layout->addLayout(bar_);
    resize(sheetWidth, sheetHeight);

    // Push buttons in a dialog are auto-default, so whichever had the focus would take over Enter.
    // Switched off, Enter stays with the right button unless another is pressed on purpose.
    left_->setAutoDefault(false);
    right_->setAutoDefault(false);
    right_->setDefault(true);
    // One button serves as Skip and Back. What it does is decided by `page_` at the click, in line
    // with the text that setPage() gave it.
    connect(left_, &QPushButton::clicked, this, [this] {
        if (page_ == 0)
            finishAndClose();
        else
            setPage(page_ - 1);
    });
    connect(right_, &QPushButton::clicked, this, [this] {
        if (page_ < pageCount - 1)
            setPage(page_ + 1);
        else
            finishAndClose();
    });
    // Gives the buttons their first texts and names, so it has to come after everything it touches
    // has been created.
    setPage(0);
}

QWidget* WelcomeSheet::makeWelcomePage()
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("tavlon.welcome.features"));
    // A fixed width lets the texts wrap onto as many lines as they need.
    list->setFixedWidth(380);
    const WelcomeColors colors = WelcomeColors::of(this);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    const struct {
        const char* symbol;
        const char* title;
        const char* text;
    } features[] = {
        { "doc.on.doc", "Compare files", "Side-by-side 2-way diff with inline highlights and quick change stepping." },
        { "arrow.triangle.merge", "Merge with confidence",
            "3-way merge with conflict step-through and an editable result." },
        { "folder", "Compare folders", "See what changed across two directory trees at a glance." },
        { "terminal", "Works with your tools", "Launch straight from git, jj, or the command line." },
    };
    for (const auto& feature : features) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* icon = new QLabel(list);
        // A fixed column wider than the 18 pixel symbols, so the texts of all rows start at the
        // same place.
        icon->setFixedWidth(26);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        icon->setPixmap(chromeSymbol(QString::fromLatin1(feature.symbol), colors.accent, 18).pixmap(18, 18));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = textLabel(QString::fromUtf8(feature.title), list, Qt::AlignLeft);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        texts->addWidget(title);
        QLabel* text = textLabel(QString::fromUtf8(feature.text), list, Qt::AlignLeft);
        setColor(text, colors.secondary);
        texts->addWidget(text);
        // The stretch gives the texts the rest of the row: 380 - 26 - 12 = 342 pixels to wrap in.
        row->addLayout(texts, 1);
        rows->addLayout(row);
    }
    return pageFrame(QStringLiteral("arrow.triangle.merge"), QStringLiteral("Welcome to Tavlon"),
        QStringLiteral("Fast, native diff and merge for Linux."), list);
}

QWidget* WelcomeSheet::makeIntegrationsPage()
{
    auto* content = new QWidget;
    content->setFixedWidth(400);
    const WelcomeColors colors = WelcomeColors::of(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    // The command's name in code style, as inline Markdown shows it.
    auto* explanation = new QLabel(content);
    explanation->setObjectName(QStringLiteral("tavlon.welcome.integrationText"));
    // Only this label is read as Markdown; its text is a constant, so nothing from outside is
    // interpreted.
    explanation->setTextFormat(Qt::MarkdownText);
    explanation->setText(QStringLiteral("Tavlon can install its `tavlon` command-line tool and wire itself up as the "
                                        "diff and merge tool for git and jj — each is one click in Settings."));
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    setColor(explanation, colors.secondary);
    layout->addWidget(explanation);

    auto* open = new QPushButton(chromeSymbol(QStringLiteral("arrow.right.circle"), Qt::white, 16),
        QStringLiteral("Open Integration Settings"), content);
    open->setObjectName(QStringLiteral("tavlon.welcome.openIntegration"));
    // Keeps Enter for the sheet's right button, even while this one is on the visible page.
    open->setAutoDefault(false);
    open->setMinimumHeight(32);
    open->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 14px; }"));
    QPalette prominent = open->palette();
    prominent.setColor(QPalette::Button, colors.accent);
    prominent.setColor(QPalette::ButtonText, Qt::white);
    open->setPalette(prominent);
    connect(open, &QPushButton::clicked, this, &WelcomeSheet::openIntegrationSettings);
    layout->addWidget(open, 0, Qt::AlignHCenter);

    QLabel* note = textLabel(QStringLiteral("You can always find this later in Settings ▸ Integration."), content);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    setColor(note, colors.secondary); // tertiary grey is below 4.5:1 on the sheet
    layout->addWidget(note);
    return pageFrame(QStringLiteral("terminal"), QStringLiteral("Set Up Integrations"),
        QStringLiteral("Launch Tavlon from git, jj, and the command line."), content);
}

void WelcomeSheet::setPage(int page)
{
    // Out of range numbers land on the nearest page. On the first page the buttons read Skip and
    // Continue, on the last Back and Get Started.
    page_ = std::clamp(page, 0, pageCount - 1);
    pages_->setCurrentIndex(page_);
    const bool first = page_ == 0;
    const bool last = page_ == pageCount - 1;
    left_->setText(first ? QStringLiteral("Skip") : QStringLiteral("Back"));
    // The object names change along with the roles, so a lookup by name finds a button only while
    // it has that role.
    left_->setObjectName(first ? QStringLiteral("tavlon.welcome.skip") : QStringLiteral("tavlon.welcome.back"));
    right_->setText(last ? QStringLiteral("Get Started") : QStringLiteral("Continue"));
    right_->setObjectName(
        last ? QStringLiteral("tavlon.welcome.getStarted") : QStringLiteral("tavlon.welcome.continue"));
    right_->setDefault(true);
    static_cast<PageDots*>(dots_)->page = page_;
    dots_->update();
}

QSize WelcomeSheet::wantedSize() const
{
    // Fonts and styles are settled only by polishing, and the sheet is measured before it has been
    // shown.
    ensurePolished();
    const int width = std::max(sheetWidth, pages_->minimumSizeHint().width());
    // The taller page decides: the sheet keeps its size when the user turns the page, and the
    // stack asks for the room of every page, the hidden one included.
    int pages = pages_->minimumSizeHint().height();
    for (int index = 0; index < pages_->count(); ++index) {
        const QWidget* page = pages_->widget(index);
        // Wrapped texts have no fixed height, so each page is asked for its height at the width
        // the sheet will have.
        pages = std::max({ pages, page->minimumSizeHint().height(),
            page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height() });
    }
    // The sheet's layout has no margins or spacing, so these three heights add up exactly. The
    // bar's hint already includes its own margins.
    const int height = pages + divider_->sizeHint().height() + bar_->sizeHint().height();
    return QSize(width, std::max(sheetHeight, height));
}

void WelcomeSheet::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system, as when a minimised window returns; the sheet
    // then keeps the size and place it has.
    if (!event->spontaneous()) {
        // Centred on its window, on that window's screen.
        const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
        QScreen* screen = window ? window->screen() : WindowPlacement::openingScreen();
        std::optional<QRect> centre;
        // A hidden window has no place on the screen worth centring on, so the centre stays empty
        // then.
        if (window && window->isVisible())
            centre = window->frameGeometry();
        WindowPlacement::fit(this, wantedSize(), screen, centre);
    }
    QDialog::showEvent(event);
}

void WelcomeSheet::finishAndClose()
{
    // Every window's sheet goes once the model is no longer presented.
    model_.finish();
}

void WelcomeSheet::openIntegrationSettings()
{
    // Ends the presentation first, so that this sheet no longer blocks its window when the
    // settings open. The follower deletes the sheet with deleteLater(), so `navigator_` can still
    // be used in the lines below.
    model_.finish();
    navigator_.setSelection(SettingsNavigator::Tab::integration);
    navigator_.open();
}

// Does not call QDialog::reject(). That would only hide the sheet, which would still be found
// under its name and keep the follower from opening a new one at the next presentation.
void WelcomeSheet::reject()
{
    // Escape or the window's close button: away for now, not for good.
    model_.setPresented(false);
}

void WelcomeSheet::follow(QWidget* window, OnboardingModel& model, SettingsNavigator& navigator)
{
    // One follower per window: a second call would otherwise react twice to every change. Only
    // direct children count, as the follower is made as one.
    if (!window || window->findChild<QObject*>(QLatin1String(followerName), Qt::FindDirectChildrenOnly))
        return;
    // As a child of the window it goes with it, and the connection below goes too, so `update`
    // never runs with a dead `window`. The model and navigator are held by reference and have to
    // live as long as they can be used by it or by a sheet.
    auto* follower = new QObject(window);
    follower->setObjectName(QLatin1String(followerName));
    const auto update = [window, &model, &navigator](bool presented) {
        // Looked up each time instead of kept, so there is no pointer left over from a deleted
        // sheet.
        WelcomeSheet* sheet = shownOver(window);
        if (presented && !sheet) {
            // Each presentation starts on the first page.
            sheet = new WelcomeSheet(model, navigator, window);
            sheet->open();
        } else if (!presented && sheet) {
            // No longer found as the window's sheet, even before it is deleted.
            sheet->setObjectName(QString());
            // Calls done() and not reject(), which is overridden to go back to the model.
            sheet->done(QDialog::Rejected);
            // Deletion waits for the event loop, because this often runs inside a click handler of
            // the very sheet being closed.
            sheet->deleteLater();
        }
    };
    QObject::connect(&model, &OnboardingModel::presentedChanged, follower, update);
    // The signal tells only of changes; a window that joins while the sheet is already being
    // presented gets its own here.
    update(model.isPresented());
}

WelcomeSheet* WelcomeSheet::shownOver(const QWidget* window)
{
    // Gives null for a null window and for a sheet that is already closing, since its name has
    // been cleared.
    return window ? window->findChild<WelcomeSheet*>(QStringLiteral("tavlon.welcomeSheet"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

} // namespace tavlon
