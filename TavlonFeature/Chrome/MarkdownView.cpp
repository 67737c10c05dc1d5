#include "Chrome/MarkdownView.h"

#include "OrbLinks/LinkGuard.h"

#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include "Reveal/SystemWorkspace.h"
#include "Support/TextStyles.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

constexpr int options = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES;

// Replaces every image by its alt text (the image's inline children), so that nothing is loaded.
void replaceImagesByTheirText(cmark_node* document)
{
    std::vector<cmark_node*> images;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_IMAGE)
            images.push_back(node);
    }
    cmark_iter_free(iter);
    for (cmark_node* image : images) {
        while (cmark_node* child = cmark_node_first_child(image))
            cmark_node_insert_before(image, child);
        cmark_node_free(image);
    }
}

// The deepest nesting of block quotes and lists that is drawn as nesting. The text view lays out
// nested blocks in time that grows with the square of the depth (a comment of a few thousand ">"
// held the window for seconds); deeper quotes and lists keep their text at this depth.
constexpr int deepestNesting = 32;

bool isNestingBlock(cmark_node* node)
{
    const cmark_node_type type = cmark_node_get_type(node);
    return type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_LIST;
}

// Takes away the block quotes and lists nested deeper than `deepestNesting`, moving what they hold
// (a list: what its items hold) into their place. Outermost first, so that every move stays near
// the top of the tree (placing a node walks its new parent's ancestors).
void flattenDeepNesting(cmark_node* document)
{
    std::vector<cmark_node*> tooDeep;
    int depth = 0;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (!isNestingBlock(node))
            continue;
        if (event == CMARK_EVENT_ENTER && ++depth == deepestNesting + 1)
            tooDeep.push_back(node);
        else if (event == CMARK_EVENT_EXIT)
            --depth;
    }
    cmark_iter_free(iter);
    // Moves the children of `from` before `block`; a moved quote or list is now the one too deep.
    // A child the parent cannot hold stays (and goes with the block).
    const auto moveOut = [&tooDeep](cmark_node* from, cmark_node* block) {
        while (cmark_node* child = cmark_node_first_child(from)) {
            if (!cmark_node_insert_before(block, child))
                break;
            if (isNestingBlock(child))
                tooDeep.push_back(child);
        }
    };
    while (!tooDeep.empty()) {
        cmark_node* block = tooDeep.back();
        tooDeep.pop_back();
        if (cmark_node_get_type(block) == CMARK_NODE_BLOCK_QUOTE) {
            moveOut(block, block);
        } else {
            // Paragraphs of a tight list are drawn without their breaks: the list item that takes
            // them in is drawn loose, so that they keep apart.
            if (cmark_node* holder = cmark_node_parent(cmark_node_parent(block)))
                if (cmark_node_get_type(holder) == CMARK_NODE_LIST)
                    cmark_node_set_list_tight(holder, 0);
            for (cmark_node* item = cmark_node_first_child(block); item; item = cmark_node_next(item))
                moveOut(item, block);
        }
        cmark_node_free(block);
    }
}

// A colour as the document's style sheet takes it: translucent colours are laid over the pane
// background, since the text browser draws no alpha from a style sheet.
QString colorText(const QColor& color)
{
    if (color.alpha() == 255)
        return color.name();
    const QColor under = ThemePalette::shared().paneBackground.current();
    const double a = color.alphaF();
    const QColor blended = QColor::fromRgbF(float(color.redF() * a + under.redF() * (1 - a)),
        float(color.greenF() * a + under.greenF() * (1 - a)), float(color.blueF() * a + under.blueF() * (1 - a)));
    return blended.name();
}

} // namespace

MarkdownView::MarkdownView(QWidget* parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    document()->setDocumentMargin(0);
    // The body's size, also where the document's style sheet does not reach.
    setFont(textFont(TextStyle::body));
    document()->setDefaultFont(font());
    setSelectable(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Where a link leads shows as its tooltip, and a link whose text is another address asks
    // before it opens.
    linkGuard_ = new orb::LinkGuard(this);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::openLink);
    refreshStyle();
}

QString MarkdownView::html(const QString& markdown)
{
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    // Without CMARK_OPT_UNSAFE raw HTML is omitted and javascript:, vbscript:, file: and data:
    // links are emptied.
    cmark_parser* parser = cmark_parser_new(options);
    for (const char* name : { "table", "strikethrough", "tasklist", "autolink" })
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    replaceImagesByTheirText(document);
    flattenDeepNesting(document);
    char* rendered = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    QString html = QString::fromUtf8(rendered);
    free(rendered);
    cmark_node_free(document);
    cmark_parser_free(parser);

    // The comment left for omitted raw HTML goes: Qt's reader drops the blank that follows a
    // comment, which would join the words around inline HTML ("Looks <b>good</b> but").
    html.remove(QStringLiteral("<!-- raw HTML omitted -->"));
    // The browser has no check boxes; task items get the ballot box characters instead.
    html.replace(QStringLiteral("<input type=\"checkbox\" checked=\"\" disabled=\"\" />"), QStringLiteral("\u2611"));
    html.replace(QStringLiteral("<input type=\"checkbox\" disabled=\"\" />"), QStringLiteral("\u2610"));
    return html;
}

QString MarkdownView::styleSheet()
{
    const ThemePalette& palette = ThemePalette::shared();
    const QString primary = colorText(palette.primaryText.current());
    const QString secondary = colorText(palette.secondaryText.current());
    const QString accent = colorText(palette.accent.current());
    const QString code = colorText(palette.shadedBackground.current());
    const QString rule = colorText(palette.tertiaryText.current());
    return QStringLiteral(
        "body { color: %1; font-size: 13px; }"
        "p, ul, ol, pre, table, blockquote { margin-top: 0px; margin-bottom: 8px; }"
        "h1 { font-size: 20px; margin-bottom: 8px; } h2 { font-size: 17px; margin-bottom: 6px; }"
        "h3 { font-size: 15px; } h4, h5, h6 { font-size: 13px; }"
        "a { color: %3; text-decoration: none; }"
        "code { font-family: monospace; background-color: %4; }"
        "pre { font-family: monospace; background-color: %4; padding: 6px; }"
        "blockquote { color: %2; margin-left: 12px; }"
        "th { font-weight: 600; }"
        "th, td { border: 1px solid %5; padding: 3px 6px; }"
        "table { border-collapse: collapse; }"
        "del { color: %2; }"
        "sup { font-size: 9px; }")
        .arg(primary, secondary, accent, code, rule);
}

void MarkdownView::refreshStyle()
{
    const QString style = styleSheet();
    if (style == appliedStyle_)
        return;
    appliedStyle_ = style;
    document()->setDefaultStyleSheet(style);
    if (!markdown_.isNull())
        setHtml(html(markdown_));
    updateGeometry();
}

void MarkdownView::setMarkdown(const QString& markdown)
{
    if (!markdown_.isNull() && markdown == markdown_)
        return;
    setConvertedHtml(markdown, html(markdown));
}

void MarkdownView::setConvertedHtml(const QString& markdown, const QString& converted)
{
    markdown_ = markdown.isNull() ? QStringLiteral("") : markdown;
    document()->setDefaultStyleSheet(appliedStyle_);
    setHtml(converted);
    updateGeometry();
}

void MarkdownView::setSelectable(bool selectable)
{
    Qt::TextInteractionFlags flags = Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
    if (selectable)
        flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    setTextInteractionFlags(flags);
}

double MarkdownView::naturalHeight(double width) const
{
    if (width <= 0)
        return 0;
    // Measured on a copy, so that the shown layout keeps its width.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(width);
    return copy->documentLayout()->documentSize().height();
}

int MarkdownView::heightForWidth(int width) const
{
    return int(std::ceil(naturalHeight(width)));
}

QSize MarkdownView::sizeHint() const
{
    const int width = std::max(this->width(), 100);
    return { width, heightForWidth(width) };
}

QSize MarkdownView::minimumSizeHint() const
{
    return { 0, 0 };
}

void MarkdownView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // The view shows its whole rendering: no scrolling inside it.
    verticalScrollBar()->setValue(0);
}

bool MarkdownView::opensOutside(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

void MarkdownView::openLink(const QUrl& url)
{
    // A footnote and its reference point at each other inside the text.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        scrollToAnchor(url.fragment());
        return;
    }
    if (!opensOutside(url) || !linkGuard_->mayOpen(url))
        return;
    Workspace& workspace = workspace_ ? *workspace_ : SystemWorkspace::shared();
    workspace.openUrl(url);
}

QVariant MarkdownView::loadResource(int, const QUrl&)
{
    return {};
}

void MarkdownView::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshStyle();
}

} // namespace tavlon
