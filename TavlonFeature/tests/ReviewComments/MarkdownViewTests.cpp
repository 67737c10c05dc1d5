#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>

#include "../../../TavlonCore/tests/RevealTestSupport.h"
#include "Chrome/MarkdownView.h"

using namespace tavlon;
using tavlon::testing::FakeWorkspace;

TEST(MarkdownView, RendersGitHubMarkdownWithoutRawHtmlImagesOrUnsafeLinks)
{
    const QString html = MarkdownView::html(QStringLiteral(
        "- [ ] open\n- [x] done\n\n"
        "<b>raw</b> <script>alert(1)</script> <img src=\"file:///etc/passwd\">\n\n"
        "[js](javascript:alert(1)) ![a *diagram*](https://example.com/x.png) www.example.com ~~gone~~\n\n"
        "| a | b |\n|---|---|\n| 1 | 2 |\n\nnote[^1]\n\n[^1]: the foot\n"));
    EXPECT_TRUE(html.contains(QStringLiteral("\u2610 open")));
    EXPECT_TRUE(html.contains(QStringLiteral("\u2611 done")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_FALSE(html.contains(QStringLiteral("<input")));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript")));
    EXPECT_TRUE(html.contains(QStringLiteral("a <em>diagram</em>"))); // the image's alt text
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"http://www.example.com\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("<del>gone</del>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<table>")));
    EXPECT_TRUE(html.contains(QStringLiteral("fn-1")));
}

TEST(MarkdownView, WordsAroundInlineHtmlKeepTheirSpaces)
{
    struct Case {
        const char* markdown;
        const char* shown;
    };
    for (const Case& test : { Case { "Looks <b>good</b> but", "Looks good but" },
             Case { "a <span title=\"x\">b</span> c <br> d", "a b c d" },
             Case { "<kbd>Ctrl</kbd> + <kbd>C</kbd> copies", "Ctrl + C copies" } }) {
        MarkdownView view;
        view.setMarkdown(QString::fromUtf8(test.markdown));
        // Blanks folded: what matters is that no two words run together.
        EXPECT_EQ(view.toPlainText().simplified(), QString::fromUtf8(test.shown)) << test.markdown;
    }
}

TEST(MarkdownView, OpensOnlyWebAndMailLinksThroughTheWorkspace)
{
    FakeWorkspace workspace;
    MarkdownView view;
    view.setWorkspace(&workspace);
    view.setMarkdown(QStringLiteral("text"));
    for (const char* url : { "https://github.com/octo", "http://example.com", "mailto:a@example.com", "file:///etc/passwd",
             "ftp://example.com/x", "relative/path", "tavlon://compare?a=/x&b=/y" })
        Q_EMIT view.anchorClicked(QUrl(QString::fromLatin1(url)));
    EXPECT_EQ(workspace.opened, (QList<QUrl> { QUrl("https://github.com/octo"), QUrl("http://example.com"),
                                    QUrl("mailto:a@example.com") }));
    // Nothing is ever loaded for the document.
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl("https://example.com/x.png")).isValid());
    EXPECT_FALSE(view.openLinks());
}

TEST(MarkdownView, MeasuresTheWholeRenderingAtAWidth)
{
    MarkdownView view;
    view.setMarkdown(QString(QStringLiteral("A long paragraph of words that wraps. ")).repeated(40));
    const double wide = view.naturalHeight(800);
    const double narrow = view.naturalHeight(200);
    EXPECT_GT(wide, 0);
    EXPECT_GT(narrow, 2 * wide);
    EXPECT_EQ(view.heightForWidth(200), int(std::ceil(narrow)));
    EXPECT_TRUE(view.hasHeightForWidth());
}
