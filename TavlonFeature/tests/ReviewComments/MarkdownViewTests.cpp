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

// Quotes and lists nested without end (a few bytes a level) are drawn nested to a bounded depth:
// laying out each further level costs the text view more than the one before, so that a comment
// of some thousand ">" would hold the window for minutes. Their text is all kept, in order.
TEST(MarkdownView, NestingBeyondABoundedDepthKeepsItsTextWithoutTheLevels)
{
    const QString quotes = MarkdownView::html(QString(QStringLiteral(">")).repeated(20000) + QStringLiteral(" deep"));
    EXPECT_EQ(quotes.count(QStringLiteral("<blockquote>")), 32);
    EXPECT_TRUE(quotes.contains(QStringLiteral("<p>deep</p>")));

    const QString mixed = MarkdownView::html(QString(QStringLiteral("> - 1. ")).repeated(5000) + QStringLiteral("end"));
    EXPECT_EQ(mixed.count(QStringLiteral("<blockquote>")) + mixed.count(QStringLiteral("<ul>"))
            + mixed.count(QStringLiteral("<ol>")),
        32);
    EXPECT_TRUE(mixed.contains(QStringLiteral("end")));

    // Forty levels of a tight list: the items past the bound keep their text, each apart.
    QString list;
    for (int i = 0; i < 40; ++i)
        list += QString(i * 2, QLatin1Char(' ')) + QStringLiteral("- item%1\n").arg(i);
    MarkdownView view;
    view.setMarkdown(list);
    EXPECT_EQ(view.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("item")).size(), 40);
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("item39")));
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("item31item32")));

    // Nesting of an ordinary depth is drawn as written.
    EXPECT_EQ(MarkdownView::html(QStringLiteral("> > > > > five")).count(QStringLiteral("<blockquote>")), 5);
}
