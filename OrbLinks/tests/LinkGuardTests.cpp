/*
 * Checks the link guard twice: its comparison of link text and target as a plain function, then
 * its work inside a real text browser. There, the guard notes where the mouse was released, the
 * browser reports the activated link, and the handler asks the guard before it records the address
 * as opened. The list of opened addresses carries over from step to step, so each expected count
 * builds on the ones before it.
 */
#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtWidgets/QTextBrowser>

#include "LinkGuard.h"
#include "LinkTestSupport.h"

using namespace orb;
using namespace tavlon::testing;

TEST(LinkGuard, ALinksTextNamesAnotherAddressOnlyWhereItIsOneAndLeadsElsewhere)
{
    const struct {
        const char* text;
        const char* target;
        bool asks;
    } cases[] = {
        // Text that is no address: words, a name, a path-less word.
        { "the docs", "https://evil.example/phish", false },
        { "README", "https://example.com/readme", false },
        { "", "https://example.com", false },
        // The target itself: as written, an autolink without its scheme, a trailing slash.
        { "https://github.com/o/r/pull/7", "https://github.com/o/r/pull/7", false },
        { "www.example.com", "http://www.example.com", false },
        { "github.com/o/r/pull/7", "https://github.com/o/r/pull/7", false },
        { "https://example.com/", "https://example.com", false },
        { "HTTPS://GitHub.com/o/r", "https://github.com/o/r", false },
        { "a@example.com", "mailto:a@example.com", false },
        // Another address.
        { "https://github.com/o/r/pull/7", "https://evil.example/phish", true },
        { "github.com/o/r/pull/7", "https://evil.example/github.com/o/r/pull/7", true },
        { "http://github.com/o/r", "https://github.com/o/r", true },
        { "https://github.com/o/r/pull/7", "https://github.com/o/r/pull/8", true },
        { "www.example.com", "http://www.example.com.evil.example", true },
        { "a@example.com", "mailto:b@evil.example", true },
        { "  https://bank.example  ", "https://evil.example", true },
    };
    for (const auto& c : cases) {
        const auto other = LinkGuard::otherAddressIn(QString::fromUtf8(c.text), QUrl(QString::fromUtf8(c.target)));
        EXPECT_EQ(other.has_value(), c.asks) << c.text << " -> " << c.target;
        // The address comes back trimmed, as the case with spaces around it shows.
        if (other)
            EXPECT_EQ(*other, QString::fromUtf8(c.text).trimmed());
    }
    // Shown encoded: a look-alike letter shows as what it is.
    EXPECT_EQ(LinkGuard::shownTarget(QUrl(QStringLiteral("https://g\u0456thub.com/x y"))),
        QStringLiteral("https://xn--gthub-n2e.com/x%20y"));
}

// In a browser: the target shows where the pointer rests on a link; a link that reads as another
// address asks first, naming both, and Return cancels; one that reads as words opens at once.
TEST(LinkGuard, ShowsTargetsOnHoverAndAsksBeforeALinkThatReadsAsAnotherAddressOpens)
{
    QTextBrowser browser;
    // Keeps the browser from loading a clicked link itself; it still emits the signal, and the
    // handler decides.
    browser.setOpenLinks(false);
    // The browser owns the guard as its child, so it must not be deleted here.
    auto* guard = new LinkGuard(&browser);
    QList<QUrl> opened;
    QObject::connect(&browser, &QTextBrowser::anchorClicked, [&](const QUrl& url) {
        if (guard->mayOpen(url))
            opened.append(url);
    });
    // The bold part splits the first link into three fragments. Pointing at "pull", the middle
    // one, makes the guard search both backwards and forwards to put the whole address together.
    browser.setHtml(QStringLiteral("<p>See <a href=\"https://evil.example/phish\">https://github.com/o/r/<b>pull</b>/7</a>"
                                   " and <a href=\"https://example.com/docs\">the docs</a>.</p>"));
    browser.resize(600, 200);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));

    const auto disguised = pointOnText(browser, QStringLiteral("pull"));
    const auto plain = pointOnText(browser, QStringLiteral("docs"));
    ASSERT_TRUE(disguised && plain);
    EXPECT_EQ(tooltipAt(browser, *disguised), QStringLiteral("https://evil.example/phish"));
    EXPECT_EQ(tooltipAt(browser, *plain), QStringLiteral("https://example.com/docs"));
    // This point is near the bottom of the 200 pixel high browser, below the single line of text.
    EXPECT_EQ(tooltipAt(browser, QPoint(2, 190)), QString()) << "no link, no tooltip";

    const auto cancelled = clickAndAnswer(browser, *disguised);
    ASSERT_TRUE(cancelled) << "asks first";
    EXPECT_TRUE(cancelled->informativeText.contains(QStringLiteral("\u201Chttps://github.com/o/r/pull/7\u201D")))
        << cancelled->informativeText.toStdString();
    EXPECT_TRUE(cancelled->informativeText.contains(QStringLiteral("https://evil.example/phish")));
    EXPECT_TRUE(opened.isEmpty()) << "Return cancels";

    const auto chosen = clickAndAnswer(browser, *disguised, LinkGuard::openButtonText);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://evil.example/phish")) });

    EXPECT_FALSE(clickAndAnswer(browser, *plain)) << "words ask nothing";
    // The docs link is the second entry, as the cancelled click added none.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://example.com/docs")));

    // Chosen with the keyboard (Tab to the link, Return) it asks the same.
    browser.activateWindow();
    // Key presses need an active window and focus, and the cursor at the start makes Tab reach the
    // first link.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    browser.setFocus(Qt::OtherFocusReason);
    browser.moveCursor(QTextCursor::Start);
    // A key press clears the noted release position, so the guard reads the link's text from the
    // selection that Tab made. The question is modal and holds up the Return press until it is
    // answered, so the keys are handed over as a function.
    const auto typed = answerWhatItAsks([&] {
        QTest::keyClick(&browser, Qt::Key_Tab);
        QTest::keyClick(&browser, Qt::Key_Return);
    });
    ASSERT_TRUE(typed) << "the keyboard's choice asks first too";
    EXPECT_TRUE(typed->informativeText.contains(QStringLiteral("https://github.com/o/r/pull/7")));
    EXPECT_EQ(opened.size(), 2) << "Return in the question cancels";
}
