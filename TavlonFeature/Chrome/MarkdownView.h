#pragma once

#include <QtCore/QString>
#include <QtWidgets/QTextBrowser>

namespace orb {
class LinkGuard;
}

namespace tavlon {

class Workspace;

// GitHub-flavoured Markdown (tables, strikethrough, task lists, autolinks, footnotes) shown
// read-only: cmark-gfm renders it to HTML, which this browser shows with a stylesheet of the
// current theme (body text in the primary text colour at 13 pt).
//
// Bodies come from outside, so: raw HTML in the text is never rendered (cmark-gfm drops it), no
// resource is ever loaded (an image shows its alt text, nothing is read from disk or the network),
// the browser follows no link itself, and a clicked link opens through the workspace only when
// it is http, https or mailto. A link shows its target as its tooltip, and one whose text is
// another address than its target asks before it opens (orb::LinkGuard). It has no scroll bars of its own and asks for the height of its
// whole rendering at a width. Main thread only.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget* parent = nullptr);

    // The GitHub-flavoured Markdown of `markdown` as HTML, without raw HTML, images (their alt
    // text instead) or unsafe links; task items begin with ☐ or ☑.
    static QString html(const QString& markdown);
    // The stylesheet of the current appearance and theme.
    static QString styleSheet();

    const QString& markdown() const { return markdown_; }
    // Converts and shows the text; the same text again changes nothing.
    void setMarkdown(const QString& markdown);
    // Shows HTML made by html() before (a cache of converted bodies).
    void setConvertedHtml(const QString& markdown, const QString& html);

    // Whether the user can select the text (links work either way).
    void setSelectable(bool selectable);

    // The height of the whole rendering at a width, in pixels.
    double naturalHeight(double width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where links open; the desktop's when unset.
    void setWorkspace(Workspace* workspace) { workspace_ = workspace; }
    // Whether a link may be opened outside: http, https or mailto.
    static bool opensOutside(const QUrl& url);

    // Picks up the colours of the theme and the appearance of the moment.
    void refreshStyle();

    // Nothing is ever loaded: no image, no style sheet, no file.
    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void openLink(const QUrl& url);

    QString markdown_;
    Workspace* workspace_ = nullptr;
    orb::LinkGuard* linkGuard_ = nullptr;
    QString appliedStyle_;
};

} // namespace tavlon
