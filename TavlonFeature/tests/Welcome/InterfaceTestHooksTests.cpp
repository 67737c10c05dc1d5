// The interface-test hooks over a store of the test's own, with the temporary folder moved into
// a folder of the test.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>

#include <sys/stat.h>

#include "Support/Appearance.h"
#include "TestSupport.h"
#include "Welcome/InterfaceTestHooks.h"
#include "Welcome/OnboardingModel.h"
#include "Windows/WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Gives each test its own store and hooks, with the variables the hooks read cleared. Members are
// destroyed in reverse order, so the store goes before the windows fixture that made it, and the
// temporary folder goes last.
class InterfaceTestHooksTest : public ::testing::Test {
protected:
    QStringList openedNames() const
    {
        QStringList names;
        for (const ComparisonSession& session : store->sessions())
            names.append(session.title());
        return names;
    }
    // A file that cannot be opened reads as empty, so a missing fixture shows up as a wrong size
    // or text in the expectations.
    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    InterfaceTestHooksTest()
    {
        // Set before any hook runs, so that the fixture files land in this test's folder.
        environment.set("TMPDIR", QFile::encodeName(temporary.path()));
        // Variables left over from the shell that started the tests would otherwise open extra
        // sessions or change the palette.
        for (const char* name : { InterfaceTestHooks::fixtureVariable, InterfaceTestHooks::tabsVariable,
                 InterfaceTestHooks::mergeVariable, "TAVLON_FORCE_APPEARANCE", OnboardingModel::skipVariable })
            environment.unset(name);
    }

    TempFolder temporary;
    ScopedEnvironment environment;
    WindowsFixture windows;
    std::unique_ptr<SessionStore> store = windows.makeStore();
    InterfaceTestHooks hooks;
};

TEST_F(InterfaceTestHooksTest, OnlyExactlyLightOrDarkForceTheApplicationsScheme)
{
    // The palette belongs to the whole application, so it is kept here and put back before each
    // case; a case that forces nothing is then compared with an untouched palette.
    const QPalette before = QApplication::palette();
    struct Case {
        const char* value;
        std::optional<Appearance> forced;
    };
    // The match is exact: a capital letter or a trailing space is enough for the value to be
    // ignored.
    const Case cases[] = { { "Dark", std::nullopt }, { "sepia", std::nullopt }, { "dark ", std::nullopt },
        { "dark", Appearance::dark }, { "light", Appearance::light } };
    for (const Case& c : cases) {
        QApplication::setPalette(before);
        environment.set("TAVLON_FORCE_APPEARANCE", c.value);
        InterfaceTestHooks::applyForcedAppearance();
        EXPECT_EQ(forcedAppearance(), c.forced) << c.value;
        if (!c.forced) {
            EXPECT_EQ(QApplication::palette(), before) << c.value;
            continue;
        }
        // The palette itself is of that scheme, not only the answer of appearanceFor.
        const QPalette now = QApplication::palette();
        // A scheme is dark when the window is less light than the text on it. This holds for any
        // pair of colours the palette may use.
        const bool dark = now.color(QPalette::Window).lightness() < now.color(QPalette::WindowText).lightness();
        EXPECT_EQ(dark, *c.forced == Appearance::dark) << c.value;
    }
    // Undone at the end because later tests run in the same process and would otherwise inherit
    // the last case, the light palette.
    environment.unset("TAVLON_FORCE_APPEARANCE");
    QApplication::setPalette(before);
}

TEST_F(InterfaceTestHooksTest, TheFixturePairIsWrittenByteForByteAndOpenedOnce)
{
    environment.set(InterfaceTestHooks::fixtureVariable, "swift");
    hooks.openUITestFixture(*store);
    ASSERT_EQ(store->sessions().size(), 1);
    const auto [left, right] = store->sessions().first().request.sideURLs();
    EXPECT_TRUE(left.endsWith(QLatin1String("/TavlonUITestFixtures/original-Greeter.swift"))) << left.toStdString();
    EXPECT_TRUE(right.endsWith(QLatin1String("/TavlonUITestFixtures/modified-Greeter.swift")));
    EXPECT_TRUE(left.startsWith(temporary.path()));
    // The sizes pin the exact content: a changed line ending or a line feed added at the end would
    // alter them.
    EXPECT_EQ(read(left).size(), 281);
    EXPECT_EQ(read(right).size(), 376);
    EXPECT_EQ(read(left).count('\n'), 14) << "15 lines and no line feed after the last";
    EXPECT_EQ(read(right).count('\n'), 15);
    struct stat folder { };
    // lstat does not follow a symbolic link, so the mode is that of the folder entry itself.
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(left).absolutePath()).constData(), &folder), 0);
    // The mask drops the file type bits. What is left must be access for the owner alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // A later window opens no copy.
    hooks.openUITestFixture(*store);
    EXPECT_EQ(store->sessions().size(), 1);
}

TEST_F(InterfaceTestHooksTest, AnEmptyFixtureValueOpensTheMarkdownPair)
{
    // Set but empty is different from unset: the variable's presence asks for a fixture, and its
    // value only chooses which.
    environment.set(InterfaceTestHooks::fixtureVariable, "");
    hooks.openUITestFixture(*store);
    EXPECT_EQ(openedNames(), QStringList { "original-changelog.md \u2194 modified-changelog.md" });
    const auto [left, right] = store->sessions().first().request.sideURLs();
    EXPECT_EQ(read(left).count('\n'), 10);
    EXPECT_EQ(read(right).count('\n'), 14);
    EXPECT_TRUE(read(right).endsWith("Run `make release` to publish the build."));
}

TEST_F(InterfaceTestHooksTest, TabsOpenOnlyForAPositiveDecimalCount)
{
    // Besides zero, signs, spaces and trailing letters, the list has a count that is too high,
    // 101, and two numbers that do not fit in 32 and 64 bits. An overflow must not wrap round to a
    // small count that would then be accepted.
    for (const char* unusable : { "0", "-1", "2x", "", "+", " 2", "101", "99999999999", "99999999999999999999" }) {
        environment.set(InterfaceTestHooks::tabsVariable, unusable);
        hooks.openUITestFixtureTabs(*store);
        EXPECT_TRUE(store->sessions().isEmpty()) << unusable;
    }
    // Each of those left the hook looking again.
    environment.set(InterfaceTestHooks::tabsVariable, "+2");
    hooks.openUITestFixtureTabs(*store);
    EXPECT_EQ(openedNames(),
        QStringList(
            { "sample-0-before.txt \u2194 sample-0-after.txt", "sample-1-before.txt \u2194 sample-1-after.txt" }));
    // Tabs are numbered from 0, so the last of two is number 1, and that number is also in its
    // text. This shows that every tab has its own files.
    const auto [before, after] = store->sessions().last().request.sideURLs();
    EXPECT_EQ(read(before), "one\ntwo 1\nthree\n");
    EXPECT_EQ(read(after), "one\ntwo 1 changed\nthree\n");
    // The variable still asks for two tabs, but the hooks object has opened them already and adds
    // none.
    hooks.openUITestFixtureTabs(*store);
    EXPECT_EQ(store->sessions().size(), 2);
}

TEST_F(InterfaceTestHooksTest, TheMergeOpensCounterWithTheLocalTextAsItsResult)
{
    environment.set(InterfaceTestHooks::mergeVariable, "");
    hooks.openUITestMerge(*store);
    ASSERT_EQ(store->sessions().size(), 1);
    const ComparisonRequest merge = store->sessions().first().request; // sessions() is a copy
    // The pointer leads into merge, so it is valid only while that variable lives. Null would mean
    // that the session is not a merge.
    const auto* request = merge.as<ComparisonRequest::Merge>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(read(request->base).size(), 158);
    EXPECT_EQ(read(request->local).size(), 200);
    EXPECT_EQ(read(request->remote).size(), 159);
    EXPECT_TRUE(request->output.endsWith(QLatin1String("/TavlonUITestMerge/Counter-merged.swift")));
    // The output file exists from the start and holds the local side, so the merge has a result to
    // show before anything is resolved.
    EXPECT_EQ(read(request->output), read(request->local));
    EXPECT_FALSE(request->jobID.isNull());
    hooks.openUITestMerge(*store);
    EXPECT_EQ(store->sessions().size(), 1);
}

TEST_F(InterfaceTestHooksTest, EveryWindowRunsTheOpenersInOrderThenTheOnboardingCheck)
{
    // One pair, one tab and one merge make the three sessions that the listener below counts.
    environment.set(InterfaceTestHooks::fixtureVariable, "swift");
    environment.set(InterfaceTestHooks::tabsVariable, "1");
    environment.set(InterfaceTestHooks::mergeVariable, "1");
    // A new settings file has no record of a seen welcome, so the onboarding check at the end has
    // a reason to present.
    std::unique_ptr<QSettings> defaults = UserDefaults::open(temporary.filePath(QStringLiteral("defaults.json")));
    OnboardingModel onboarding(*defaults);
    bool openedBeforeOnboarding = false;
    // The signal arrives while the onboarding hook runs, so the count taken here tells whether the
    // openers had finished by then. Checking after the loop could not show the order.
    QObject::connect(&onboarding, &OnboardingModel::presentedChanged,
        [&] { openedBeforeOnboarding = store->sessions().size() == 3; });

    // Plays the part of a window that appears: it calls the hooks in the order they were returned,
    // each with the same store.
    for (const auto& hook : hooks.appearHooks(onboarding))
        hook(*store);

    EXPECT_EQ(openedNames(),
        QStringList({ "original-Greeter.swift \u2194 modified-Greeter.swift",
            "sample-0-before.txt \u2194 sample-0-after.txt", "Counter-merged.swift" }));
    EXPECT_TRUE(onboarding.isPresented());
    EXPECT_TRUE(openedBeforeOnboarding);
}

} // namespace
