// A pull-request review in the real review window, offscreen, against a real git repository and a
// gh script that answers "pr view" with a conversation and "api" with a submitted review.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QThreadPool>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include "../../../TavlonCore/tests/RevealTestSupport.h"
#include "../App/PullRequestTestHooks.h"
#include "../Windows/FakeAlertPresenter.h"
#include "Chrome/MarkdownView.h"
#include "LinkTestSupport.h"
#include "OrbLinks/LinkGuard.h"
#include "App/PullRequestReviews.h"
#include "Comparison/FileDiffView.h"
#include "History/ConversationView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffTextView.h"
#include "Panes/GutterReviewLayer.h"
#include "Panes/LineNumberRulerView.h"
#include "Review/PullRequestReviewComments.h"
#include "Review/ReviewConversation.h"
#include "ReviewComments/ReviewCommentController.h"
#include "ReviewComments/ReviewComposerView.h"
#include "ReviewComments/ReviewDrawerView.h"
#include "ReviewTestSupport.h"
#include "ReviewWindow/GitReviewView.h"
#include "ReviewWindow/ReviewDetailPane.h"
#include "Support/WorkPool.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::FakeAlertPresenter;
using tavlon::testing::FakeWorkspace;
using tavlon::testing::clickAndAnswer;
using tavlon::testing::pointOnText;
using tavlon::testing::tooltipAt;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;

namespace {

// gh as the review calls it: "pr view" prints the conversation; "api" keeps the review it is
// sent and answers as GitHub does.
class ScriptedGh {
public:
    ScriptedGh()
    {
        path_ = folder_.write(QStringLiteral("bin/gh"),
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")/..\n"
            "echo \"$1\" >> \"$dir/runs\"\n"
            "if [ \"$1\" = api ]; then cat > \"$dir/review.json\"; cat \"$dir/answer.json\"; exit 0; fi\n"
            "cat \"$dir/conversation.json\"\n");
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        folder_.write(QStringLiteral("answer.json"),
            R"({"id": 7, "html_url": "https://github.com/octo/widgets/pull/42#pullrequestreview-7"})");
        folder_.write(QStringLiteral("conversation.json"),
            QJsonDocument(QJsonObject { { "title", "Widgets everywhere" }, { "body", "Adds **widgets**." },
                              { "author", QJsonObject { { "login", "octocat" } } }, { "createdAt", "2024-05-01T09:30:00Z" },
                              { "url", "https://github.com/octo/widgets/pull/42" },
                              { "comments", QJsonArray { QJsonObject { { "id", "IC_1" }, { "author", QJsonObject { { "login", "hubot" } } },
                                                { "body", "Looks <b>good</b>" }, { "createdAt", "2024-05-02T10:00:00Z" } } } },
                              { "reviews", QJsonArray {} } })
                .toJson());
    }
    QString path() const { return path_; }
    // The pull request's own text, as its author wrote it in Markdown.
    void setBody(const QString& markdown)
    {
        QJsonObject conversation = QJsonDocument::fromJson(folder_.read(QStringLiteral("conversation.json"))).object();
        conversation.insert(QStringLiteral("body"), markdown);
        folder_.write(QStringLiteral("conversation.json"), QJsonDocument(conversation).toJson());
    }
    QStringList runs() const { return QString::fromUtf8(folder_.read(QStringLiteral("runs"))).split('\n', Qt::SkipEmptyParts); }
    QJsonObject sentReview() const { return QJsonDocument::fromJson(folder_.read(QStringLiteral("review.json"))).object(); }

private:
    TempFolder folder_;
    QString path_;
};

using Hooks = tavlon::testing::PullRequestReviewHooks;

QByteArray numbered(int changed)
{
    QByteArray text;
    for (int i = 1; i <= 12; ++i)
        text += (i == changed ? "changed " : "line ") + QByteArray::number(i) + "\n";
    return text;
}

// A repository whose one file has one line changed in its working tree.
void changeOneLine(GitRepository& repository)
{
    repository.write(QStringLiteral("src/a.txt"), numbered(0));
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("src/a.txt"), numbered(6));
}

// The repository's working tree as pull request 42's review through the gh script, shown.
std::unique_ptr<GitReviewView> showReview(
    ReviewFixture& fixture, const GitRepository& repository, const ScriptedGh& gh, FakeAlertPresenter& alerts)
{
    const PullRequestContext pullRequest { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), gh.path() };
    GitReviewViewModel& model = fixture.open(ComparisonRequest::gitChanges(repository.path(), {}, pullRequest));
    auto view = std::make_unique<GitReviewView>(model, fixture.settings, GitReviewView::Options { &alerts, nullptr });
    view->resize(1400, 800);
    view->show();
    return view;
}

} // namespace

TEST(PullRequestReview, ConversationGutterCommentAndSubmissionThroughTheWindow)
{
    GitRepository repository;
    changeOneLine(repository);
    ScriptedGh gh;
    TempFolder drafts;
    Hooks hooks(drafts.path());

    ReviewFixture fixture;
    FakeAlertPresenter alerts;
    auto view = showReview(fixture, repository, gh, alerts);
    GitReviewViewModel& model = view->model();

    // The review opens on the conversation, loaded once through gh; GitHub's HTML stays text.
    using Kind = GitReviewViewModel::ConversationState::Kind;
    ASSERT_TRUE(waitUntil([&] { return model.conversationState().kind == Kind::loaded; }));
    ASSERT_TRUE(waitUntil([&] { return view->findChild<ConversationView*>() != nullptr; }));
    ConversationView* conversation = view->findChild<ConversationView*>();
    ASSERT_TRUE(waitUntil([&] { return conversation->isVisible(); }));
    EXPECT_EQ(conversation->conversation().title, QStringLiteral("Widgets everywhere"));
    EXPECT_EQ(gh.runs(), QStringList { QStringLiteral("pr") });
    model.loadConversation();
    EXPECT_EQ(ReviewConversation::of(model).startedLoads(), 1);

    // A comment from the gutter of the changed file.
    ASSERT_TRUE(fixture.settle());
    ASSERT_EQ(model.changes().size(), 1);
    model.selectChange(model.changes().first().id());
    LineNumberRulerView* gutter = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (DiffSplitView* split : view->findChildren<DiffSplitView*>())
            if (split->isVisible() && split->rightPane()->ruler()->reviewLayer() && split->rightPane()->ruler()->rows().size() == 12)
                gutter = split->rightPane()->ruler();
        return gutter != nullptr;
    }));
    const QPoint line6(gutter->width() / 2, int(gutter->rowTop(5) + gutter->rowHeight(5) / 2));
    QTest::mouseClick(gutter, Qt::LeftButton, {}, line6);
    ReviewComposerView* composer = gutter->reviewLayer()->composer();
    ASSERT_TRUE(composer);
    QTest::keyClicks(composer->editor(), QStringLiteral("Why the change?"));
    QTest::keyClick(composer->editor(), Qt::Key_Return, Qt::ControlModifier);
    const auto comments = model.comments();
    ASSERT_TRUE(comments);
    EXPECT_EQ(comments->draftCommentCount(), 1);
    EXPECT_EQ(comments->commentCount(QStringLiteral("src/a.txt")), 1);

    // The panel from the header, and the review submitted from it.
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("tavlon.review.panelToggle")), Qt::LeftButton);
    ASSERT_TRUE(comments->isDrawerOpen());
    ReviewDrawerView* drawer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (drawer = view->findChild<ReviewDrawerView*>()) && drawer->isVisible(); }));
    EXPECT_EQ(drawer->findChild<QLabel*>(QStringLiteral("tavlon.reviewDrawer.count"))->text(), QStringLiteral("1 comment"));
    QTest::mouseClick(drawer->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return drawer->controller().lastSubmitted().has_value(); }));
    const QJsonObject sent = gh.sentReview();
    ASSERT_EQ(sent.value("comments").toArray().size(), 1);
    const QJsonObject inline0 = sent.value("comments").toArray().first().toObject();
    EXPECT_EQ(inline0.value("path").toString(), QStringLiteral("src/a.txt"));
    EXPECT_EQ(inline0.value("line").toInt(), 6);
    EXPECT_EQ(inline0.value("side").toString(), QStringLiteral("RIGHT"));
    EXPECT_EQ(inline0.value("body").toString(), QStringLiteral("Why the change?"));
    // The conversation is loaded again to show the new review.
    ASSERT_TRUE(waitUntil([&] { return gh.runs().size() == 3 && model.conversationState().kind == Kind::loaded; }));
    EXPECT_EQ(gh.runs(), (QStringList { QStringLiteral("pr"), QStringLiteral("api"), QStringLiteral("pr") }));

    view.reset();
    fixture.close();
}

// The pull request's text through the scripted gh holds a link that reads as one pull request and
// leads elsewhere, and one that reads as words: resting the pointer on either shows where it
// leads; a click on the first asks before anything opens, naming both addresses, and Return
// cancels; the second opens at once.
TEST(PullRequestReview, ConversationLinksShowTheirTargetsAndOneReadingAsAnotherAddressAsksFirst)
{
    GitRepository repository;
    changeOneLine(repository);
    ScriptedGh gh;
    gh.setBody(QStringLiteral("Fixes [https://github.com/o/r/pull/7](https://evil.example/phish); "
                              "see [the notes](https://example.com/notes)."));
    TempFolder drafts;
    Hooks hooks(drafts.path());

    ReviewFixture fixture;
    FakeAlertPresenter alerts;
    auto view = showReview(fixture, repository, gh, alerts);

    MarkdownView* body = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (MarkdownView* candidate : view->findChildren<MarkdownView*>())
            if (candidate->isVisible() && candidate->toPlainText().contains(QStringLiteral("pull/7")))
                body = candidate;
        return body != nullptr;
    }));
    FakeWorkspace workspace;
    body->setWorkspace(&workspace);
    QApplication::processEvents();
    const auto disguised = pointOnText(*body, QStringLiteral("pull/7"));
    const auto notes = pointOnText(*body, QStringLiteral("notes"));
    ASSERT_TRUE(disguised && notes);

    EXPECT_EQ(tooltipAt(*body, *disguised), QStringLiteral("https://evil.example/phish"));
    EXPECT_EQ(tooltipAt(*body, *notes), QStringLiteral("https://example.com/notes"));

    const auto asked = clickAndAnswer(*body, *disguised);
    ASSERT_TRUE(asked) << "a click asks first";
    EXPECT_TRUE(asked->informativeText.contains(QStringLiteral("https://github.com/o/r/pull/7")));
    EXPECT_TRUE(asked->informativeText.contains(QStringLiteral("https://evil.example/phish")));
    EXPECT_TRUE(workspace.opened.isEmpty()) << "Return cancels";
    ASSERT_TRUE(clickAndAnswer(*body, *disguised, orb::LinkGuard::openButtonText));
    EXPECT_EQ(workspace.opened, QList<QUrl> { QUrl(QStringLiteral("https://evil.example/phish")) });

    EXPECT_FALSE(clickAndAnswer(*body, *notes)) << "a link of words asks nothing";
    EXPECT_EQ(workspace.opened.size(), 2);

    view.reset();
    fixture.close();
}

namespace {

// A conversation loader whose runs the test answers one by one, in any order.
class HeldLoads {
public:
    HeldLoads()
    {
        ReviewConversation::loader() = [shared = shared_](const PullRequestContext&, const CancelFlag&) {
            std::unique_lock lock(shared->mutex);
            const int mine = shared->started++;
            shared->ready.wait(lock, [&] { return shared->answers.contains(mine); });
            return shared->answers.value(mine);
        };
    }
    ~HeldLoads()
    {
        {
            std::lock_guard lock(shared_->mutex);
            for (int i = 0; i < 16; ++i)
                if (!shared_->answers.contains(i))
                    shared_->answers.insert(i, std::unexpected(ConversationLoadError {}));
        }
        shared_->ready.notify_all();
        ReviewConversation::loader() = [](const PullRequestContext& context, const CancelFlag& cancel) {
            return PullRequestConversationLoader::makeDefault(context).loadConversation(cancel);
        };
    }
    // Runs are numbered in the order they reach the loader, which the pool may not keep: a test
    // waits for each run to arrive before starting the next.
    bool waitForStarted(int runs)
    {
        return waitUntil([&] {
            std::lock_guard lock(shared_->mutex);
            return shared_->started >= runs;
        });
    }
    void answer(int run, ReviewConversation::Result result)
    {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->answers.insert(run, std::move(result));
        }
        shared_->ready.notify_all();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        int started = 0;
        QHash<int, ReviewConversation::Result> answers;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Room on the pool for a load held (or hanging) beside the one that replaces it, until the guard goes.
auto atLeastFourPoolThreads()
{
    QThreadPool& pool = *tavlon::workPool();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(std::max(threads, 4));
    return qScopeGuard([&pool, threads] { pool.setMaxThreadCount(threads); });
}

PullRequestConversation titled(const QString& title)
{
    PullRequestConversation conversation;
    conversation.title = title;
    return conversation;
}

} // namespace

TEST(PullRequestReview, OneConversationLoadAtATimeAndALateCancelledOneChangesNothing)
{
    // The first load is held while the second runs: two pool threads at once.
    const auto restore = atLeastFourPoolThreads();
    TempFolder drafts;
    Hooks hooks(drafts.path());
    HeldLoads loads;
    ReviewFixture fixture;
    const PullRequestContext pullRequest { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), std::nullopt };
    GitReviewViewModel& model = fixture.open(ComparisonRequest::gitChanges(QStringLiteral("/work/repo"), {}, pullRequest));
    using Kind = GitReviewViewModel::ConversationState::Kind;
    ReviewConversation& conversation = ReviewConversation::of(model);

    model.loadConversation();
    model.loadConversation();
    EXPECT_EQ(conversation.startedLoads(), 1);
    EXPECT_EQ(model.conversationState().kind, Kind::loading);
    ASSERT_TRUE(loads.waitForStarted(1));
    // A reload while the first runs: the first one's late answer is dropped.
    QList<Kind> seen;
    QObject::connect(&model, &GitReviewViewModel::changed, &model, [&](GitReviewViewModel::Field field) {
        if (field == GitReviewViewModel::Field::conversationState)
            seen.append(model.conversationState().kind);
    });
    model.reloadConversation();
    EXPECT_EQ(conversation.startedLoads(), 2);
    ASSERT_TRUE(loads.waitForStarted(2));
    loads.answer(1, titled(QStringLiteral("second")));
    ASSERT_TRUE(waitUntil([&] { return model.conversationState().kind == Kind::loaded; }));
    loads.answer(0, std::unexpected(ConversationLoadError { ConversationLoadError::Kind::apiError, QStringLiteral("boom") }));
    QTest::qWait(50);
    EXPECT_EQ(model.conversationState().kind, Kind::loaded);
    EXPECT_EQ(conversation.conversation()->title, QStringLiteral("second"));
    model.loadConversation();
    EXPECT_EQ(conversation.startedLoads(), 2);

    // Reloading passes through loading; a failure says why.
    seen.clear();
    model.reloadConversation();
    ASSERT_TRUE(loads.waitForStarted(3));
    loads.answer(2, std::unexpected(ConversationLoadError { ConversationLoadError::Kind::apiError, QString() }));
    ASSERT_TRUE(waitUntil([&] { return model.conversationState().kind == Kind::failed; }));
    EXPECT_EQ(seen, (QList<Kind> { Kind::loading, Kind::failed }));
    EXPECT_EQ(model.conversationState().message, QStringLiteral("GitHub couldn't return this pull request's conversation."));
}

// A reload stops the gh of the load it replaces: a gh that hangs (waiting on the network) is not
// left running with nobody to read its answer, and a quitting application, which cancels all
// background work the same way, does not wait for it.
TEST(PullRequestReview, AReloadStopsTheGhOfTheLoadItReplaces)
{
    // The first load's gh hangs while the second runs.
    const auto restore = atLeastFourPoolThreads();
    TempFolder ghFolder;
    // Hangs until an answer is there; each run records its process id.
    const QString gh = ghFolder.write(QStringLiteral("bin/gh"),
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")/..\n"
        "echo $$ >> \"$dir/pids\"\n"
        "[ -e \"$dir/answer\" ] || exec sleep 60\n"
        "cat \"$dir/answer\"\n");
    QFile::setPermissions(gh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto pids = [&] {
        QList<QByteArray> ids = ghFolder.read(QStringLiteral("pids")).split('\n');
        ids.removeAll(QByteArray());
        return ids;
    };
    const auto running = [](const QByteArray& pid) -> bool { return ::kill(pid_t(pid.toLongLong()), 0) == 0; };
    const auto stopLeftovers = qScopeGuard([&] {
        for (const QByteArray& pid : pids())
            ::kill(pid_t(pid.toLongLong()), SIGKILL);
    });
    TempFolder drafts;
    Hooks hooks(drafts.path());
    ReviewFixture fixture;
    const PullRequestContext pullRequest { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), gh };
    GitReviewViewModel& model = fixture.open(ComparisonRequest::gitChanges(QStringLiteral("/work/repo"), {}, pullRequest));
    using Kind = GitReviewViewModel::ConversationState::Kind;

    model.loadConversation();
    ASSERT_TRUE(waitUntil([&] { return pids().size() == 1; }));
    const QByteArray first = pids().first();
    EXPECT_TRUE(running(first));
    ghFolder.write(QStringLiteral("answer"), R"({"title": "Second"})");
    model.reloadConversation();
    ASSERT_TRUE(waitUntil([&] { return model.conversationState().kind == Kind::loaded; }));
    EXPECT_EQ(ReviewConversation::of(model).conversation()->title, QStringLiteral("Second"));
    EXPECT_TRUE(waitUntil([&] { return !running(first); }, 15000)) << "the replaced load's gh was stopped";
}

TEST(PullRequestReview, ConversationFailureTexts)
{
    using Kind = ConversationLoadError::Kind;
    const struct {
        ConversationLoadError error;
        const char* text;
    } rows[] = {
        { { Kind::ghNotFound, QStringLiteral("Install gh.") }, "Install gh." },
        { { Kind::processFailed, QStringLiteral("timed out") }, "Couldn't run gh: timed out" },
        { { Kind::apiError, QStringLiteral("Not Found") }, "Not Found" },
        { { Kind::notAuthenticated, {} },
            "You're not signed in to the GitHub CLI. Run \u201Cgh auth login\u201D in a terminal, then reopen this review." },
        { { Kind::decodeFailed, {} }, "GitHub returned an unexpected response." },
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReviewConversation::failureText(row.error), QString::fromUtf8(row.text));
}

TEST(PullRequestReview, PickingACommentOpensItsFileAtItsLine)
{
    GitRepository repository;
    repository.write(QStringLiteral("src/a.txt"), numbered(0));
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("src/a.txt"), numbered(1));
    TempFolder drafts;
    Hooks hooks(drafts.path());
    HeldLoads loads;
    ReviewFixture fixture;
    const PullRequestContext pullRequest { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), std::nullopt };
    GitReviewViewModel& model = fixture.open(ComparisonRequest::gitChanges(repository.path(), {}, pullRequest));
    ASSERT_TRUE(fixture.scan());
    ASSERT_EQ(model.changes().size(), 1);
    ASSERT_TRUE(model.comments());
    auto controller = model.comments()->controller();
    const DraftComment comment
        = controller->addComment(QStringLiteral("src/a.txt"), ReviewSide::right, 1, std::nullopt, QStringLiteral("here"));
    controller->jump(comment);
    EXPECT_EQ(model.selectedID(), model.changes().first().id());
    EXPECT_FALSE(model.isViewingConversation());
    const auto detail = model.detailModel(model.changes().first());
    ASSERT_TRUE(detail);
    // Not compared yet: the line is revealed once it is.
    ASSERT_FALSE(detail->alignment());
    EXPECT_EQ(detail->pendingCommentReveal(), (FileDiffViewModel::PendingReveal { 0, DiffPane::right }));
    // A comment on a file the review does not list goes nowhere.
    controller->jump(controller->addComment(QStringLiteral("gone.txt"), ReviewSide::left, 3, std::nullopt, QStringLiteral("x")));
    EXPECT_EQ(model.selectedID(), model.changes().first().id());
}
