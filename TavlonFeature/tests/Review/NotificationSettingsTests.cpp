/*
 * Checks how the notification switches are read from and written to a settings store, and when
 * switching notifications on asks the presenter for permission. Each test builds a Fixture, puts a
 * NotificationSettings over its store and fake presenter, and then looks at the store, the change
 * signal or the fake's counters. The fake answers before its methods return, so results are
 * checked without waiting.
 */
#include <gtest/gtest.h>

#include <QtCore/QSettings>

#include "Review/NotificationSettings.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"

using namespace tavlon;

namespace {

// A presenter whose state the test sets; its asynchronous answers come at once, as the
// interface allows.
class FakePresenter : public NotificationPresenting {
public:
    NotificationAuthorization authorization() const override { return state; }
    void refreshAuthorization(std::function<void()> done) override
    {
        ++refreshes;
        // The state changes before done runs, so the callback already sees the new value. Left
        // empty, afterRefresh keeps the state as it was.
        if (afterRefresh)
            state = *afterRefresh;
        if (done)
            done();
    }
    void requestAuthorization(std::function<void(bool)> done) override
    {
        ++requests;
        state = NotificationAuthorization::authorized;
        if (done)
            done(true);
    }
    void post(const ReviewNotification&) override {}

    NotificationAuthorization state = NotificationAuthorization::notDetermined;
    std::optional<NotificationAuthorization> afterRefresh;
    int refreshes = 0;
    int requests = 0;
};

struct Fixture {
    tavlon::testing::TempFolder folder;
    // Declared after folder, so the store opens in an existing folder and is closed before that
    // folder goes away.
    std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath("prefs.json"));
    FakePresenter presenter;
};

} // namespace

TEST(NotificationSettings, ReadsItsSwitchesWithTheirDefaults)
{
    {
        Fixture f;
        NotificationSettings settings(*f.defaults, f.presenter);
        // With an empty store the main switch is off while the three kinds are on.
        EXPECT_FALSE(settings.isEnabled());
        EXPECT_TRUE(settings.notifiesFileChanges());
        EXPECT_TRUE(settings.notifiesCommits());
        EXPECT_TRUE(settings.notifiesOperations());
    }
    Fixture f;
    f.defaults->setValue(NotificationSettings::filesKey, "no"); // not a Boolean: on
    f.defaults->setValue(NotificationSettings::commitsKey, false);
    f.defaults->setValue(NotificationSettings::enabledKey, 1); // read loosely: on
    NotificationSettings settings(*f.defaults, f.presenter);
    EXPECT_TRUE(settings.isEnabled());
    EXPECT_TRUE(settings.notifiesFileChanges());
    EXPECT_FALSE(settings.notifiesCommits());
    // The main switch is on here, so the answer follows each kind's own switch: commits was stored
    // as false, files fell back to on.
    EXPECT_FALSE(settings.shouldNotify(RepositoryChangeKind::commit));
    EXPECT_TRUE(settings.shouldNotify(RepositoryChangeKind::files));
}

TEST(NotificationSettings, WritesSwitchesAsBooleans)
{
    Fixture f;
    NotificationSettings settings(*f.defaults, f.presenter);
    int announced = 0;
    QObject::connect(&settings, &NotificationSettings::changed, [&](NotificationSettings::Field field) {
        if (field == NotificationSettings::Field::notifiesCommits)
            ++announced;
    });
    settings.setNotifiesCommits(true); // the same value: written, not announced
    EXPECT_EQ(f.defaults->value(NotificationSettings::commitsKey), QVariant(true));
    EXPECT_EQ(announced, 0);
    settings.setNotifiesCommits(false);
    EXPECT_EQ(f.defaults->value(NotificationSettings::commitsKey), QVariant(false));
    EXPECT_EQ(announced, 1);

    // Unlike setNotifiesCommits(), which stores even an unchanged value, this leaves the key
    // absent.
    settings.setEnabled(false); // unchanged: nothing written
    EXPECT_FALSE(f.defaults->contains(NotificationSettings::enabledKey));
}

TEST(NotificationSettings, SwitchingOnAsksOnlyWhileNotDetermined)
{
    {
        Fixture f;
        NotificationSettings settings(*f.defaults, f.presenter);
        settings.setEnabled(true);
        EXPECT_EQ(f.defaults->value(NotificationSettings::enabledKey), QVariant(true));
        EXPECT_EQ(f.presenter.refreshes, 1);
        // The refresh leaves the state at notDetermined, so one request follows, and the fake
        // grants it. The second setEnabled(true) then adds no request.
        EXPECT_EQ(f.presenter.requests, 1);
        EXPECT_EQ(settings.authorization(), NotificationAuthorization::authorized);
        settings.setEnabled(true);
        EXPECT_EQ(f.presenter.requests, 1);
    }
    Fixture f;
    // The refresh itself finds the denial, so the state is settled before a request would be made.
    f.presenter.afterRefresh = NotificationAuthorization::denied;
    NotificationSettings settings(*f.defaults, f.presenter);
    bool announced = false;
    QObject::connect(&settings, &NotificationSettings::changed, [&](NotificationSettings::Field field) {
        // The signal reports other fields too, so the flag is kept once set.
        announced = announced || field == NotificationSettings::Field::authorization;
    });
    settings.setEnabled(true);
    EXPECT_EQ(f.presenter.refreshes, 1);
    EXPECT_EQ(f.presenter.requests, 0);
    EXPECT_TRUE(announced);
}
