#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace tavlon {

class OnboardingModel;
class SessionStore;

// Puts the application into a known state for automated interface tests, from environment
// variables read as each main window appears, without any clicking:
//   TAVLON_FORCE_APPEARANCE   "light" or "dark" (exactly): the whole application in that scheme
//   UITEST_OPEN_FIXTURE       "swift": a Swift pair; anything else, even nothing: a Markdown pair
//   UITEST_OPEN_FIXTURE_TABS  a count N, 0 < N <= maximumFixtureTabs: N small text pairs, one tab each
//   UITEST_OPEN_MERGE         anything, even nothing: a three-way merge with one conflict
// The openers write their files into folders of their own in our private temporary folder and
// open them through the window's store, each at most once per process (an unusable value leaves
// the opener to look again at the next window). Without the variables nothing happens. Failures
// are silent. Main thread.
class InterfaceTestHooks {
public:
    static constexpr const char* fixtureVariable = "UITEST_OPEN_FIXTURE";
    static constexpr const char* tabsVariable = "UITEST_OPEN_FIXTURE_TABS";
    static constexpr const char* mergeVariable = "UITEST_OPEN_MERGE";
    // More tabs than a test needs would write and open fixtures for as long as the count lasts.
    static constexpr qint64 maximumFixtureTabs = 100;

    // The application's hooks, with its once-per-process memory.
    static InterfaceTestHooks& shared();

    static void applyForcedAppearance();
    void openUITestFixture(SessionStore& store);
    void openUITestFixtureTabs(SessionStore& store);
    void openUITestMerge(SessionStore& store);

    // The four hooks in that order, then the onboarding check: what every main window runs as
    // it appears.
    QList<std::function<void(SessionStore&)>> appearHooks(OnboardingModel& onboarding);

    // The fixture texts, by file name ("original-Greeter.swift", "Counter-local.swift", …).
    static QByteArray fixtureText(const QString& fileName);
    // The folder of our private temporary folder that a hook writes into; empty when it cannot
    // be made.
    static QString fixtureFolder(const QString& name);

private:
    bool fixtureDone_ = false;
    bool tabsDone_ = false;
    bool mergeDone_ = false;
};

} // namespace tavlon
