/*
 * Builds conversation views from made-up pull request data and checks the labels, Markdown bodies
 * and card geometry that result. Cards are created by a lazy list, so the tests size and show the
 * view and then call layoutNow() before looking for widgets by object name. The last test scrolls
 * through a long conversation to check that cards are made near the visible part only, and that
 * text once converted is not converted again.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include "History/ConversationView.h"
#include "Support/LazyCardList.h"
#include "Chrome/MarkdownView.h"
#include "TestSupport.h"

using namespace tavlon;
using Comment = PullRequestConversation::Comment;

namespace {

QStringList texts(const QWidget& root, const QString& name)
{
    QStringList found;
    for (const QLabel* label : root.findChildren<QLabel*>(name))
        found.append(label->text());
    return found;
}

// Every comment gets the same fixed time, so each one has a date to show. Leaving out the state
// makes a plain comment; even an empty state marks a review.
Comment comment(QString id, QString author, QString body, std::optional<QString> state = std::nullopt)
{
    return { std::move(id), std::move(author), std::move(body), QDateTime::fromSecsSinceEpoch(1714555800, Qt::UTC),
        std::move(state) };
}

} // namespace

TEST(ConversationView, AnEmptyConversationShowsTitleNumberAndNoCount)
{
    ConversationView view(PullRequestConversation {}, 42);
    view.resize(800, 600);
    view.show();
    view.list()->layoutNow();
    EXPECT_EQ(texts(view, "tavlon.conversation.title"), QStringList { "Pull Request" });
    EXPECT_EQ(texts(view, "tavlon.conversation.number"), QStringList { "#42" });
    EXPECT_TRUE(texts(view, "tavlon.conversation.count").isEmpty());
    EXPECT_EQ(texts(view, "tavlon.conversation.emptyText"), QStringList { "No description provided." });
    EXPECT_EQ(texts(view, "tavlon.conversation.author"), QStringList { "unknown" });
    // A missing date leaves its label out altogether, while a missing author is still shown, as
    // "unknown".
    EXPECT_TRUE(texts(view, "tavlon.conversation.date").isEmpty());
}

TEST(ConversationView, CardsShowAuthorsBadgesAndTexts)
{
    // The body holds only white space, which counts as no description. The date is missing too, so
    // the description card adds no date label.
    PullRequestConversation conversation { "<b>Title</b>", " \n", "octocat", std::nullopt, "https://x", {} };
    conversation.comments = {
        comment("r1", "ann", "", "Approved"),
        comment("c1", "", ""),
        comment("r2", "bob", "Please **fix** this", "Requested changes"),
        comment("r3", "eve", "", ""),
        comment("c2", "joe", "Thanks"),
    };
    ConversationView view(conversation, 7);
    view.resize(900, 4000);
    view.show();
    view.list()->layoutNow();
    // Titles are plain text, never markup.
    const QLabel* title = view.findChild<QLabel*>("tavlon.conversation.title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<b>Title</b>");
    EXPECT_EQ(texts(view, "tavlon.conversation.count"), QStringList { "5 comments" });
    EXPECT_EQ(texts(view, "tavlon.conversation.author"),
        (QStringList { "@octocat", "@ann", "unknown", "@bob", "@eve", "@joe" }));
    EXPECT_EQ(texts(view, "tavlon.conversation.badge"), (QStringList { "Approved", "Requested changes", "" }));
    // An empty body with a state shows the state and a full stop, so "Approved" gives "Approved."
    // and an empty state gives just "."; without a state it is "(empty comment)".
    EXPECT_EQ(texts(view, "tavlon.conversation.emptyText"),
        (QStringList { "No description provided.", "Approved.", "(empty comment)", "." }));
    const auto bodies = view.findChildren<MarkdownView*>("tavlon.conversation.text");
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies.at(0)->markdown(), "Please **fix** this");
    EXPECT_TRUE(bodies.at(0)->toPlainText().contains("fix"));
    EXPECT_EQ(texts(view, "tavlon.conversation.date").size(), 5);

    EXPECT_EQ(ConversationView::commentCountText(1), "1 comment");
}

TEST(ConversationView, AWideAreaKeepsANineHundredColumnAtTheLeadingSide)
{
    ConversationView view(PullRequestConversation {}, 1);
    view.resize(1200, 600);
    view.show();
    view.list()->layoutNow();
    const QRect column = view.list()->columnRect();
    EXPECT_EQ(column.left(), 20);
    // The 900 limit includes a margin of 20 on each side, which leaves 860 for the cards.
    EXPECT_EQ(column.width() + 40, 900);
    const QWidget* card = view.findChild<QWidget*>("tavlon.conversation.card");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->x(), 20);
    EXPECT_EQ(card->width(), 860);
}

TEST(ConversationView, TwoThousandCommentsMakeOnlyTheCardsInView)
{
    PullRequestConversation conversation;
    for (int i = 0; i < 2000; ++i)
        conversation.comments.append(comment(QStringLiteral("c%1").arg(i), "ann", QStringLiteral("Comment **%1**").arg(i)));
    ConversationView view(conversation, 9);
    view.resize(800, 600);
    view.show();
    view.list()->layoutNow();
    // A loose bound: the exact number depends on card heights, but it must stay far below 2000.
    EXPECT_LT(view.list()->madeCardCount(), 40);
    const int converted = view.convertedCount();
    EXPECT_LT(converted, 40);

    // Scrolling to the end makes the last cards; coming back converts nothing again.
    view.list()->scrollToItem(2001);
    // Two items come before the comments, so comment 0 is item 2 and comment 1999 is item 2001.
    EXPECT_TRUE(view.list()->card(2001));
    // Cards far out of view are dropped again, which keeps the number of widgets bounded.
    EXPECT_FALSE(view.list()->card(2));
    const int atTheEnd = view.convertedCount();
    EXPECT_GT(atTheEnd, converted);
    view.list()->scrollToItem(0);
    EXPECT_TRUE(view.list()->card(2));
    // The card of item 2 was made anew, yet the count stands still: converted text outlives its
    // card.
    EXPECT_EQ(view.convertedCount(), atTheEnd);
    EXPECT_LT(view.list()->madeCardCount(), 60);
}
