#pragma once

#include <QtGui/QTextDocument>
#include <QtWidgets/QWidget>

namespace tavlon {

// A short text of GitHub-flavoured Markdown (an inline comment's body) at the width it is given:
// whole when it is short, otherwise cut to `maxHeight` with its lowest part fading out (opaque to
// 82 % of the height, transparent at the bottom), so that a long comment takes at most that much
// of a list. It neither scrolls nor selects; it renders like MarkdownView. Main thread only.
class CappedMarkdown : public QWidget {
    Q_OBJECT
public:
    static constexpr double fadeStart = 0.82;

    explicit CappedMarkdown(double maxHeight, QWidget* parent = nullptr);

    // The Markdown, or already converted HTML of it (a cache of converted bodies).
    void setText(const QString& markdown);
    void setConvertedHtml(const QString& html);
    double maxHeight() const { return maxHeight_; }

    // The height of the whole rendering at a width.
    double naturalHeight(double width) const;
    // Whether a rendering of that natural height is cut: more than half a point over the cap.
    static bool isCut(double naturalHeight, double maxHeight) { return naturalHeight > maxHeight + 0.5; }
    // The height shown for a natural height.
    static double shownHeight(double naturalHeight, double maxHeight)
    {
        return isCut(naturalHeight, maxHeight) ? maxHeight : naturalHeight;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    double maxHeight_;
    QString html_;
    mutable QTextDocument document_;
};

} // namespace tavlon
