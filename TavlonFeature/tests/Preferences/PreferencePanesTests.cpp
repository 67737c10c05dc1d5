/*
 * Drives the folder and notification panes, and the settings window around them, through their
 * child controls, then compares what the controls show with what the preferences hold. Nearly
 * every check follows one path: a PreferencesFixture supplies fresh folders and stores, a pane is
 * built over them, a click, a keystroke or a setter changes something, and the test reads the
 * other side. A pane works on the store it was given, so the store is declared first and goes
 * last. Controls are looked up by object name, which makes those names part of what the tests hold
 * fixed. The notification tests also steer the fixture's presenter, whose state and held answers
 * decide what the pane learns about the desktop.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include "Folder/IgnoreRuleSet.h"
#include "Preferences/SettingsWindow.h"
#include "Preferences/FolderSettingsView.h"
#include "Preferences/GeneralSettingsView.h"
#include "Preferences/NotificationSettingsView.h"
#include "Preferences/PreferencesTestSupport.h"
#include "Preferences/SettingsMetrics.h"

using namespace tavlon;
using tavlon::testing::PreferencesFixture;

namespace {

// The full stored key, because the tests read the raw QSettings as well as the typed getters.
constexpr const char* patternsKey = "dev.hollowmere.tavlon.folderIgnorePatterns";

// The steps build on each other, from a fresh store to a pane opened again, so the later
// expectations hold only after the clicks and keystrokes before them.
TEST(FolderSettingsPane, TogglesAndPatternsAreStoredAsTheyAreTyped)
{
    PreferencesFixture f;
    FolderSettingsView pane(f.settings);
    pane.show();
    auto* gitignore = pane.findChild<QCheckBox*>(QStringLiteral("tavlon.settings.folders.respectGitIgnore"));
    auto* nodeModules = pane.findChild<QCheckBox*>(QStringLiteral("tavlon.settings.folders.excludeNodeModules"));
    auto* patterns = pane.findChild<QPlainTextEdit*>(QStringLiteral("tavlon.settings.folders.patterns"));
    // findChild() gives null for a name or type that does not match, and the lines below
    // dereference all three pointers, so the test ends here in that case.
    ASSERT_TRUE(gitignore && nodeModules && patterns);
    // The editor shows its placeholder exactly while it has no text.
    const auto placeholderShows = [&] { return patterns->document()->isEmpty(); };
    EXPECT_EQ(pane.sizeHint(), SettingsMetrics::size()) << "the window opens at this size or larger";

    // A fresh store.
    EXPECT_TRUE(gitignore->isChecked());
    EXPECT_FALSE(nodeModules->isChecked());
    EXPECT_TRUE(placeholderShows());
    EXPECT_EQ(patterns->placeholderText(), QStringLiteral("build/\ndist/\n*.o\n!keep-this.o"));
    EXPECT_EQ(patterns->height(), 132);

    // click() acts as a user's click does, with all its signals; setChecked() would not emit
    // clicked().
    nodeModules->click();
    EXPECT_TRUE(f.settings.excludeNodeModules());
    gitignore->click();
    // The box was on in the fresh store, so false can only come from the click.
    EXPECT_FALSE(f.settings.respectGitIgnore());
    EXPECT_EQ(
        f.settings.defaults().value(QStringLiteral("dev.hollowmere.tavlon.folderRespectGitIgnore")).toBool(), false);

    // Each keystroke is stored while the editor keeps the focus.
    patterns->setFocus();
    // Key_B without Shift types a lower-case b, the text expected in the store below.
    QTest::keyClick(patterns, Qt::Key_B);
    EXPECT_FALSE(placeholderShows());
    EXPECT_EQ(f.settings.defaults().value(QString::fromLatin1(patternsKey)).toString(), QStringLiteral("b"));
    QTest::keyClick(patterns, Qt::Key_Backspace);
    EXPECT_TRUE(placeholderShows());
    // The key stays when the text is deleted. A null and an empty QString compare equal, so the
    // next line alone could not tell a stored empty text from a key that was never stored.
    EXPECT_TRUE(PreferencesFixture::stores(f.settings, patternsKey));
    EXPECT_EQ(f.settings.folderIgnorePatterns(), QString());

    // Spaces and blank lines count as text and are kept exactly.
    QTest::keyClicks(patterns, QStringLiteral("  "));
    // Each Return becomes one line feed: two spaces, two Returns and one space make a stored text
    // of five characters.
    QTest::keyClick(patterns, Qt::Key_Return);
    QTest::keyClick(patterns, Qt::Key_Return);
    QTest::keyClicks(patterns, QStringLiteral(" "));
    EXPECT_FALSE(placeholderShows());
    EXPECT_EQ(f.settings.defaults().value(QString::fromLatin1(patternsKey)).toString(), QStringLiteral("  \n\n "));

    // A change made elsewhere shows; the pane opened again shows what is stored.
    f.settings.setFolderIgnorePatterns(QStringLiteral("*.log\n"));
    // No events are processed between the setter and this check, so the editor has to take the new
    // text over during the setter's call.
    EXPECT_EQ(patterns->toPlainText(), QStringLiteral("*.log\n"));
    FolderSettingsView again(f.settings);
    EXPECT_FALSE(again.findChild<QCheckBox*>(QStringLiteral("tavlon.settings.folders.respectGitIgnore"))->isChecked());
    EXPECT_EQ(again.findChild<QPlainTextEdit*>(QStringLiteral("tavlon.settings.folders.patterns"))->toPlainText(),
        QStringLiteral("*.log\n"));
}

// Patterns put in the preferences by hand (or by another program) stay as they are until the user
// edits them; an edit stores the editor's text with every character the user typed.
TEST(FolderSettingsPane, PatternsKeepEveryCharacterAndAreWrittenOnlyByAnEdit)
{
    PreferencesFixture f;
    const QString key = QString::fromLatin1(patternsKey);
    // Holds what an editor does not give back as it was: a no-break space, which toPlainText()
    // turns into a plain space, and two kinds of line break, CR LF and U+2028, which come back as
    // line feeds. A pane that wrote its editor's text without an edit would therefore change the
    // stored text visibly.
    const QString handEdited = QStringLiteral("My\u00a0Docs/\r\n*.log\u2028tmp/");
    f.settings.defaults().setValue(key, handEdited);
    // Opened after the raw value is in place, so the store and the panes start from the hand-made
    // text.
    DiffSettings settings(f.settings.defaults(), std::nullopt);
    FolderSettingsView pane(settings);
    FolderSettingsView other(settings); // the pane of another opening of the window
    pane.show();
    auto* patterns = pane.findChild<QPlainTextEdit*>(QStringLiteral("tavlon.settings.folders.patterns"));
    const auto stored = [&] { return settings.defaults().value(key).toString(); };

    // Flipping the switches, here or elsewhere, leaves the patterns alone.
    pane.findChild<QCheckBox*>(QStringLiteral("tavlon.settings.folders.excludeNodeModules"))->click();
    settings.setRespectGitIgnore(false);
    EXPECT_EQ(stored(), handEdited);
    EXPECT_EQ(settings.folderIgnorePatterns(), handEdited);

    // An edit stores what the editor holds: one line feed per line break, the no-break space kept.
    patterns->setFocus();
    // Puts the cursor behind "tmp/", so the typed x gives "tmp/x" wherever the cursor stood
    // before.
    patterns->moveCursor(QTextCursor::End);
    QTest::keyClicks(patterns, QStringLiteral("x"));
    EXPECT_EQ(stored(), QStringLiteral("My\u00a0Docs/\n*.log\ntmp/x"));
    // Inserts at the cursor, which still stands behind the x just typed, as a paste would.
    patterns->insertPlainText(QStringLiteral("\nA\u00a0B/"));
    EXPECT_EQ(stored(), QStringLiteral("My\u00a0Docs/\n*.log\ntmp/x\nA\u00a0B/"));
    // Built from the raw store the pane has just written, so the checks cover the whole way from
    // the editor to the rules of a folder comparison.
    const IgnoreRuleSet applied = IgnoreRuleSet::fromDefaults(settings.defaults());
    EXPECT_TRUE(applied.isIgnored(QStringLiteral("A\u00a0B"), true));
    // The pattern's only slash is its last character, so by the .gitignore convention it matches a
    // folder at any depth, here below sub.
    EXPECT_TRUE(applied.isIgnored(QStringLiteral("sub/My\u00a0Docs"), true));
    // A plain space is another character than the pattern's no-break space, so this folder stays
    // in the comparison.
    EXPECT_FALSE(applied.isIgnored(QStringLiteral("A B"), true));

    // A text set elsewhere shows in both panes and is not written again in another form.
    settings.setFolderIgnorePatterns(handEdited);
    // The setter changes the text of both editors, and that change must not be taken for a user's
    // edit: CR LF and U+2028 are still in the store although the editors hold line feeds.
    EXPECT_EQ(stored(), handEdited);
    EXPECT_EQ(patterns->toPlainText(), QStringLiteral("My Docs/\n*.log\ntmp/"));
    EXPECT_EQ(other.findChild<QPlainTextEdit*>(QStringLiteral("tavlon.settings.folders.patterns"))->toPlainText(),
        patterns->toPlainText());
}

// The switch shows whether folder comparisons leave node_modules out, whatever the file holds.
TEST(FolderSettingsPane, TheNodeModulesSwitchShowsWhatFolderComparisonsApply)
{
    const QString key = QStringLiteral("dev.hollowmere.tavlon.folderIgnoreNodeModules");
    // Numbers count as true unless they are zero, some texts count as true, and a list counts as
    // false even with true inside it.
    const struct {
        QVariant stored;
        bool excluded;
    } rows[] = {
        { QVariant(), false },
        { true, true },
        { false, false },
        { QStringLiteral("YES"), true },
        { QStringLiteral("true"), true },
        { QStringLiteral("no"), false },
        { QStringLiteral("1"), true },
        { 1, true },
        { 0, false },
        { 2.5, true },
        { QVariantList { true }, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        // A new fixture for each row, so no row sees the value stored by the one before.
        PreferencesFixture f;
        // An invalid QVariant means that the key is absent, so nothing is written for that row.
        if (row.stored.isValid())
            f.settings.defaults().setValue(key, row.stored);
        DiffSettings settings(f.settings.defaults(), std::nullopt);
        FolderSettingsView pane(settings);
        const bool shown
            = pane.findChild<QCheckBox*>(QStringLiteral("tavlon.settings.folders.excludeNodeModules"))->isChecked();
        EXPECT_EQ(shown, row.excluded);
        // Asks the rules about a folder named node_modules and holds them to the same column as
        // the switch, so the two readers cannot drift apart unnoticed.
        EXPECT_EQ(IgnoreRuleSet::fromDefaults(settings.defaults()).isIgnored(QStringLiteral("node_modules"), true),
            row.excluded);
    }
}

TEST(NotificationsPane, TheMessageFollowsTheAuthorizationAndTheSwitch)
{
    using A = NotificationAuthorization;
    const QString notChecked = QStringLiteral("Tavlon hasn't checked the desktop's notification service yet.");
    const QString noService = QStringLiteral(
        "No notification service answers in this desktop session, so Tavlon's notifications can't be shown. Desktops "
        "such as GNOME, KDE Plasma and Xfce run one; under a plain window manager, start a notification daemon (for "
        "example dunst or mako), then reopen this pane.");
    // A denied state gives its message whatever the switch says, an undetermined one only while
    // the switch is on, and the other two states give none.
    const struct {
        A authorization;
        bool enabled;
        std::optional<QString> message;
    } rows[] = {
        { A::notDetermined, true, notChecked },
        { A::notDetermined, false, std::nullopt },
        { A::authorized, true, std::nullopt },
        { A::authorized, false, std::nullopt },
        { A::denied, true, noService },
        { A::denied, false, noService },
        { A::unavailable, true, std::nullopt },
        { A::unavailable, false, std::nullopt },
    };
    for (const auto& row : rows) {
        const std::string name = std::to_string(int(row.authorization)) + (row.enabled ? " on" : " off");
        // The function is checked by itself first; the pane below must then show the same result,
        // with nullopt meaning a hidden status group.
        EXPECT_EQ(authorizationMessage(row.authorization, row.enabled), row.message) << name;

        PreferencesFixture f;
        // State and switch are set before the pane exists, so it opens on them. afterRefresh stays
        // empty, so the refresh made on showing leaves the state alone.
        f.presenter.state = row.authorization;
        f.notifications.setEnabled(row.enabled);
        NotificationSettingsView pane(f.notifications);
        pane.show();
        auto* status = pane.findChild<QGroupBox*>(QStringLiteral("tavlon.notify.status"));
        ASSERT_TRUE(status);
        // isVisible() is true only while the parents are shown too, which is why the pane is shown
        // first.
        EXPECT_EQ(status->isVisible(), row.message.has_value()) << name;
        if (row.message)
            EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("tavlon.notify.message"))->text(), *row.message) << name;
        EXPECT_TRUE(pane.findChildren<QPushButton*>().isEmpty()) << name << ": no settings page to send the user to";
    }
}

TEST(NotificationsPane, SwitchesAreStoredAndTheKindsWaitForTheMainSwitch)
{
    PreferencesFixture f;
    // Turned off beforehand so that the two kinds differ: one checked and one unchecked box prove
    // that disabled boxes carry stored values.
    f.notifications.setNotifiesCommits(false);
    NotificationSettingsView pane(f.notifications);
    pane.show();
    EXPECT_EQ(pane.sizeHint().width(), SettingsMetrics::width) << "the window opens at this size or larger";
    EXPECT_GE(pane.sizeHint().height(), SettingsMetrics::height);
    auto* enabled = pane.findChild<QCheckBox*>(QStringLiteral("tavlon.notify.enabled"));
    auto* kinds = pane.findChild<QGroupBox*>(QStringLiteral("tavlon.notify.kinds"));
    auto* files = pane.findChild<QCheckBox*>(QStringLiteral("tavlon.notify.files"));
    auto* commits = pane.findChild<QCheckBox*>(QStringLiteral("tavlon.notify.commits"));
    auto* status = pane.findChild<QGroupBox*>(QStringLiteral("tavlon.notify.status"));
    ASSERT_TRUE(enabled && kinds && files && commits && status);

    // Off: the kinds are disabled but show what is stored.
    EXPECT_FALSE(enabled->isChecked());
    EXPECT_FALSE(files->isEnabled());
    EXPECT_TRUE(files->isChecked());
    EXPECT_FALSE(commits->isChecked());
    EXPECT_FALSE(status->isVisible());

    // On while nobody has checked: the message at once, and the settings ask once.
    enabled->click();
    EXPECT_TRUE(f.notifications.isEnabled());
    // In this fixture the notification switches have a QSettings of their own, apart from that of
    // f.settings.
    EXPECT_TRUE(f.notificationDefaults->value(QStringLiteral("dev.hollowmere.tavlon.notify.enabled")).toBool());
    EXPECT_TRUE(files->isEnabled());
    EXPECT_TRUE(status->isVisible());
    // The presenter answers false at once and leaves its state undetermined, so the message stays
    // up after the request.
    EXPECT_EQ(f.presenter.requests, 1);
    // Possible only now, since click() does nothing on a disabled box.
    commits->click();
    EXPECT_TRUE(f.notifications.notifiesCommits());

    // The footer shows Live in bold, without the asterisks of its source.
    auto* footer = pane.findChild<QLabel*>(QStringLiteral("tavlon.notify.footer"));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->textFormat(), Qt::RichText);
    EXPECT_TRUE(footer->text().contains(QStringLiteral("<strong>Live</strong>"))) << footer->text().toStdString();
    EXPECT_FALSE(footer->text().contains(QLatin1Char('*')));
}

TEST(NotificationsPane, EachShowAsksTheDesktopAgainAndTheAnswerUpdatesThePane)
{
    PreferencesFixture f;
    f.presenter.state = NotificationAuthorization::denied;
    f.presenter.afterRefresh = NotificationAuthorization::authorized;
    // Held answers let the test look at the pane between question and answer: denied shows the
    // status group first, authorized hides it afterwards.
    f.presenter.holdsRefreshes = true;
    NotificationSettingsView pane(f.notifications);
    // Building the pane asks nothing; the question comes with each show.
    EXPECT_EQ(f.presenter.refreshes, 0);
    pane.show();
    EXPECT_EQ(f.presenter.refreshes, 1);
    auto* status = pane.findChild<QGroupBox*>(QStringLiteral("tavlon.notify.status"));
    EXPECT_TRUE(status->isVisible());
    // Sets the new state and then runs the held callback, in which the pane has to update itself.
    f.presenter.answerRefreshes();
    EXPECT_FALSE(status->isVisible());
    pane.hide();
    pane.show();
    EXPECT_EQ(f.presenter.refreshes, 2);

    // An answer that comes after the pane is gone changes nothing.
    auto* closed = new NotificationSettingsView(f.notifications);
    closed->show();
    delete closed;
    // Two answers are due here, for the second show of the first pane and for the deleted one,
    // whose callback must not reach into the deleted object.
    f.presenter.answerRefreshes();
}

TEST(PreferencePanes, TheSettingsWindowShowsEachPaneUnderItsTab)
{
    PreferencesFixture f;
    // Declared before the window because the factory lambda refers to it.
    const PreferenceServices services = f.services();
    SettingsWindow window(f.navigator, [&](SettingsNavigator::Tab tab) { return makePreferencePane(tab, services); });
    window.show();
    QTabWidget* tabs = window.tabs();
    EXPECT_GE(tabs->width(), tabs->tabBar()->sizeHint().width()) << "every tab fits";
    // Finds a pane by its label, so the order of the tabs does not matter. An unknown label gives
    // null, which fails the checks below.
    const auto paneOf = [&](const QString& label) -> QWidget* {
        for (int index = 0; index < tabs->count(); ++index)
            if (tabs->tabText(index) == label)
                return tabs->widget(index);
        return nullptr;
    };
    // qobject_cast gives null for another class as well as for null, so each line checks that the
    // tab exists and that the factory built the right pane for it.
    EXPECT_TRUE(qobject_cast<GeneralSettingsView*>(paneOf(QStringLiteral("General"))));
    EXPECT_TRUE(qobject_cast<NotificationSettingsView*>(paneOf(QStringLiteral("Notifications"))));
    EXPECT_TRUE(qobject_cast<FolderSettingsView*>(paneOf(QStringLiteral("Folders"))));

    // The navigator brings a pane forward; the pane is whole on screen.
    f.navigator.setSelection(SettingsNavigator::Tab::folders);
    EXPECT_EQ(tabs->currentWidget(), paneOf(QStringLiteral("Folders")));
    EXPECT_TRUE(paneOf(QStringLiteral("Folders"))->isVisible());
    EXPECT_GE(tabs->currentWidget()->width(), SettingsMetrics::width);
    f.navigator.setSelection(SettingsNavigator::Tab::notifications);
    // Had the pane asked when it was built, or while another tab was in front, the count would be
    // higher.
    EXPECT_EQ(f.presenter.refreshes, 1) << "the pane asks when it comes on screen";
}

} // namespace
