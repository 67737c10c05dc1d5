// The syntax language chosen in a comparison's language menu, in a real window with two
// comparisons: it colours that comparison only, and stays through a reload, a swap, a trip to
// another tab and a change of the installed languages, until Automatic is chosen again.

#include "AppWindowFixture.h"

#include "Comparison/ComparisonBottomBar.h"

namespace tavlon::testing {
namespace {

class LanguageChoiceInWindow : public AppWindowTest {
protected:
    static QString languageOf(const FileDiffViewModel& model)
    {
        return model.documentLanguage() ? model.documentLanguage()->identifier : QString();
    }
    static bool loaded(const FileDiffViewModel& model)
    {
        return waitUntil([&] { return model.state() == ComparisonState::ready() && !model.isLoading(); });
    }
    // Chooses the entry with this title from the comparison's language menu, as the user does.
    static void chooseLanguage(FileDiffView& view, const QString& title)
    {
        SyntaxLanguageMenu* menu = view.comparisonBottomBar()->languageMenu();
        menu->rebuild();
        for (QAction* entry : menu->languageMenu()->actions()) {
            if (entry->isCheckable() && entry->text() == title) {
                entry->trigger();
                return;
            }
        }
        FAIL() << "no entry " << title.toStdString();
    }
    static QString checkedEntry(FileDiffView& view)
    {
        SyntaxLanguageMenu* menu = view.comparisonBottomBar()->languageMenu();
        menu->rebuild();
        for (QAction* entry : menu->languageMenu()->actions()) {
            if (entry->isCheckable() && entry->isChecked())
                return entry->text();
        }
        return {};
    }
};

TEST_F(LanguageChoiceInWindow, AChosenLanguageStaysWithItsComparisonOnly)
{
    showWindow();
    FileDiffView* other = open(write(QStringLiteral("o/a.txt"), "x = 1\n"), write(QStringLiteral("o/b.txt"), "x = 2\n"));
    ASSERT_TRUE(other);
    const QUuid otherTab = *store->activeTabID();
    FileDiffView* view = open(write(QStringLiteral("c/a.txt"), "def f():\n    return 1\n"),
        write(QStringLiteral("c/b.txt"), "def f():\n    return 2\n"));
    ASSERT_TRUE(view);
    const QUuid tab = *store->activeTabID();
    FileDiffViewModel& model = view->model();
    const FileDiffViewModel& otherModel = other->model();
    ASSERT_EQ(languageOf(model), QString());
    EXPECT_EQ(checkedEntry(*view), QStringLiteral("Automatic"));

    chooseLanguage(*view, QStringLiteral("Python"));
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(languageOf(model), QStringLiteral("python"));
    EXPECT_EQ(checkedEntry(*view), QStringLiteral("Python"));
    EXPECT_EQ(languageOf(otherModel), QString());
    EXPECT_FALSE(otherModel.languageOverride());

    // Reloaded from the menu, swapped, and shown again after another tab.
    choose(MenuCommand::reloadFromDisk);
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(languageOf(model), QStringLiteral("python"));
    choose(MenuCommand::swapSides);
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(languageOf(model), QStringLiteral("python"));
    store->activateTab(otherTab);
    ASSERT_TRUE(loaded(otherModel));
    store->activateTab(tab);
    ASSERT_TRUE(waitUntil([&] { return shownView() && &shownView()->model() == &model; }));
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(languageOf(model), QStringLiteral("python"));

    // Another program rewrote the file and the comparison followed it.
    write(QStringLiteral("c/a.txt"), "def f():\n    return 3\n");
    model.reloadFromDisk();
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(languageOf(model), QStringLiteral("python"));

    // The installed languages changed: every comparison detects again, and the choice stays.
    registry.models().refreshLanguages();
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(languageOf(model), QStringLiteral("python"));
    EXPECT_EQ(languageOf(otherModel), QString());

    // Automatic again: the file's own (none) comes back.
    chooseLanguage(*shownView(), QStringLiteral("Automatic"));
    ASSERT_TRUE(loaded(model));
    EXPECT_FALSE(model.languageOverride());
    EXPECT_EQ(languageOf(model), QString());
}

} // namespace
} // namespace tavlon::testing
