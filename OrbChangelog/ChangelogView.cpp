/*
 * Builds a stack of three pages and switches between them as a load starts, fails or succeeds.
 * Showing the widget starts a load, whose reply ends in showFeed or showFailure; the failure
 * page's button starts over through retry. Replies and deferred work can outlive what they were
 * started for, so two counters tell them apart: loadGeneration_ drops the reply of a superseded
 * load, and showGeneration_ stops the appending of a feed that another has replaced. Feed text
 * reaches the page as HTML, escaped here or by the Markdown converter.
 */
#include "ChangelogView.h"

#include <QtGui/QDesktopServices>
#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include "ChangelogLoader.h"
#include "InlineMarkdown.h"
#include "OrbLinks/LinkGuard.h"

#include <memory>

namespace orb {

namespace {

// Takes alpha as a fraction and writes it as a whole number out of 255, cut off rather than
// rounded: 0.15 gives 38 and 0.16 gives 40.
QString rgba(const QColor& color, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(int(alpha * 255));
}

QString escapedText(const QString& text) { return text.toHtmlEscaped(); }

// Judged by contrast, not by a theme setting: the palette is dark when its window colour is darker
// than the text on it.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness(); }

// The colour of a section tag by its type, matched exactly.
QColor tagColor(const QString& type, const QPalette& palette)
{
    const bool dark = isDark(palette);
    if (type == QLatin1String("new"))
        return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    if (type == QLatin1String("improved"))
        return dark ? QColor(10, 132, 255) : QColor(0, 112, 230);
    if (type == QLatin1String("fixed"))
        return dark ? QColor(255, 159, 10) : QColor(230, 126, 0);
    // An unknown type still gets a tag, in a muted colour. "New" with a capital ends here too.
    return palette.color(QPalette::PlaceholderText);
}

// `content` centred in the view, scrolling where the window is smaller than it (a small screen,
// a large font, a long failure message).
QWidget* centred(QWidget* content, QWidget* parent)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(32, 32, 32, 32);
    // Equal stretches above and below keep the content in the middle; they shrink to nothing when
    // it is taller than the view.
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    auto* scroller = new QScrollArea(parent);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the holder grow to the viewport's size. Otherwise it would keep its own size and the
    // stretches would have no room to share.
    scroller->setWidgetResizable(true);
    scroller->setWidget(holder);
    scroller->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the background filling of its widget on.
    holder->setAutoFillBackground(false);
    return scroller;
}

} // namespace

// Builds the pages in the order setState() counts on, but starts no load: that waits for the first
// show event.
ChangelogView::ChangelogView(QUrl feedURL, QWidget* parent)
    : QWidget(parent)
    , feedURL_(std::move(feedURL))
    , opener_([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("orb.changelog.view"));
    stack_ = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    auto* busy = new QProgressBar;
    busy->setObjectName(QStringLiteral("orb.changelog.spinner"));
    // An empty range makes the bar show activity without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    stack_->addWidget(centred(busy, stack_));

    auto* failure = new QWidget;
    auto* failureLayout = new QVBoxLayout(failure);
    failureLayout->setSpacing(12);
    auto* icon = new QLabel;
    const QIcon symbol = QIcon::fromTheme(QStringLiteral("network-error"), style()->standardIcon(QStyle::SP_MessageBoxWarning));
    icon->setPixmap(symbol.pixmap(40, 40));
    icon->setAlignment(Qt::AlignHCenter);
    auto* headline = new QLabel(tr("Couldn't load the changelog"));
    QFont headlineFont = headline->font();
    headlineFont.setBold(true);
    headline->setFont(headlineFont);
    headline->setAlignment(Qt::AlignHCenter);
    failureMessage_ = new QLabel;
    failureMessage_->setObjectName(QStringLiteral("orb.changelog.failure"));
    // The message may quote the feed (a version that failed to read): shown as text, never as markup.
    failureMessage_->setTextFormat(Qt::PlainText);
    failureMessage_->setAlignment(Qt::AlignHCenter);
    // A long message has to wrap, because the page around it has no horizontal scroll bar.
    failureMessage_->setWordWrap(true);
    failureMessage_->setForegroundRole(QPalette::PlaceholderText);
    tryAgain_ = new QPushButton(tr("Try Again"));
    tryAgain_->setObjectName(QStringLiteral("orb.changelog.tryAgain"));
    tryAgain_->setDefault(true);
    connect(tryAgain_, &QPushButton::clicked, this, &ChangelogView::retry);
    failureLayout->addWidget(icon);
    failureLayout->addWidget(headline);
    failureLayout->addWidget(failureMessage_);
    failureLayout->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    stack_->addWidget(centred(failure, stack_));

    releases_ = new QTextBrowser;
    releases_->setObjectName(QStringLiteral("orb.changelog.releases"));
    // Keeps the browser from following a link inside the page itself; anchorClicked is still
    // emitted, and the handler below decides.
    releases_->setOpenLinks(false);
    releases_->setFrameShape(QFrame::NoFrame);
    releases_->document()->setDocumentMargin(20);
    // Where a link leads shows as its tooltip; one whose text is another address asks first.
    auto* links = new LinkGuard(releases_);
    // opener_ is read at the click, so one set after construction is used. The guard comes last in
    // the condition, so it is consulted only about a web link that can be opened.
    connect(releases_, &QTextBrowser::anchorClicked, this, [this, links](const QUrl& url) {
        // Only web links leave the window; a file or application link in a feed opens nothing.
        if ((url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) && opener_
            && links->mayOpen(url))
            opener_(url);
    });
    stack_->addWidget(releases_);
    setState(State::loading);
}

// Returns separate blocks rather than one page so that showFeed can insert them in portions. The
// colours are written into the HTML, so a block keeps those of the palette it was built with.
QStringList ChangelogView::releaseBlocks(const ChangelogFeed& feed, const QPalette& palette)
{
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    QStringList blocks;
    blocks.reserve(feed.versions.size());
    // The first entry counts as the latest; nothing is sorted or compared by version number here.
    const QString latest = feed.versions.isEmpty() ? QString() : feed.versions.front().version;
    for (const ChangelogFeed::Entry& entry : feed.versions) {
        QString html;
        // The feed's texts are shown as written, runs of spaces included.
        html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"white-space:pre-wrap\">"
                               "<span style=\"font-size:large; font-weight:bold\">%1</span>")
                    .arg(escapedText(entry.version));
        if (!feed.versions.isEmpty() && entry.version == latest)
            html += QStringLiteral("&nbsp;&nbsp;<span style=\"font-size:small; font-weight:600; color:%1; "
                                   "background-color:%2\">&nbsp;%3&nbsp;</span>")
                        .arg(accent.name(), rgba(accent, 0.15), tr("Latest"));
        // Both values go into one arg() call, which fills the places in a single pass, so a "%1"
        // inside the feed's own text stays as it is.
        html += QStringLiteral("</td><td align=\"right\" style=\"color:%1; white-space:pre-wrap\">%2</td></tr></table>")
                    .arg(secondary.name(), escapedText(entry.displayDate()));
        for (const ChangelogFeed::Section& section : entry.sections) {
            const QColor color = tagColor(section.type, palette);
            html += QStringLiteral("<p style=\"margin-top:8px; margin-bottom:4px; white-space:pre-wrap\"><span style=\"font-size:small; "
                                   "font-weight:600; color:%1; background-color:%2\">&nbsp;%3&nbsp;</span></p>")
                        .arg(color.name(), rgba(color, 0.16), escapedText(section.name));
            // Items are not escaped first, since the converter does that: escaping twice would
            // show "&" as "&amp;". The indent of -12 against the margin of 16 puts the bullet at 4
            // pixels and wrapped lines at 16.
            for (const QString& item : section.items)
                html += QStringLiteral("<p style=\"margin-top:0px; margin-bottom:4px; margin-left:16px; text-indent:-12px; "
                                       "white-space:pre-wrap\"><span style=\"color:%1\">\u2022</span>&nbsp;&nbsp;%2</p>")
                            .arg(secondary.name(), inlineMarkdownToHtml(item));
        }
        html += QStringLiteral("<hr/>");
        blocks.append(html);
    }
    return blocks;
}

void ChangelogView::showFeed(const ChangelogFeed& feed)
{
    // The first releases are laid out at once, the rest after the first paint, a few at a time,
    // so a long feed shows without a wait and the window stays responsive meanwhile.
    constexpr qsizetype firstBlocks = 6;
    // With 50 releases, 0 to 5 are set at once, then 6 to 25, 26 to 45 and 46 to 49 follow; the
    // next step starts at 66, past the end, and stops.
    constexpr qsizetype laterBlocks = 20;
    const QStringList blocks = releaseBlocks(feed, palette());
    // A step still waiting for an earlier feed finds its number outdated and stops; otherwise it
    // would add old releases to the new page.
    const int generation = ++showGeneration_;
    // mid() copes with fewer blocks than asked for; a feed without versions gives an empty page
    // that still counts as loaded.
    releases_->setHtml(blocks.mid(0, firstBlocks).join(QString()));
    setState(State::loaded);
    auto appendFrom = std::make_shared<std::function<void(qsizetype)>>();
    *appendFrom = [this, blocks, generation, appendFrom](qsizetype from) {
        if (generation != showGeneration_ || from >= blocks.size())
            return;
        // Inserts through a cursor of its own, so the view isn't scrolled to the end while someone
        // reads the top.
        QTextCursor end(releases_->document());
        end.movePosition(QTextCursor::End);
        end.insertHtml(blocks.mid(from, laterBlocks).join(QString()));
        // A zero timer returns to the event loop between portions, and with the view as its
        // context it doesn't fire after the view is destroyed.
        QTimer::singleShot(0, this, [appendFrom, next = from + laterBlocks] { (*appendFrom)(next); });
    };
    QTimer::singleShot(0, this, [appendFrom] { (*appendFrom)(firstBlocks); });
}

void ChangelogView::showFailure(const QString& message)
{
    failureMessage_->setText(message);
    setState(State::failed);
}

void ChangelogView::retry()
{
    // load() leaves the state alone, so the failure page has to be replaced by the busy one here.
    setState(State::loading);
    load();
}

void ChangelogView::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // those don't load again.
    QWidget::showEvent(event);
    if (!event->spontaneous())
        load();
}

// Doesn't switch to the busy page: when the view is shown again, the earlier releases or failure
// stay visible until the reply arrives.
void ChangelogView::load()
{
    // Only the newest load may change what the view shows.
    const int generation = ++loadGeneration_;
    // If a second load starts before the first has answered, the first returns with number 1
    // against a counter of 2 and is ignored, whichever reply comes first. Passing the view as
    // context keeps the callback from running on a destroyed view.
    ChangelogLoader::load(feedURL_, this, [this, generation](ChangelogLoader::Result result) {
        if (generation != loadGeneration_)
            return;
        if (result)
            showFeed(*result);
        else
            showFailure(result.error());
    });
}

// The state and the visible page change together here, so state() matches what is on screen. A new
// page has to keep these indexes in step with the constructor.
void ChangelogView::setState(State state)
{
    state_ = state;
    // The stack holds the busy indicator, the failure panel and the releases, in that order.
    stack_->setCurrentIndex(state == State::loading ? 0 : state == State::failed ? 1 : 2);
}

} // namespace orb
