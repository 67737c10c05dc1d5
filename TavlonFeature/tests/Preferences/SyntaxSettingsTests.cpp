/*
 * Drives the syntax settings pane through its own buttons and reads back the rows, tooltips and
 * alerts it shows. A PreferencesFixture supplies what the pane works with: its panels hand out
 * file choices queued beforehand, its alerts record what was opened, and its folder holds the
 * theme and language files the tests write. SyntaxPane shows the view as it is built, so files
 * meant for the first listing are written before it. Its two helpers let pending events run before
 * they gather the visible widgets, and tests count removal buttons to learn how many rows a list
 * has.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "../Support/ShownToolTip.h"
#include "Preferences/PreferencesTestSupport.h"
#include "Preferences/SettingsMetrics.h"
#include "Preferences/SyntaxSettingsView.h"
#include "Syntax/GalleryLoader.h"

using namespace tavlon;
using tavlon::testing::PreferencesFixture;

namespace {

struct SyntaxPane {
    // Declared before the view because members are built in declaration order and the view's
    // constructor is given this loader. The loopback address keeps requests made through it on
    // this machine.
    GalleryLoader loader { QUrl(QStringLiteral("http://127.0.0.1:9/")) };
    explicit SyntaxPane(PreferencesFixture& f)
        : view({ f.themes, f.languages, f.panels, f.alerts, f.workspace, loader })
    {
        // The helpers filter on isVisible(), which is false for children of a window that isn't
        // shown, so without this they would return empty lists.
        view.show();
    }
    // Rows added to a shown pane appear one event-loop turn later, as Qt shows new children.
    QStringList texts() const
    {
        QCoreApplication::processEvents();
        QStringList all;
        // findChildren also returns hidden labels. The filter is what lets a test tell a folded
        // section from an open one.
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->isVisible())
                all.append(label->text());
        return all;
    }
    // The kind completes the object name: "Theme" looks for "tavlon.settings.syntax.removeTheme".
    // The size of the result is the number of removable rows on show.
    QList<QToolButton*> minusButtons(const char* kind) const
    {
        QCoreApplication::processEvents();
        QList<QToolButton*> visible;
        for (QToolButton* button : view.findChildren<QToolButton*>(
                 QStringLiteral("tavlon.settings.syntax.remove") + QString::fromLatin1(kind)))
            if (button->isVisible())
                visible.append(button);
        return visible;
    }
    SyntaxSettingsView view;
};

TEST(SyntaxSettingsPane, EmptyListsAndWhatComesWithTavlon)
{
    PreferencesFixture f;
    SyntaxPane pane(f);
    EXPECT_EQ(pane.view.sizeHint(), SettingsMetrics::size()) << "the window opens at this size or larger";
    EXPECT_TRUE(pane.texts().contains(QStringLiteral("No themes of your own yet.")));
    EXPECT_TRUE(pane.texts().contains(QStringLiteral("No languages of your own yet.")));
    auto* languages = pane.view.findChild<QToolButton*>(QStringLiteral("tavlon.settings.syntax.includedLanguages"));
    // The number in the title counts the bundled languages, so bundling one more, or one fewer,
    // changes this text; the themes' title below works the same way.
    EXPECT_EQ(languages->text(), QStringLiteral("Included with Tavlon (47)"));
    auto* themes = pane.view.findChild<QToolButton*>(QStringLiteral("tavlon.settings.syntax.includedThemes"));
    EXPECT_EQ(themes->text(), QStringLiteral("Included with Tavlon (3)"));
    EXPECT_FALSE(pane.texts().contains(QStringLiteral(".bash .fish .ksh .sh"))) << "folded until opened";
    languages->click();
    EXPECT_TRUE(pane.texts().contains(QStringLiteral(".bash .fish .ksh .sh"))) << "the first four of five";
    themes->click();
    EXPECT_TRUE(pane.texts().contains(QStringLiteral("Night Owl")));
}

TEST(SyntaxSettingsPane, AddingChecksTheExtensionAndAFailureIsAnAlert)
{
    PreferencesFixture f;
    SyntaxPane pane(f);
    auto* add = pane.view.findChild<QPushButton*>(QStringLiteral("tavlon.settings.syntax.addTheme"));

    // The extension check ignores case.
    f.panels.openAnswers.append({ f.folder.write(
        QStringLiteral("picked/Harbor.JSON"), tavlon::testing::themeFile("Harbor Mine", "dark", "#000")) });
    add->click();
    // The text file holds a valid theme, so its extension is the one reason left for ignoring it.
    f.panels.openAnswers.append(
        { f.folder.write(QStringLiteral("picked/notes.txt"), tavlon::testing::themeFile("Notes", "dark", "#000")) });
    add->click();
    ASSERT_EQ(f.panels.openPanels.size(), 2);
    EXPECT_EQ(f.panels.openPanels[0].message, QStringLiteral("Add a Theme"));
    EXPECT_EQ(f.panels.openPanels[0].prompt, QStringLiteral("Add"));
    EXPECT_EQ(pane.minusButtons("Theme").size(), 1) << "the text file was ignored";
    // The subtitle joins the theme's appearance, from "dark" in the file, with the file name in
    // the case it was picked in.
    EXPECT_TRUE(pane.texts().contains(QStringLiteral("Dark · Harbor.JSON")));
    // A file with the wrong extension is skipped without a word, unlike the unreadable .json
    // below.
    EXPECT_TRUE(f.alerts.opened.isEmpty());

    // An unreadable theme: its alert, the list unchanged; every alert has its own id.
    f.panels.openAnswers.append({ f.folder.write(QStringLiteral("picked/Broken.json"), "{ nope") });
    add->click();
    ASSERT_EQ(f.alerts.opened.size(), 1);
    EXPECT_EQ(f.alerts.opened[0].messageText, QStringLiteral("“Broken.json” isn't a theme Tavlon can read."));
    EXPECT_EQ(f.alerts.opened[0].informativeText,
        QStringLiteral("Tavlon reads VS Code / shiki theme JSON and TextMate .tmTheme files."));
    EXPECT_EQ(f.alerts.opened[0].buttons, QStringList { QStringLiteral("OK") });
    // Kept before the alert is answered, because answering clears failure().
    const QUuid first = pane.view.failure()->id;
    f.alerts.answerOpenDialog(QStringLiteral("OK"));
    EXPECT_FALSE(pane.view.failure());
    EXPECT_EQ(pane.minusButtons("Theme").size(), 1);
    f.panels.openAnswers.append({ f.folder.filePath(QStringLiteral("picked/Broken.json")) });
    add->click();
    // The same file has failed twice, so the id is what marks this as a new failure.
    ASSERT_TRUE(pane.view.failure());
    EXPECT_NE(pane.view.failure()->id, first);

    // A language: its summary as the subtitle.
    f.panels.openAnswers.append({ f.folder.write(
        QStringLiteral("picked/shellish.json"), R"({"id": "shellish", "extensions": ["bash", "sh", "zsh"]})") });
    pane.view.findChild<QPushButton*>(QStringLiteral("tavlon.settings.syntax.addLanguage"))->click();
    EXPECT_EQ(f.panels.openPanels.last().message, QStringLiteral("Add a Language"));
    EXPECT_EQ(pane.minusButtons("Language").size(), 1);
    // "bash", "sh" and "zsh" gain a dot and are joined with commas, while the bundled rows above
    // are joined with spaces.
    EXPECT_TRUE(pane.texts().contains(QStringLiteral(".bash, .sh, .zsh"))) << pane.texts().join('|').toStdString();
}

TEST(SyntaxSettingsPane, MinusMovesTheFileToTheTrashAtOnce)
{
    PreferencesFixture f;
    // Both files are written before the pane is built, so its first listing already has them.
    const QString theme
        = f.folder.write(QStringLiteral("Themes/Harbor.json"), tavlon::testing::themeFile("Mine", "dark", "#000"));
    const QString language
        = f.folder.write(QStringLiteral("Languages/shellish.json"), R"({"id": "shellish", "extensions": ["shx"]})");
    SyntaxPane pane(f);
    ASSERT_EQ(pane.minusButtons("Theme").size(), 1);
    ASSERT_EQ(pane.minusButtons("Language").size(), 1);
    // The tooltip takes the name inside the theme, "Mine", not the file's name, "Harbor".
    EXPECT_EQ(shownToolTip(pane.minusButtons("Theme").first()->toolTip()), QStringLiteral("Move “Mine” to the Trash"));

    pane.minusButtons("Theme").first()->click();
    EXPECT_FALSE(QFileInfo::exists(theme));
    EXPECT_TRUE(pane.minusButtons("Theme").isEmpty());
    pane.minusButtons("Language").first()->click();
    EXPECT_FALSE(QFileInfo::exists(language));
    EXPECT_TRUE(pane.minusButtons("Language").isEmpty());
    // Runs deletions queued with deleteLater, so the last checks see the pane after such widgets
    // are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.alerts.opened.isEmpty());
    EXPECT_TRUE(pane.texts().contains(QStringLiteral("No themes of your own yet.")));
}

// A theme's name comes from the user's file: one that reads as markup shows as written in its row
// and in the tooltip of the button that moves it to the Trash.
TEST(SyntaxSettingsPane, ThemeNamesThatLookLikeMarkupShowAsWritten)
{
    // A theme's own name is kept when it has a capital or a space (else the file's name is shown).
    const QStringList names { QStringLiteral("<b>X"), QStringLiteral("<img src='Y'>"), QStringLiteral("a & b"),
        QStringLiteral("&& X"), QStringLiteral("<Leading") };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        PreferencesFixture f;
        // The file is called Harbor.json for each name, so a match below can't come from the
        // file's name.
        f.folder.write(
            QStringLiteral("Themes/Harbor.json"), tavlon::testing::themeFile(name.toUtf8().constData(), "dark", "#000"));
        SyntaxPane pane(f);
        ASSERT_EQ(pane.minusButtons("Theme").size(), 1);
        // For "<b>X" the text on show has to be Move “<b>X” to the Trash, with the tag spelled
        // out.
        EXPECT_EQ(shownToolTip(pane.minusButtons("Theme").first()->toolTip()),
            QStringLiteral("Move “%1” to the Trash").arg(name));
        EXPECT_TRUE(pane.texts().contains(name));
    }
}

} // namespace
