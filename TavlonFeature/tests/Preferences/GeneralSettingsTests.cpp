/*
 * Checks the General settings pane and two of its pop-ups, the font and theme pickers, against
 * real settings and theme stores. Highlighting an entry in an open picker sets a preview; choosing
 * it writes the setting, and closing or destroying the font picker brings the old value back. The
 * tests therefore compare what is in effect with what is stored. Closing a list may take effect on
 * a later turn of the event loop, so they wait for the preview or menu to end before reading
 * results. The pane tests drive controls by key or click and read the settings straight
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "Preferences/FontFamilyPicker.h"
#include "Preferences/GeneralSettingsView.h"
#include "Preferences/LiveThemePicker.h"
#include "Preferences/PreferencesTestSupport.h"
#include "Preferences/SettingsMetrics.h"

using namespace tavlon;
using tavlon::testing::PreferencesFixture;
using tavlon::testing::waitUntil;

namespace {

constexpr const char* fontKey = "dev.hollowmere.tavlon.diff.fontFamily";

// Reads past the settings object to the stored value, because fontFamily() also reports a family
// that is merely being previewed.
QString storedFont(const DiffSettings& settings)
{
    return settings.defaults().value(QString::fromLatin1(fontKey)).toString();
}

// Moves the open list's highlight to the item, as the pointer or the arrow keys do.
void highlight(QComboBox& box, int index)
{
    // Moves the view's current index and not the box's own, which would already count as a choice.
    // The list must be open for this to act as a highlight.
    box.view()->setCurrentIndex(box.model()->index(index, 0));
}

// Chooses the highlighted item of the open list with Return.
void chooseHighlighted(QComboBox& box)
{
    // The key goes to the list view, not the box, so the list must be open with the wanted item
    // highlighted.
    QTest::keyClick(box.view(), Qt::Key_Return);
}

TEST(FontFamilyPicker, HighlightingPreviewsClosingRestoresAndChoosingStores)
{
    PreferencesFixture f;
    f.settings.setFontFamily(QStringLiteral("Noto Mono"));
    // Held by pointer so that the last part of the test can destroy the picker while its list is
    // still open.
    auto picker = std::make_unique<FontFamilyPicker>(f.settings);
    picker->show();
    EXPECT_LE(picker->width(), FontFamilyPicker::maximumWidth);
    EXPECT_TRUE(picker->itemText(0).startsWith(QStringLiteral("System (")));
    EXPECT_NE(picker->itemText(0), QStringLiteral("System (monospace)")) << "the family the alias resolves to";
    const int dejaVu = picker->findData(QStringLiteral("DejaVu Sans Mono"));
    // findData gives -1 for a family that is not listed, so this also stops the test on a machine
    // without the font.
    ASSERT_GT(dejaVu, 1);
    EXPECT_EQ(picker->itemData(dejaVu, Qt::FontRole).value<QFont>().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Noto Mono"));

    // Open, highlight: shown, not stored.
    picker->showPopup();
    highlight(*picker, dejaVu);
    EXPECT_EQ(f.settings.fontFamily(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(storedFont(f.settings), QStringLiteral("Noto Mono"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Noto Mono")) << "the selection stays while open";
    // Closed without a choice: the earlier family is back, and written again.
    f.settings.defaults().remove(QString::fromLatin1(fontKey));
    // The stored key was deleted by hand just before. Finding "Noto Mono" in storage afterwards
    // thus proves that closing writes the family back, and not merely that it was never touched.
    picker->hidePopup();
    ASSERT_TRUE(waitUntil([&] { return !f.settings.isPreviewingFontFamily(); }));
    EXPECT_EQ(f.settings.fontFamily(), QStringLiteral("Noto Mono"));
    EXPECT_EQ(storedFont(f.settings), QStringLiteral("Noto Mono"));

    // Chosen: stored, and never first undone.
    QSignalSpy families(&f.settings, &DiffSettings::fontFamilyChanged);
    // The spy starts with "Noto Mono" in effect. Highlighting changes the family once and choosing
    // the same one adds nothing, so the count is 1. Going back to the old family before storing
    // the new one would make it 3.
    picker->showPopup();
    highlight(*picker, dejaVu);
    chooseHighlighted(*picker);
    ASSERT_TRUE(waitUntil([&] { return !f.settings.isPreviewingFontFamily(); }));
    // Delivers anything still queued, so that a late return to the old family would be counted as
    // well.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.settings.fontFamily(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(storedFont(f.settings), QStringLiteral("DejaVu Sans Mono"));
    ASSERT_EQ(families.count(), 1) << "no flash back to the old family";

    // The system item removes the key.
    picker->showPopup();
    highlight(*picker, 0);
    chooseHighlighted(*picker);
    ASSERT_TRUE(waitUntil([&] { return !f.settings.isPreviewingFontFamily(); }));
    // The system item means that no family is set: the getter gives nullopt and the key is
    // removed, not written with some value for "system".
    EXPECT_EQ(f.settings.fontFamily(), std::nullopt);
    EXPECT_FALSE(PreferencesFixture::stores(f.settings, fontKey));

    // Destroyed with its list open (the window closed): the preview ends, the family is back.
    f.settings.setFontFamily(QStringLiteral("Noto Mono"));
    picker->showPopup();
    highlight(*picker, dejaVu);
    picker.reset();
    // Checked without waiting: the preview must have ended by the time the destructor returns, as
    // no picker is left to end it later.
    EXPECT_FALSE(f.settings.isPreviewingFontFamily());
    EXPECT_EQ(f.settings.fontFamily(), QStringLiteral("Noto Mono"));
    f.settings.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(storedFont(f.settings), QStringLiteral("DejaVu Sans Mono")) << "later changes are stored";
}

TEST(FontFamilyPicker, AFamilyThatIsNotInstalledShowsTheSystemItem)
{
    PreferencesFixture f;
    f.settings.setFontFamily(QStringLiteral("Nowhere Mono"));
    FontFamilyPicker picker(f.settings);
    // An unknown family falls back to the first item, unlike the theme picker, which shows no
    // selection for an unknown theme. In both cases the stored value must survive being displayed.
    EXPECT_EQ(picker.currentIndex(), 0);
    EXPECT_EQ(f.settings.fontFamily(), QStringLiteral("Nowhere Mono")) << "kept until the user chooses";
}

TEST(LiveThemePicker, HighlightingPreviewsChoosingStoresAndTheOpenListStays)
{
    PreferencesFixture f;
    const QString harbor = f.themeID(QStringLiteral("Harbor"));
    const QString night = f.themeID(QStringLiteral("Night Owl"));
    ASSERT_FALSE(harbor.isEmpty());
    LiveThemePicker picker(f.themes, f.settings, SyntaxTheme::Appearance::dark);
    picker.show();
    EXPECT_LE(picker.width(), LiveThemePicker::maximumWidth);
    // The default is an entry of its own at index 0, ahead of Harbor and Night Owl.
    ASSERT_EQ(picker.count(), 3) << "the default, then the two dark themes";
    EXPECT_EQ(picker.itemData(0).toString(), SyntaxThemeStore::defaultThemeID());

    picker.showPopup();
    // Taken after the list opens, so that the rise checked below is due to the highlight and not
    // to opening.
    const qint64 generation = f.themes.generation();
    highlight(picker, picker.findData(night));
    EXPECT_EQ(f.themes.previewDarkID(), night);
    EXPECT_GT(f.themes.generation(), generation);
    // A theme preview lives in the theme store, so the setting keeps the default id throughout.
    // The font preview differs in that DiffSettings itself reports it.
    EXPECT_EQ(f.settings.themeDarkID(), SyntaxThemeStore::defaultThemeID());
    highlight(picker, picker.findData(harbor));
    // Each preview raises the generation. If the picker refilled its items in response, the open
    // list could close or lose its highlight, hence the checks on visibility, count and current
    // row.
    EXPECT_TRUE(picker.view()->isVisible()) << "the list stays open through the generation changes";
    EXPECT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.view()->currentIndex().row(), picker.findData(harbor));

    // A preview for the other appearance, which this picker does not own: ending the dark preview
    // must leave it standing.
    f.themes.setPreviewLightID(QStringLiteral("light-preview"));
    chooseHighlighted(picker);
    ASSERT_TRUE(waitUntil([&] { return !picker.isMenuOpen(); }));
    EXPECT_EQ(f.settings.themeDarkID(), harbor);
    EXPECT_EQ(f.themes.previewDarkID(), std::nullopt);
    EXPECT_EQ(f.themes.previewLightID(), QStringLiteral("light-preview"));
    EXPECT_EQ(picker.currentText(), QStringLiteral("Harbor"));
    f.themes.setPreviewLightID(std::nullopt);

    // Closed without a choice: the preview ends, the stored theme stays.
    picker.showPopup();
    highlight(picker, picker.findData(night));
    picker.hidePopup();
    ASSERT_TRUE(waitUntil([&] { return !picker.isMenuOpen(); }));
    EXPECT_EQ(f.themes.previewDarkID(), std::nullopt);
    EXPECT_EQ(f.settings.themeDarkID(), harbor);

    // A stored theme no entry carries leaves no selection and writes nothing.
    f.settings.setThemeDarkID(QStringLiteral("gone"));
    // The picker follows a change made straight in the settings, without being reopened. An index
    // of -1 keeps it from claiming some other theme is in use.
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(f.settings.themeDarkID(), QStringLiteral("gone"));
}

// Builds and shows the pane on a fixture's services, so the fixture has to outlive it. Lookups add
// the common object name prefix and give null for a name that does not exist.
struct GeneralPane {
    explicit GeneralPane(PreferencesFixture& f)
        : view(f.services())
    {
        view.show();
    }
    template <class Widget> Widget* find(const char* name) const
    {
        return view.findChild<Widget*>(QStringLiteral("tavlon.settings.general.") + QString::fromLatin1(name));
    }
    GeneralSettingsView view;
};

TEST(GeneralSettingsPane, ControlsWriteAtOnceAndFollowEachOther)
{
    PreferencesFixture f;
    f.settings.setTabWidth(3);
    f.settings.setCollapseContext(4);
    GeneralPane pane(f);
    EXPECT_EQ(pane.view.sizeHint(), SettingsMetrics::size()) << "the window opens at this size or larger";

    // Values no entry carries leave their pop-up without a selection, and nothing is written.
    EXPECT_EQ(pane.find<QComboBox>("tabWidth")->currentIndex(), -1);
    EXPECT_EQ(pane.find<QComboBox>("context")->currentIndex(), -1);
    EXPECT_EQ(f.settings.tabWidth(), 3);
    EXPECT_EQ(f.settings.collapseContext(), 4);
    EXPECT_EQ(pane.find<QComboBox>("context")->itemText(1), QStringLiteral("1 line"));
    EXPECT_EQ(pane.find<QComboBox>("tabWidth")->itemText(2), QStringLiteral("8 spaces"));

    // Syntax highlighting off disables both theme pop-ups.
    auto* syntax = pane.find<QCheckBox>("syntaxHighlighting");
    // A click goes through the same signals as a user's, whereas setChecked would not emit
    // clicked.
    syntax->click();
    EXPECT_FALSE(f.settings.syntaxHighlighting());
    EXPECT_FALSE(pane.find<QComboBox>("themeDark")->isEnabled());
    EXPECT_FALSE(pane.find<QComboBox>("themeLight")->isEnabled());
    syntax->click();
    EXPECT_TRUE(pane.find<QComboBox>("themeDark")->isEnabled());

    // "Never" disables the context pop-up and keeps its value.
    QComboBox* collapse = pane.find<QComboBox>("collapse");
    collapse->setFocus();
    // End picks the last entry without opening the list, so this relies on "never" being last.
    // Home further down likewise relies on 2 being the smallest tab width and first in the list.
    QTest::keyClick(collapse, Qt::Key_End);
    EXPECT_EQ(f.settings.collapseUnchanged(), CollapseDefault::never);
    EXPECT_FALSE(pane.find<QComboBox>("context")->isEnabled());
    EXPECT_EQ(f.settings.collapseContext(), 4);

    // Picking entries writes them.
    QComboBox* tabWidth = pane.find<QComboBox>("tabWidth");
    tabWidth->setFocus();
    QTest::keyClick(tabWidth, Qt::Key_Home);
    EXPECT_EQ(f.settings.tabWidth(), 2);
    EXPECT_EQ(f.settings.defaults().value(QStringLiteral("dev.hollowmere.tavlon.diff.tabWidth")).toInt(), 2);

    // A new appearance is stored before the themes are applied again.
    std::optional<AppAppearance> seenByTheThemes;
    // The slot runs while the themes are being applied and notes which appearance the settings
    // hold at that moment. Were the themes applied first, it would note the old value. The view as
    // context ends the connection along with the pane.
    QObject::connect(&f.themes, &SyntaxThemeStore::generationChanged, &pane.view,
        [&] { seenByTheThemes = f.settings.appearance(); });
    pane.find<QToolButton>("appearance.dark")->click();
    EXPECT_EQ(seenByTheThemes, AppAppearance::dark);

    // "Manage…" goes to the Syntax tab.
    pane.find<QPushButton>("manageThemes")->click();
    EXPECT_EQ(f.navigator.selection(), SettingsNavigator::Tab::syntax);
}

TEST(GeneralSettingsPane, TerminalsListTheStoredOneAndOtherChoosesAnApplicationEntry)
{
    PreferencesFixture f;
    // Fixes which terminals can be found, so that the expected labels do not depend on the machine
    // running the test.
    f.workspace.executables = { QStringLiteral("x-terminal-emulator") };
    f.folder.write(
        QStringLiteral("applications/foo.desktop"), "[Desktop Entry]\nType=Application\nName=Foo Term\nExec=foo\n");
    f.folder.write(QStringLiteral("applications/link.desktop"),
        "[Desktop Entry]\nType=Link\nName=A Link\nURL=https://example.org\n");
    f.settings.setTerminalBundleID(QStringLiteral("org.example.Unknown"));
    GeneralPane pane(f);
    QComboBox* terminal = pane.find<QComboBox>("terminal");
    const auto labels = [&] {
        QStringList texts;
        for (int index = 0; index < terminal->count(); ++index)
            texts.append(terminal->itemText(index));
        return texts;
    };
    // The stored identifier is listed as it is, since nothing supplies a name for it. The empty
    // text is an entry without a label that sets "Other…" apart.
    EXPECT_EQ(labels(), QStringList({ "Terminal", "org.example.Unknown", "", "Other…" }));
    EXPECT_EQ(terminal->currentText(), QStringLiteral("org.example.Unknown"));
    // End selects "Other…" because it is last. The pop-up must return to the stored terminal after
    // each attempt, or the next End would change nothing and open no panel.
    const auto chooseOther = [&] {
        terminal->setFocus();
        QTest::keyClick(terminal, Qt::Key_End);
    };

    // Cancelled, or an entry that is no application: nothing changes.
    chooseOther();
    // The call before this found no answer queued and counts as cancelled. This one answers with a
    // valid desktop entry whose type is Link, so two panels are recorded and neither alters the
    // setting.
    f.panels.openAnswers.append({ f.folder.filePath(QStringLiteral("applications/link.desktop")) });
    chooseOther();
    EXPECT_EQ(f.settings.terminalBundleID(), QStringLiteral("org.example.Unknown"));
    EXPECT_EQ(terminal->currentText(), QStringLiteral("org.example.Unknown"));
    ASSERT_EQ(f.panels.openPanels.size(), 2);
    EXPECT_EQ(f.panels.openPanels[0].message, QStringLiteral("Choose a Terminal Application"));
    EXPECT_EQ(f.panels.openPanels[0].prompt, QStringLiteral("Choose"));
    EXPECT_EQ(f.panels.openPanels[0].startFolder, f.folder.filePath(QStringLiteral("applications")));
    EXPECT_EQ(f.panels.openPanels[0].nameFilters, QStringList { QStringLiteral("Applications (*.desktop)") });

    // An application entry is stored by its identifier and listed under its name.
    f.panels.openAnswers.append({ f.folder.filePath(QStringLiteral("applications/foo.desktop")) });
    chooseOther();
    // The identifier is the entry's file name without ".desktop", while the label comes from its
    // Name line. The unknown terminal leaves the list as soon as it is no longer the stored one.
    EXPECT_EQ(f.settings.terminalBundleID(), QStringLiteral("foo"));
    EXPECT_EQ(labels(), QStringList({ "Terminal", "Foo Term", "", "Other…" }));
    EXPECT_EQ(terminal->currentText(), QStringLiteral("Foo Term"));

    // A listed terminal is stored as it is picked.
    QTest::keyClick(terminal, Qt::Key_Home);
    EXPECT_EQ(f.settings.terminalBundleID(), TerminalApp::defaultBundleID());
}

// A stored terminal is listed under its identifier when nothing names it; one edited into the
// preferences by hand may be of any length, and the pane keeps its size all the same.
TEST(GeneralSettingsPane, ALongStoredTerminalIdentifierKeepsThePaneItsSize)
{
    PreferencesFixture f;
    // 12 characters and 20000 more make 20012, far wider than the pane if the pop-up sized itself
    // to its text.
    const QString identifier = QStringLiteral("org.example.") + QString(20'000, u'x');
    f.settings.setTerminalBundleID(identifier);
    GeneralPane pane(f);
    QComboBox* terminal = pane.find<QComboBox>("terminal");
    // The limit is on the width alone: the entry still carries the whole identifier, so nothing
    // shortened can be written back.
    EXPECT_EQ(terminal->currentData().toString(), identifier);
    EXPECT_LE(terminal->width(), FontFamilyPicker::maximumWidth);
    EXPECT_EQ(pane.view.sizeHint(), SettingsMetrics::size());
    // The size hint could be right while the minimum grew, and a larger minimum would still force
    // the window wider.
    EXPECT_LE(pane.view.minimumSizeHint().width(), SettingsMetrics::size().width());
}

} // namespace
