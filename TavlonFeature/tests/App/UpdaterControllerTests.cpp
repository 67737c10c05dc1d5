/*
 * Exercises update checking at three depths: the controller that decides whether and when to
 * check, the feed-based updater with a faked fetch and verifier, and that same updater with its
 * own fetch against a local HTTP server. The controller tests hand over an updater that writes its
 * calls into a string list owned by the test, so the order of calls can be compared as a whole.
 * The controller passes values on to a bridge through the event loop, so those tests process
 * events before they look at the far side. The feed tests hold fetches in a queue until the test
 * answers them, which lets them look at the updater in the middle of a check.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QPushButton>

#include "App/FeedUpdater.h"
#include "App/UpdaterController.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "Windows/AboutDialog.h"
#include "Windows/UpdateCheckBridge.h"

namespace tavlon {
namespace {

using namespace std::chrono_literals;

// Stands in for a real updater and logs what the controller asks of it. The log belongs to the
// test and is held by reference, so it has to be declared before the controller that takes
// ownership of this object.
class RecordingUpdater : public Updater {
public:
    explicit RecordingUpdater(QStringList& calls)
        : calls_(calls)
    {
    }
    void start() override
    {
        calls_ << "start";
        // Set before the signal, so a slot that calls canCheckForUpdates() reads the same true
        // that the signal carries.
        started = true;
        emit canCheckForUpdatesChanged(true);
    }
    void setAutomaticallyChecksForUpdates(bool on) override { calls_ << (on ? "automatic on" : "automatic off"); }
    void checkForUpdatesInBackground() override { calls_ << "background"; }
    void checkForUpdates() override { calls_ << "user"; }
    bool canCheckForUpdates() const override { return started && !busy; }
    // Emits even when the value does not change. The About window test relies on this to have the
    // current state announced again.
    void setBusy(bool value)
    {
        busy = value;
        emit canCheckForUpdatesChanged(canCheckForUpdates());
    }
    bool started = false;
    bool busy = false;

private:
    QStringList& calls_;
};

// Waits through waitUntil so that timers due in the meantime can fire. The limit is a second
// longer than the wait itself (60 ms gets 1060), so the elapsed time ends it and not the limit.
void spin(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    testing::waitUntil([&] { return timer.elapsed() >= duration.count(); }, int(duration.count()) + 1000);
}

TEST(UpdaterControllerTest, configuredOnlyWithAWebFeedAddressAndAKey)
{
    using Config = UpdaterController::Configuration;
    EXPECT_FALSE(UpdaterController::isConfigured(Config {}));
    EXPECT_FALSE(UpdaterController::isConfigured(Config { "https://updates.example/feed.json", "" }));
    // A key of blanks counts as no key.
    EXPECT_FALSE(UpdaterController::isConfigured(Config { "https://updates.example/feed.json", "  " }));
    EXPECT_FALSE(UpdaterController::isConfigured(Config { "", "a2V5" }));
    // The key is present here and in the next case, so the address alone is what gets refused.
    EXPECT_FALSE(UpdaterController::isConfigured(Config { "file:///tmp/feed.json", "a2V5" }));
    EXPECT_FALSE(UpdaterController::isConfigured(Config { "not a url", "a2V5" }));
    EXPECT_TRUE(UpdaterController::isConfigured(Config { "https://updates.example/feed.json", "a2V5" }));
}

TEST(UpdaterControllerTest, notConfiguredNeverStartsNorChecksAndCannotCheck)
{
    QStringList calls;
    UpdaterController controller(std::make_unique<RecordingUpdater>(calls), false, 10ms);
    // Six times the delay given to the controller, long enough for a scheduled check to show up in
    // the log.
    spin(60ms);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(controller.canCheckForUpdates());
    controller.checkForUpdates(); // the menu item is off; even a direct call does nothing
    EXPECT_TRUE(calls.isEmpty());
}

TEST(UpdaterControllerTest, configuredStartsWithAutomaticChecksAndOneBackgroundCheckAfterTheDelay)
{
    QStringList calls;
    UpdaterController controller(std::make_unique<RecordingUpdater>(calls), true, 30ms);
    // Compared with no event processing in between: both calls are made inside the constructor,
    // start first.
    EXPECT_EQ(calls, (QStringList { "start", "automatic on" }));
    EXPECT_TRUE(controller.canCheckForUpdates());
    spin(10ms);
    EXPECT_EQ(calls.count("background"), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return calls.contains("background"); }, 1000));
    // More than three times the 30 ms delay, so a repeating timer would have added a second
    // background check by now.
    spin(100ms);
    EXPECT_EQ(calls.count("background"), 1);
    controller.checkForUpdates();
    EXPECT_EQ(calls.last(), QStringLiteral("user"));
}

TEST(UpdaterControllerTest, aBridgeGetsTheActionAndEachValueOneTurnLater)
{
    QStringList calls;
    auto owned = std::make_unique<RecordingUpdater>(calls);
    // Ownership moves to the controller in the next statement; this pointer is good only until the
    // controller is reset.
    RecordingUpdater* updater = owned.get();
    // The ten-second delay keeps the background check out of this test, so the last call logged is
    // the one the action made.
    auto controller = std::make_unique<UpdaterController>(std::move(owned), true, 10s);
    QList<bool> bridged;
    std::function<void()> action;
    controller->bindBridge([&](bool value) { bridged.append(value); },
        [&](std::function<void()> installed) { action = std::move(installed); });
    EXPECT_TRUE(bridged.isEmpty()); // deferred
    QCoreApplication::processEvents();
    EXPECT_EQ(bridged, (QList<bool> { true }));

    updater->setBusy(true);
    // The controller answers with the new state at once, while the bridge still holds the old
    // value until events are processed.
    EXPECT_FALSE(controller->canCheckForUpdates());
    EXPECT_EQ(bridged, (QList<bool> { true }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bridged, (QList<bool> { true, false }));

    updater->setBusy(false);
    action();
    EXPECT_EQ(calls.last(), QStringLiteral("user"));
    // The installed function is still held by the test, so it outlives the controller and must
    // cope with that when called.
    controller.reset();
    action(); // the controller is gone: nothing
}

TEST(UpdaterControllerTest, theAboutWindowFollowsTheControllerThroughTheBridge)
{
    QStringList calls;
    auto owned = std::make_unique<RecordingUpdater>(calls);
    RecordingUpdater* updater = owned.get();
    UpdaterController unconfigured(std::move(owned), false);
    UpdateCheckBridge bridge;
    unconfigured.bindBridge([&](bool canCheck) { bridge.setCanCheck(canCheck); },
        [&](std::function<void()> action) { bridge.setAction(std::move(action)); });
    AboutDialog about(bridge);
    QCoreApplication::processEvents();
    EXPECT_FALSE(about.checkForUpdatesButton()->isEnabled());
    EXPECT_EQ(about.checkForUpdatesButton()->toolTip(), QStringLiteral("Update checks are unavailable in this build"));

    // Should the updater report that it can check, the button follows one turn later.
    updater->started = true;
    // The updater was not busy before either; the call is made for its signal, which now carries
    // true because started was set by hand.
    updater->setBusy(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(about.checkForUpdatesButton()->isEnabled());
    about.checkForUpdatesButton()->click();
    // No "start" in the log: the controller was built as not configured and never started the
    // updater.
    EXPECT_EQ(calls, (QStringList { "user" }));
}

// FeedUpdater over a fake fetch: documents by address, and a verifier that accepts one signature.
class FeedUpdaterTest : public ::testing::Test {
protected:
    // Builds the updater at version 1.2.0 with both outside dependencies replaced. The verifier
    // compares against the plain word while the tests serve it in base64, so the updater has to
    // decode the signature before verifying.
    FeedUpdaterTest()
    {
        updater = std::make_unique<FeedUpdater>(
            QUrl(QStringLiteral("https://updates.example/tavlon/feed.json")), QStringLiteral("1.2.0"),
            [](const QByteArray& data, const QByteArray& signature) {
                return signature == QByteArray("good") && data.contains("version");
            },
            [this](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
                fetched.append(url.toString());
                // The document is looked up when the fetch is answered, not when it is asked for.
                // An address that was never served yields an empty optional, which stands for a
                // failed download.
                pending.append([this, url, done] { done(documents.value(url.toString())); });
            });
        QObject::connect(updater.get(), &FeedUpdater::updateFound, [this](const UpdateRelease& release) {
            events.append(QStringLiteral("found %1 %2").arg(release.version, release.page.toString()));
        });
        QObject::connect(updater.get(), &FeedUpdater::upToDate, [this] { events.append(QStringLiteral("upToDate")); });
        QObject::connect(updater.get(), &FeedUpdater::checkFailed,
            [this](const QString& reason) { events.append(QStringLiteral("failed ") + reason); });
    }
    void serve(const QByteArray& feed, const QByteArray& signature)
    {
        documents.insert(QStringLiteral("https://updates.example/tavlon/feed.json"), feed);
        documents.insert(QStringLiteral("https://updates.example/tavlon/feed.json.sig"), signature);
    }
    // Answers the fetches one by one, as the network would.
    void answerAll()
    {
        // An entry leaves the queue before it runs, because its callback may make the updater ask
        // for another document and append to the same queue. The loop goes on until those are
        // answered too.
        while (!pending.isEmpty())
            pending.takeFirst()();
    }

    QMap<QString, std::optional<QByteArray>> documents;
    QStringList fetched;
    QList<std::function<void()>> pending;
    QStringList events;
    // Declared last so that it is destroyed first, while the containers its callbacks write to
    // still exist.
    std::unique_ptr<FeedUpdater> updater;
};

TEST_F(FeedUpdaterTest, aSignedNewerReleaseIsAnnouncedAndChecksWaitForEachOther)
{
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->checkForUpdates(); // not started: nothing
    EXPECT_TRUE(fetched.isEmpty());

    updater->start();
    // Newer than 1.2.0 only when compared as numbers: 10 is greater than 2, whereas as text
    // "1.10.0" sorts before "1.2.0".
    serve(R"({"version": "1.10.0", "url": "https://hollowmere.example/tavlon"})", QByteArray("good").toBase64());
    updater->checkForUpdatesInBackground();
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->checkForUpdates(); // one at a time
    answerAll();
    // One pair of addresses, feed and then signature, shows that neither the call before start nor
    // the one during the check fetched anything.
    EXPECT_EQ(fetched,
        (QStringList { "https://updates.example/tavlon/feed.json", "https://updates.example/tavlon/feed.json.sig" }));
    EXPECT_EQ(events, (QStringList { "found 1.10.0 https://hollowmere.example/tavlon" }));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(FeedUpdaterTest, unsignedUnreadableOrOlderFeedsAnnounceNothingAndOnlyUserChecksSaySo)
{
    updater->start();
    struct Case {
        QByteArray feed;
        QByteArray signature;
        QString userEvent; // what a user check reports; background checks report nothing
    };
    // Version 9.0 would be newer than 1.2.0, so the first three cases are stopped by something
    // else: a signature that decodes but does not match, one that is not base64, and a properly
    // signed feed whose page is not a web address. The last is signed and readable, but 1.2 equals
    // the running 1.2.0.
    const QList<Case> cases {
        { R"({"version": "9.0", "url": "https://x.example/"})", QByteArray("forged").toBase64(),
            "failed The update information is not signed by the maker of Tavlon." },
        { R"({"version": "9.0", "url": "https://x.example/"})", "not base64!",
            "failed The update information is not signed by the maker of Tavlon." },
        { R"({"version": "9.0", "url": "file:///usr/bin/evil"})", QByteArray("good").toBase64(),
            "failed The update information could not be read." },
        { R"({"version": "1.2", "url": "https://x.example/"})", QByteArray("good").toBase64(), "upToDate" },
    };
    for (const Case& c : cases) {
        serve(c.feed, c.signature);
        events.clear();
        updater->checkForUpdatesInBackground();
        // Finishes the background check before the user check begins; a check asked for while
        // another runs is dropped.
        answerAll();
        EXPECT_TRUE(events.isEmpty()) << c.feed.constData();
        updater->checkForUpdates();
        answerAll();
        EXPECT_EQ(events, (QStringList { c.userEvent })) << c.feed.constData();
    }
    // With nothing served, the fetch comes back empty, which is reported as a failed download and
    // not as a bad signature.
    documents.clear();
    events.clear();
    updater->checkForUpdates();
    answerAll();
    EXPECT_EQ(events, (QStringList { "failed The update information could not be downloaded." }));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

// The updater's own fetch against a feed served on this machine: only a feed whose signature
// verifies is read; a missing signature, an error page or a feed too large to be one is reported
// as a failure, never as up to date.
TEST(UpdaterControllerLocalFeed, TheRealFetchReadsOnlyASignedFeedOfAFeedsSize)
{
    testing::LocalHttpServer server;
    const QByteArray feed = R"({"version": "2.0", "url": "https://hollowmere.example/tavlon"})";
    // No fetch is passed, so the updater uses its own. The expected signature contains the whole
    // feed, so a body that arrived cut or altered would fail verification.
    FeedUpdater updater(server.url(QStringLiteral("/tavlon/feed.json")), QStringLiteral("1.0"),
        [](const QByteArray& data, const QByteArray& signature) { return signature == "signed:" + data; });
    QStringList events;
    QObject::connect(&updater, &FeedUpdater::updateFound,
        [&](const UpdateRelease& release) { events.append(QStringLiteral("found ") + release.version); });
    QObject::connect(&updater, &FeedUpdater::upToDate, [&] { events.append(QStringLiteral("upToDate")); });
    QObject::connect(&updater, &FeedUpdater::checkFailed,
        [&](const QString& reason) { events.append(QStringLiteral("failed ") + reason); });
    updater.start();

    struct Case {
        const char* name;
        testing::LocalHttpServer::Response feed;
        testing::LocalHttpServer::Response signature;
        QString event;
    };
    const QString downloadFailed = QStringLiteral("failed The update information could not be downloaded.");
    // 80 * 1024 is 81920 spaces. Blanks after a JSON document leave it valid, and the signature
    // for that case covers them, so size is the only reason left to refuse the feed.
    const QByteArray padding(80 * 1024, ' ');
    // The error page carries a valid, correctly signed feed, so the status 500 alone must make
    // that case fail.
    const Case cases[] = {
        { "signed", { 200, feed }, { 200, ("signed:" + feed).toBase64() }, QStringLiteral("found 2.0") },
        { "forged", { 200, feed }, { 200, QByteArray("signed:other").toBase64() },
            QStringLiteral("failed The update information is not signed by the maker of Tavlon.") },
        { "no signature", { 200, feed }, { 404, "not here" }, downloadFailed },
        { "an error page", { 500, feed }, { 200, ("signed:" + feed).toBase64() }, downloadFailed },
        { "too large to be a feed", { 200, feed + padding }, { 200, ("signed:" + feed + padding).toBase64() },
            downloadFailed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(QStringLiteral("/tavlon/feed.json"), c.feed);
        server.setResponse(QStringLiteral("/tavlon/feed.json.sig"), c.signature);
        events.clear();
        // A check started while the updater is busy does nothing, and the wait below would then
        // run for its full ten seconds.
        ASSERT_TRUE(updater.canCheckForUpdates());
        updater.checkForUpdates();
        ASSERT_TRUE(testing::waitUntil([&] { return !events.isEmpty(); }, 10'000));
        EXPECT_EQ(events, (QStringList { c.event }));
        // The result may be reported before the updater is free again, and the next case needs it
        // free.
        EXPECT_TRUE(testing::waitUntil([&] { return updater.canCheckForUpdates(); }));
    }
}

TEST(FeedUpdaterVersionsTest, numericComparison)
{
    // The tests look at the sign of the result, not its size. Parts compare as numbers from the
    // left, 10 against 9 here, and a missing part counts as zero, which makes 1.2 equal to 1.2.0
    // but less than 1.2.1.
    EXPECT_GT(FeedUpdater::compareVersions("1.10", "1.9"), 0);
    EXPECT_EQ(FeedUpdater::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_LT(FeedUpdater::compareVersions("1.2", "1.2.1"), 0);
    EXPECT_LT(FeedUpdater::compareVersions("0.9", "1"), 0);
}

} // namespace
} // namespace tavlon
