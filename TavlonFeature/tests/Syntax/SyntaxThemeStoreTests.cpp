/*
 * Tests the theme store from end to end on real files: listing, installing, removing, reloading
 * and turning the chosen themes into the palette that panes paint with. Most tests build a
 * `ThemeFixture`, write theme files into its folders, make a store over them and compare choices,
 * error texts, log lines or colours. The palette and the active token colours are reached through
 * static functions, so they are shared by the whole process, while `generation()` tells a test
 * whether themes were applied again. Files written after the store is made show up through
 * `reload()` or, in one test, through the store noticing the change itself.
 */
#include <gtest/gtest.h>

#include "Panes/DiffTextView.h"
#include "RowModel/PaneDocument.h"
#include "Settings/DiffSettings.h"
#include "Support/ApplicationFolders.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Syntax/ThemePalette.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "SyntaxTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavlon;
using tavlon::testing::ScopedEnvironmentVariable;
using tavlon::testing::TempFolder;
using tavlon::syntaxtest::writeIncludingTheme;

namespace {

// Makes the smallest theme the tests need: a name, a type, a background and one keyword colour.
// The values go in unescaped, so a quote or backslash in one of them would break the JSON.
QByteArray themeJSON(const char* name, const char* type, const char* background, const char* keyword = "#ff0000")
{
    // The four values go in with a single `arg` call, which replaces the markers in one pass; a
    // `%1` inside a name would therefore not be replaced again.
    return QStringLiteral(R"({"name": "%1", "type": "%2", "colors": {"editor.background": "%3"},
        "tokenColors": [{"scope": "keyword", "settings": {"foreground": "%4"}}]})")
        .arg(
            QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(background), QString::fromUtf8(keyword))
        .toUtf8();
}

// A store over folders of the test: shipped themes, user themes, settings, Trash and temporary files.
struct ThemeFixture {
    ThemeFixture()
        : dataHome("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))))
        , temporary("TMPDIR", QFile::encodeName(folder.filePath(QStringLiteral("tmp"))))
        , settings(folder.filePath(QStringLiteral("preferences.json")), std::nullopt)
    {
        // TMPDIR already names this folder by now, but setting the variable doesn't create it.
        QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
        QDir().mkpath(shipped());
        // A theme's id comes from its file name in lower case, not from its `name`: these three
        // are `zeta-light`, `alpha` and `beta`. The names mix upper and lower case so that a sort
        // that minds case would put "zeta Light" and "beta night" in the wrong place.
        folder.write(QStringLiteral("shipped/zeta-light.json"), themeJSON("zeta Light", "light", "#fafafa"));
        folder.write(QStringLiteral("shipped/Alpha.json"), themeJSON("Alpha Dark", "dark", "#101010"));
        folder.write(QStringLiteral("shipped/beta.json"), themeJSON("beta night", "dark", "#202020"));
    }
    QString shipped() const { return folder.filePath(QStringLiteral("shipped")); }
    // Without a name this gives the themes folder itself. The fixture doesn't create that folder;
    // it appears when a test writes into it or a theme is installed, and some tests check that it
    // is still absent.
    QString user(const QString& name = {}) const
    {
        return QDir(folder.filePath(QStringLiteral("Themes"))).filePath(name);
    }
    // Tests declare the fixture before the store, so the store is destroyed first, while its
    // settings and folders still exist.
    std::unique_ptr<SyntaxThemeStore> makeStore()
    {
        return std::make_unique<SyntaxThemeStore>(settings, user(), true, shipped());
    }
    static QStringList names(const std::vector<ThemeChoice>& choices)
    {
        QStringList list;
        for (const ThemeChoice& choice : choices)
            list.append(choice.name);
        return list;
    }

    // The order of these members matters: they are initialized from top to bottom, and the
    // environment variables and settings take their paths from `folder`, which must come first. It
    // is also destroyed last, after the members that point into it.
    TempFolder folder;
    ScopedEnvironmentVariable dataHome;
    ScopedEnvironmentVariable temporary;
    ScopedEnvironmentVariable appearance { "TAVLON_FORCE_APPEARANCE", QByteArray() };
    DiffSettings settings;
};

// Reads the palette of the process, not of one store, so the result belongs to whichever store
// applied its themes last. The entry is dereferenced without a check: the active colours must hold
// one for keywords.
QColor keywordColor(Appearance appearance)
{
    return SyntaxThemeStore::activeTokenColors()[std::size_t(rawValue(TokenClass::keyword))]->resolved(appearance);
}

} // namespace

// Covers the order of the list, the filter by appearance, a user theme that takes the place of a
// shipped one, and empty folders.
TEST(SyntaxThemeStoreTest, ChoicesListShippedAndUserThemesByName)
{
    ThemeFixture f;
    auto store = f.makeStore();
    EXPECT_EQ(ThemeFixture::names(store->choices()),
        (QStringList { "Tavlon Default", "Alpha Dark", "beta night", "zeta Light" }))
        << "the default first, then by name with case ignored";
    // The default choice has no single appearance to filter by and stays in the list; the two dark
    // themes drop out.
    EXPECT_EQ(ThemeFixture::names(store->choices(SyntaxTheme::Appearance::light)),
        (QStringList { "Tavlon Default", "zeta Light" }));
    // Three files, without the default: it is built in and doesn't count as shipped.
    EXPECT_EQ(store->shippedChoices().size(), 3u);

    // A user theme with a shipped theme's id is listed once, as the user's.
    f.folder.write(QStringLiteral("Themes/beta.json"), themeJSON("Beta Mine", "dark", "#303030"));
    // The store keeps what it read, so the new file is listed once the folders are read again.
    store->reload();
    // Still four: the default, `alpha`, `zeta-light` and one `beta`. Listing both files of that id
    // would make five.
    EXPECT_EQ(store->choices().size(), 4u);
    const auto mine = store->userInstalledChoices();
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].id, QStringLiteral("beta"));
    EXPECT_EQ(mine[0].filePath, f.user(QStringLiteral("beta.json")));

    // No theme of an appearance: the default choice alone.
    QDir(f.shipped()).removeRecursively();
    QDir(f.user()).removeRecursively();
    store->reload();
    EXPECT_EQ(ThemeFixture::names(store->choices(SyntaxTheme::Appearance::light)), QStringList { "Tavlon Default" });
}

// One damaged file must cost neither the start of the store nor the other themes in the folder.
TEST(SyntaxThemeStoreTest, AThemeFileThatCannotBeReadIsSkippedWithALogLine)
{
    ThemeFixture f;
    // A binary list whose rule has a key holding U+0000 (libplist aborted on it at every start) and
    // an XML list with a NUL byte inside its one colour.
    f.folder.write(QStringLiteral("Themes/nul-key.tmTheme"),
        QByteArray::fromHex("62706c6973743030d101025873657474696e6773a103d2040105066700730063006f0070006500e9000057"
                            "6b6579776f7264d107085a666f726567726f756e645723463932363732080b14161b2a3235400000000000"
                            "000101000000000000000900000000000000000000000000000048"));
    // The length is given because the constructor would otherwise stop at the NUL byte and the
    // file would merely be cut short. The literal is split after `\0` since an octal escape takes
    // up to three digits: `\02672` would be read as `\026` followed by `72`, with no NUL at all.
    f.folder.write(QStringLiteral("Themes/nul-string.tmTheme"),
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>settings</key><array><dict>"
                   "<key>scope</key><string>keyword</string><key>settings</key><dict><key>foreground</key>"
                   "<string>#F9\0" "2672</string></dict></dict></array></dict></plist>",
            228));
    f.folder.write(QStringLiteral("Themes/Nord.json"), themeJSON("Nord", "dark", "#2e3440"));
    // Set up before the store, because the themes folder is read while the store is being made and
    // the lines would be missed afterwards.
    tavlon::testing::LogCapture log("dev.hollowmere.tavlon.SyntaxThemeStore");
    auto store = f.makeStore();
    EXPECT_EQ(ThemeFixture::names(store->choices()),
        (QStringList { "Tavlon Default", "Alpha Dark", "beta night", "Nord", "zeta Light" }));
    // One line for each damaged file, in the order of their names; the good theme adds none.
    ASSERT_EQ(log.messages().size(), 2);
    EXPECT_TRUE(log.messages()[0].contains(f.user(QStringLiteral("nul-key.tmTheme")))) << log.messages()[0].toStdString();
    EXPECT_TRUE(log.messages()[1].contains(QStringLiteral("nul-string.tmTheme")));
}

TEST(SyntaxThemeStoreTest, InstallRemoveAndDownloads)
{
    ThemeFixture f;
    auto store = f.makeStore();
    // Takes the names "Nord.json" and "Nord 2.json", so the picked "Nord.json" has to be stored as
    // "Nord 3.json" and neither file is written over.
    f.folder.write(QStringLiteral("Themes/Nord.json"), themeJSON("Nord", "dark", "#2e3440"));
    f.folder.write(QStringLiteral("Themes/Nord 2.json"), themeJSON("Nord Two", "dark", "#2e3440"));
    const QString picked
        = f.folder.write(QStringLiteral("picked/Nord.json"), themeJSON("Nord Three", "dark", "#2e3440"));
    const auto installed = store->install(picked);
    ASSERT_TRUE(installed) << installed.error().description().toStdString();
    EXPECT_EQ(QFileInfo(*installed->filePath).fileName(), QStringLiteral("Nord 3.json"));
    EXPECT_EQ(installed->name, QStringLiteral("Nord Three"));
    EXPECT_TRUE(installed->isUserInstalled);

    // A file that can't be read as a theme must leave the folder as it was, so the file names are
    // compared before and after.
    const QString junk = f.folder.write(QStringLiteral("picked/notes.txt"), "just text");
    const QStringList before = QDir(f.user()).entryList(QDir::Files);
    const auto refused = store->install(junk);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), QStringLiteral("\u201cnotes.txt\u201d isn't a theme Tavlon can read."));
    EXPECT_EQ(QDir(f.user()).entryList(QDir::Files), before);

    // Removing the theme chosen for both appearances puts both settings back to the default.
    store->selectDarkTheme(QStringLiteral("nord 3"));
    store->selectLightTheme(QStringLiteral("nord 3"));
    // The id is that of the stored file, "Nord 3.json", not of the picked one, which would be
    // `nord`.
    ASSERT_TRUE(store->remove(QStringLiteral("nord 3")));
    EXPECT_EQ(f.settings.themeDarkID(), SyntaxThemeStore::defaultThemeID());
    EXPECT_EQ(f.settings.themeLightID(), SyntaxThemeStore::defaultThemeID());
    // Removing moves the file to the Trash instead of deleting it. The Trash lies under
    // XDG_DATA_HOME, which the fixture points into its own folder, so the test leaves the user's
    // Trash alone.
    EXPECT_TRUE(QFileInfo::exists(f.folder.filePath(QStringLiteral("data/Trash/files/Nord 3.json"))));
    const std::size_t count = store->choices().size();
    // Removing a shipped theme reports success but changes nothing: the count stays the same and
    // the file is still there.
    ASSERT_TRUE(store->remove(QStringLiteral("alpha"))) << "a shipped theme is kept, without an error";
    EXPECT_EQ(store->choices().size(), count);
    EXPECT_TRUE(QFileInfo::exists(f.folder.filePath(QStringLiteral("shipped/Alpha.json"))));

    // A download arrives as bytes plus a file name, and the id comes from that name: `g.json`
    // gives `g`.
    const auto downloaded
        = store->installDownloaded(themeJSON("Gallery Light", "light", "#ffffff"), QStringLiteral("g.json"));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->id, QStringLiteral("g"));
    EXPECT_FALSE(store->installDownloaded("junk", QStringLiteral("bad.json")));
    // The theme is valid here, so it is the name that gets it refused: `../evil.json` would lead
    // out of the folder it is meant for.
    EXPECT_FALSE(store->installDownloaded(themeJSON("Evil", "dark", "#000"), QStringLiteral("../evil.json")));
    // Looked at after one download that worked and two that were refused, so leftovers of either
    // outcome would show.
    const auto privateFolder = ApplicationFolders::privateTemporaryDirectory();
    ASSERT_TRUE(privateFolder);
    EXPECT_TRUE(QDir(*privateFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "no temporary folder outlives an install";
}

// Follows the palette through a choice of themes, a forced appearance, a preview and a theme that
// colours only one half.
TEST(SyntaxThemeStoreTest, TheActiveThemesMakeThePalette)
{
    ThemeFixture f;
    auto store = f.makeStore();
    // The generation goes up by one for each time themes are applied, so differences between two
    // readings count the applications.
    const qint64 start = store->generation();
    EXPECT_EQ(SyntaxThemeStore::activeTokenColors(), SyntaxTheme::defaultTokenColors()) << "both settings default";
    EXPECT_FALSE(SyntaxThemeStore::activeTokenColors()[0].has_value()) << "plain has no colour";
    EXPECT_EQ(ThemePalette::shared().searchHit, ThemePalette::defaults().searchHit) << "built-in search colours";

    // Selecting applies at once, with no call to `applyActiveThemes()`: the dark half becomes
    // #101010 from Alpha and the light half #fafafa from zeta Light.
    store->selectDarkTheme(QStringLiteral("alpha"));
    store->selectLightTheme(QStringLiteral("zeta-light"));
    EXPECT_EQ(ThemePalette::shared().paneBackground.dark, QColor(0x10, 0x10, 0x10));
    EXPECT_EQ(ThemePalette::shared().paneBackground.light, QColor(0xfa, 0xfa, 0xfa));

    // A forced light appearance takes both halves from the light theme.
    f.settings.setAppearance(AppAppearance::light);
    store->applyActiveThemes();
    EXPECT_EQ(ThemePalette::shared().paneBackground.dark, QColor(0xfa, 0xfa, 0xfa));
    // Back to following the system, or the preview below would be judged under the forced light
    // appearance, where the dark theme has no part.
    f.settings.setAppearance(AppAppearance::system);

    // A preview naming no theme shows system colours for that side while it lasts.
    store->setPreviewDarkID(QStringLiteral("nothing"));
    store->applyActiveThemes();
    EXPECT_EQ(ThemePalette::shared().paneBackground.dark, ThemePalette::systemColor(QPalette::Base, Appearance::dark));
    // Read while the preview is on, so the next check counts only what ending it does: one
    // application, and none when it is ended a second time.
    const qint64 previewing = store->generation();
    store->endPreview();
    EXPECT_EQ(store->generation(), previewing + 1);
    store->endPreview();
    EXPECT_EQ(store->generation(), previewing + 1) << "no preview: nothing applied";

    // A class only the dark theme colours: the light half is the built-in colour of the class.
    f.folder.write(QStringLiteral("Themes/pink.json"), themeJSON("Pink", "dark", "#000000", "#ff00ff"));
    store->reload();
    store->selectDarkTheme(QStringLiteral("pink"));
    // The default theme on the light side brings no file of its own, so Pink is the only source of
    // a keyword colour from a theme.
    store->selectLightTheme(SyntaxThemeStore::defaultThemeID());
    EXPECT_EQ(keywordColor(Appearance::dark), QColor(255, 0, 255));
    EXPECT_EQ(keywordColor(Appearance::light),
        SyntaxTheme::defaultTokenColors()[std::size_t(rawValue(TokenClass::keyword))]->light);

    // Applying twice with nothing changed in between still counts as two, so the generation counts
    // applications, not changes.
    const qint64 before = store->generation();
    store->applyActiveThemes();
    store->applyActiveThemes();
    EXPECT_EQ(store->generation(), before + 2);
    EXPECT_GT(store->generation(), start);
}

// Takes a theme the whole way from a file to painted pixels, using a background that is unlikely
// to come from anywhere else.
TEST(SyntaxThemeStoreTest, APaneAfterChoosingADarkThemePaintsItsColours)
{
    ThemeFixture f;
    // Overrides the variable that the fixture also sets. Being declared after the fixture it is
    // destroyed before it, so the two are undone in reverse order.
    const ScopedEnvironmentVariable dark("TAVLON_FORCE_APPEARANCE", "dark");
    f.folder.write(QStringLiteral("Themes/ink.json"), themeJSON("Ink", "dark", "#123456", "#00ff00"));
    auto store = f.makeStore();
    store->selectDarkTheme(QStringLiteral("ink"));
    EXPECT_EQ(keywordColor(Appearance::dark), QColor(0, 255, 0));

    DiffTextView view;
    PaneDocument document;
    document.text = QStringLiteral("x\n");
    document.rows = { DisplayRow::source(0, RowKind::context) };
    document.charStartOffsets = { 0 };
    document.lineEndings = { LineEnding::lf };
    view.setDocument(document);
    view.resize(300, 200);
    // Lets `show()` polish and lay out the view as usual without putting a window on the screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32);
    view.viewport()->render(&image);
    // Five pixels in from the bottom right corner is far from the single short line at the top, so
    // this pixel is pane background and not text.
    EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() - 5), QColor(0x12, 0x34, 0x56));
}

// Checks the real themes of the application instead of the fixture's three: which ones there are
// and that none leaves a colour out.
TEST(SyntaxThemeStoreTest, TheShippedThemesComeWithTheApplication)
{
    ThemeFixture f;
    // No themes folder for the user and no folder of shipped themes is given, so the store falls
    // back on those that come with the application.
    SyntaxThemeStore store(f.settings, std::nullopt);
    QStringList dark;
    QStringList light;
    // Sorts the ids by appearance but keeps the order of the list, so the two checks below cover
    // the order as well.
    for (const ThemeChoice& choice : store.shippedChoices())
        (choice.appearance == SyntaxTheme::Appearance::dark ? dark : light).append(choice.id);
    EXPECT_EQ(dark, (QStringList { "harbor-night", "tavlon-dusk" }));
    EXPECT_EQ(light, (QStringList { "paper-ink", "tavlon-daylight" }));
    for (const SyntaxTheme& theme : store.themes()) {
        EXPECT_TRUE(theme.editorBackground && theme.editorForeground && theme.accent) << theme.id.toStdString();
        // Plain text is left out because it has no colour of its own and takes the editor's
        // foreground.
        for (TokenClass kind : allTokenClasses) {
            if (kind != TokenClass::plain)
                EXPECT_TRUE(theme.resolvedColors[std::size_t(rawValue(kind))]) << theme.id.toStdString();
        }
    }
    // The file itself is a valid theme, so the refusal comes from the store having no folder to
    // put it in.
    EXPECT_EQ(store.install(f.folder.write(QStringLiteral("x.json"), themeJSON("X", "dark", "#000"))).error().kind,
        SyntaxThemeStore::InstallError::Kind::noThemesDirectory);
}

// With both settings on the default the pane takes its background from the desktop palette, so a
// change of that palette has to reach the store.
TEST(SyntaxThemeStoreTest, ADesktopSwitchToDarkAppliesTheThemesAgain)
{
    ThemeFixture f;
    auto store = f.makeStore();
    const qint64 before = store->generation();
    const QPalette original = QGuiApplication::palette();
    // The palette belongs to the whole application. The guard is in place before it changes, so it
    // is put back even when the `ASSERT` below leaves the test early, and later tests start from
    // the original.
    const auto restore = qScopeGuard([&original] { QGuiApplication::setPalette(original); });
    QPalette dark = original;
    // A dark window with light text makes the palette read as a dark one. Base gets a colour of
    // its own, so the last check can tell it from Window.
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(1, 2, 3));
    QGuiApplication::setPalette(dark);
    // The store may hear of the new palette only once events are handled, so the test waits for
    // the generation to rise instead of checking straight away.
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return store->generation() > before; }));
    EXPECT_EQ(ThemePalette::shared().paneBackground.dark, QColor(1, 2, 3)) << "the dark half is the desktop's now";
}

namespace {

// A theme file of `bytes` bytes: a valid theme padded with blanks.
QByteArray paddedTheme(qint64 bytes)
{
    QByteArray text = themeJSON("Padded", "dark", "#101010");
    // The blanks go in right after the opening brace, where JSON allows them, so the theme stays
    // valid and the result has exactly `bytes` bytes. `bytes` must not be less than the size of
    // the unpadded theme.
    text.insert(1, QByteArray(bytes - text.size(), ' '));
    return text;
}

} // namespace

// Installing must fold the included files into the stored one, since they don't come along to the
// themes folder.
TEST(SyntaxThemeStoreTest, AThemeThatIncludesOthersIsStoredWithThemAndReadsAsInPlace)
{
    ThemeFixture f;
    auto store = f.makeStore();
    const QString picked = writeIncludingTheme(f.folder, QStringLiteral("picked"));
    // Read where its included files lie beside it, this is the measure for the stored copy below.
    const auto inPlace = SyntaxTheme::parse(picked, SyntaxTheme::Source::user);
    ASSERT_TRUE(inPlace);
    // None of the three files states a type, and the white background that speaks for a light
    // theme is two includes away.
    ASSERT_EQ(inPlace->appearance, SyntaxTheme::Appearance::light);

    const auto installed = store->install(picked);
    ASSERT_TRUE(installed) << installed.error().description().toStdString();
    EXPECT_EQ(installed->name, QStringLiteral("Light+"));
    EXPECT_EQ(installed->appearance, SyntaxTheme::Appearance::light) << "listed with the light themes";
    EXPECT_EQ(QDir(f.user()).entryList(QDir::Files), QStringList { "light_plus.json" })
        << "one file: the included ones are not themes of their own";

    // Read back from the themes folder, where the included files are not.
    const auto stored = SyntaxTheme::parse(*installed->filePath, SyntaxTheme::Source::user);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->appearance, inPlace->appearance);
    // White comes from light_defaults.json, so this fails if only the first include is followed.
    EXPECT_EQ(stored->editorBackground, QColor(0xff, 0xff, 0xff));
    EXPECT_EQ(stored->editorBackground, inPlace->editorBackground);
    EXPECT_EQ(stored->editorForeground, inPlace->editorForeground);
    // light_vs.json has #ADD6FF for the same key; the including file wins.
    EXPECT_EQ(stored->selectionBackground, QColor(0xc0, 0xc0, 0xff));
    EXPECT_EQ(stored->resolvedColors, inPlace->resolvedColors) << "comment, string, number and keyword colours";
    EXPECT_EQ(stored->accent, inPlace->accent);
    EXPECT_EQ(store->themes().value(QStringLiteral("light_plus")).resolvedColors, inPlace->resolvedColors);

    // Installed again after the included files are gone: the theme still reads the same.
    QDir(f.folder.filePath(QStringLiteral("picked"))).removeRecursively();
    store->reload();
    EXPECT_EQ(store->themes().value(QStringLiteral("light_plus")).resolvedColors, inPlace->resolvedColors);
}

// Runs one install for each way an include can go wrong and checks the exact text, which has to
// name both the file holding the include and the include itself.
TEST(SyntaxThemeStoreTest, AnIncludeThatCannotBeFollowedRefusesTheInstallSayingWhich)
{
    ThemeFixture f;
    auto store = f.makeStore();
    // Gives the theme a foreground of its own, so it is still readable as a theme when its include
    // is left out.
    const auto theme = [](const QString& include) {
        return QStringLiteral(R"json({"include": "%1", "colors": {"editor.foreground": "#EEEEEE"}})json")
            .arg(include)
            .toUtf8();
    };
    f.folder.write(QStringLiteral("outside.json"), themeJSON("Outside", "light", "#ffffff"));
    f.folder.write(QStringLiteral("picked/sub/inner.json"), themeJSON("Inner", "light", "#ffffff"));
    f.folder.write(QStringLiteral("picked/notes.json"), "not json at all");
    // Valid but for its size: 5 * 1024 * 1024 bytes, shown as 5.0 MB and over the limit of 4.0 MB.
    f.folder.write(QStringLiteral("picked/huge.json"), paddedTheme(5 * 1024 * 1024));
    f.folder.write(QStringLiteral("picked/loop_b.json"), theme(QStringLiteral("loop_a.json")));
    QDir().mkpath(f.folder.filePath(QStringLiteral("picked/folder.json")));
    // A chain in which deep1 includes deep2 and so on up to deep7, with deep8 as its end; deep0 is
    // written by its case below. From deep0 the steps to deep1, deep2, deep3 and deep4 are the
    // four allowed, so the include in deep4 is the one refused.
    for (int n = 1; n < 8; ++n)
        f.folder.write(QStringLiteral("picked/deep%1.json").arg(n), theme(QStringLiteral("deep%1.json").arg(n + 1)));
    f.folder.write(QStringLiteral("picked/deep8.json"), themeJSON("Deepest", "light", "#ffffff"));
    const struct {
        const char* file;
        QString include;
        // Names the file where the trouble is, not always the picked one: picking loop_a.json
        // blames loop_b.json, whose include leads back.
        QString message;
    } cases[] = {
        { "missing.json", QStringLiteral("./dark_vs.json"),
            QStringLiteral("\u201cmissing.json\u201d includes \u201c./dark_vs.json\u201d, which isn't there.") },
        { "above.json", QStringLiteral("../outside.json"),
            QStringLiteral("\u201cabove.json\u201d includes \u201c../outside.json\u201d, which isn't in the theme's own "
                           "folder.") },
        { "below.json", QStringLiteral("sub/inner.json"),
            QStringLiteral("\u201cbelow.json\u201d includes \u201csub/inner.json\u201d, which isn't in the theme's own "
                           "folder.") },
        { "absolute.json", f.folder.filePath(QStringLiteral("outside.json")),
            QStringLiteral("\u201cabsolute.json\u201d includes \u201c%1\u201d, which isn't in the theme's own folder.")
                .arg(f.folder.filePath(QStringLiteral("outside.json"))) },
        { "folder-include.json", QStringLiteral("folder.json"),
            QStringLiteral("\u201cfolder-include.json\u201d includes \u201cfolder.json\u201d, which isn't a file.") },
        { "garbled.json", QStringLiteral("notes.json"),
            QStringLiteral("\u201cgarbled.json\u201d includes \u201cnotes.json\u201d, which isn't a theme Tavlon can "
                           "read.") },
        { "heavy.json", QStringLiteral("huge.json"),
            QStringLiteral("\u201cheavy.json\u201d includes \u201chuge.json\u201d, which is too large (5.0 MB; the "
                           "limit is 4.0 MB).") },
        { "loop_a.json", QStringLiteral("loop_b.json"),
            QStringLiteral("\u201cloop_b.json\u201d includes \u201cloop_a.json\u201d, which leads back to a file "
                           "already included.") },
        { "deep0.json", QStringLiteral("deep1.json"),
            QStringLiteral("\u201cdeep4.json\u201d includes \u201cdeep5.json\u201d, which goes past the 4 levels of "
                           "includes Tavlon follows.") },
    };
    for (const auto& c : cases) {
        // The picked file is written into the same folder as the files it includes, so that `../`
        // and `sub/` are judged from there.
        const QString path = f.folder.write(QStringLiteral("picked/") + QLatin1String(c.file), theme(c.include));
        // The reader alone leaves the include out: the file is a theme, only not the whole one.
        ASSERT_TRUE(SyntaxTheme::parse(path, SyntaxTheme::Source::user)) << c.file;
        const auto refused = store->install(path);
        ASSERT_FALSE(refused) << c.file;
        EXPECT_EQ(refused.error().kind, SyntaxThemeStore::InstallError::Kind::includeFailed) << c.file;
        EXPECT_EQ(refused.error().description(), c.message) << c.file;
        EXPECT_EQ(refused.error().recoverySuggestion(),
            QStringLiteral("Keep the files a theme includes in the same folder as the theme, then add it again."));
        // The fixture doesn't make the themes folder, so its absence shows that the include is
        // checked before the store creates or writes something there.
        EXPECT_FALSE(QFileInfo::exists(f.user())) << "nothing was stored for " << c.file;
    }
}

// The same limit is met on two ways in, by installing and by finding the file in the folder, and
// both must give the same sentence.
TEST(SyntaxThemeStoreTest, AThemeOverTheSizeLimitIsToldTooLargeWithItsSize)
{
    ThemeFixture f;
    const QByteArray fiveMegabytes = paddedTheme(5 * 1024 * 1024);
    const QString expected
        = QStringLiteral("\u201cbig.json\u201d is too large for a theme (5.0 MB; the limit is 4.0 MB).");

    // Chosen with Add Theme…: refused with its size, nothing stored.
    auto store = f.makeStore();
    const auto refused = store->install(f.folder.write(QStringLiteral("picked/big.json"), fiveMegabytes));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SyntaxThemeStore::InstallError::Kind::tooLarge);
    // The error carries the exact number of bytes; the text rounds it to 5.0 MB.
    EXPECT_EQ(refused.error().size, fiveMegabytes.size());
    EXPECT_EQ(refused.error().description(), expected);
    EXPECT_FALSE(QFileInfo::exists(f.user()));

    // Found in the themes folder: skipped, and the log says why, unlike a damaged file's line.
    f.folder.write(QStringLiteral("Themes/big.json"), fiveMegabytes);
    // Cut off in the middle of the JSON and small, so its line must give the general reason and
    // not the one about size.
    f.folder.write(QStringLiteral("Themes/damaged.json"), "{\"name\": ");
    // Starts after the refused install, so only the lines of the reload are counted.
    tavlon::testing::LogCapture log("dev.hollowmere.tavlon.SyntaxThemeStore");
    store->reload();
    ASSERT_EQ(log.messages().size(), 2) << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(log.messages()[0], QStringLiteral("Skipped %1: %2").arg(f.user(QStringLiteral("big.json")), expected));
    EXPECT_EQ(log.messages()[1],
        QStringLiteral("Skipped %1: not a theme Tavlon can read").arg(f.user(QStringLiteral("damaged.json"))));
    EXPECT_FALSE(store->themes().contains(QStringLiteral("big")));

    // Just under the limit reads.
    QFile::remove(f.user(QStringLiteral("big.json")));
    // This file has exactly `maximumFileBytes` bytes, so the limit itself is still allowed.
    f.folder.write(QStringLiteral("Themes/big.json"), paddedTheme(SyntaxTheme::maximumFileBytes));
    store->reload();
    EXPECT_TRUE(store->themes().contains(QStringLiteral("big")));
}

// A theme copied into the folder by hand whose include is refused is skipped when the store
// starts, and the log gives the same reason that adding the theme would.
TEST(SyntaxThemeStoreTest, AThemeSkippedForARefusedIncludeIsLoggedWithTheReason)
{
    ThemeFixture f;
    // Holds just a name and an include, no colours, so nothing is left to show once the include is
    // refused.
    const auto including = [](const char* include) {
        return QStringLiteral(R"json({"name": "Includes", "include": "%1"})json").arg(QLatin1String(include)).toUtf8();
    };
    f.folder.write(QStringLiteral("outside.json"), themeJSON("Outside", "light", "#ffffff"));
    f.folder.write(QStringLiteral("Themes/above.json"), including("../outside.json"));
    f.folder.write(QStringLiteral("Themes/loop_a.json"), including("loop_b.json"));
    f.folder.write(QStringLiteral("Themes/loop_b.json"), including("loop_a.json"));
    // deep0 to deep4 each include the next and deep5 ends the chain. From deep0 that takes five
    // steps, one too many; from deep1 it takes four, which is allowed.
    for (int n = 0; n < 5; ++n)
        f.folder.write(QStringLiteral("Themes/deep%1.json").arg(n), including(qPrintable(QStringLiteral("deep%1.json").arg(n + 1))));
    f.folder.write(QStringLiteral("Themes/deep5.json"), themeJSON("Deepest", "light", "#ffffff"));
    f.folder.write(QStringLiteral("Themes/damaged.json"), "{\"name\": ");

    tavlon::testing::LogCapture log("dev.hollowmere.tavlon.SyntaxThemeStore");
    auto store = f.makeStore();
    // Builds the expected line from the full path of the skipped file and the reason, the form in
    // which the store logs it.
    const auto skipped = [&f](const char* file, const QString& reason) {
        return QStringLiteral("Skipped %1: %2").arg(f.user(QLatin1String(file)), reason);
    };
    // Compares the whole log, so it also shows that deep1 to deep5 log nothing. The lines come in
    // the order of the file names, and each file of the loop blames the other, because the include
    // that closes the circle is always in the second file read.
    EXPECT_EQ(log.messages(),
        QStringList({
            skipped("above.json",
                QStringLiteral("\u201cabove.json\u201d includes \u201c../outside.json\u201d, which isn't in the theme's "
                               "own folder.")),
            skipped("damaged.json", QStringLiteral("not a theme Tavlon can read")),
            skipped("deep0.json",
                QStringLiteral("\u201cdeep4.json\u201d includes \u201cdeep5.json\u201d, which goes past the 4 levels of "
                               "includes Tavlon follows.")),
            skipped("loop_a.json",
                QStringLiteral("\u201cloop_b.json\u201d includes \u201cloop_a.json\u201d, which leads back to a file "
                               "already included.")),
            skipped("loop_b.json",
                QStringLiteral("\u201cloop_a.json\u201d includes \u201cloop_b.json\u201d, which leads back to a file "
                               "already included.")),
        }))
        << log.messages().join(u'\n').toStdString();
    // The themes of the chain that stays within the levels read, with the colours of the last.
    EXPECT_TRUE(store->themes().contains(QStringLiteral("deep1")));
    EXPECT_FALSE(store->themes().contains(QStringLiteral("deep0")));
}

// There is no call to `reload()` in this test: the store has to notice each change itself while
// `waitUntil` lets time pass.
TEST(SyntaxThemeStoreTest, AThemeCopiedIntoTheFolderByHandShowsWithoutARestart)
{
    ThemeFixture f;
    auto store = f.makeStore();
    const auto listed = [&store](const QString& name) {
        return ThemeFixture::names(store->userInstalledChoices()).contains(name);
    };
    // The folder is not there yet: "Open Folder" makes it, then the file manager copies in.
    ASSERT_FALSE(QFileInfo::exists(f.user()));
    ASSERT_TRUE(QDir().mkpath(f.user()));
    f.folder.write(QStringLiteral("Themes/Nord.json"), themeJSON("Nord", "dark", "#2e3440"));
    EXPECT_TRUE(tavlon::testing::waitUntil([&] { return listed(QStringLiteral("Nord")); }));

    // A theme written over, as an editor saves it, and the one chosen: its new colours apply.
    store->selectDarkTheme(QStringLiteral("nord"));
    // Read after the selection, which applies themes too, so a higher number later comes from the
    // changed file.
    const qint64 generation = store->generation();
    f.folder.write(QStringLiteral("Themes/Nord.json"), themeJSON("Nord Frost", "dark", "#2e3440", "#88c0d0"));
    EXPECT_TRUE(tavlon::testing::waitUntil([&] { return listed(QStringLiteral("Nord Frost")); }));
    EXPECT_GT(store->generation(), generation);
    EXPECT_EQ(keywordColor(Appearance::dark), QColor(0x88, 0xc0, 0xd0));

    // Removed from the file manager.
    QFile::remove(f.user(QStringLiteral("Nord.json")));
    // Needs the list to become empty, so a theme whose file is gone must not be kept from the
    // earlier reading.
    EXPECT_TRUE(tavlon::testing::waitUntil([&] { return store->userInstalledChoices().empty(); }));
}

// Entries in the themes folder and picked files that are no regular file: skipped or refused at
// once, never read (a pipe without a writer would block the main thread for good).
TEST(SyntaxThemeStoreTest, EntriesThatAreNoRegularFileAreNeverRead)
{
    ThemeFixture f;
    f.folder.write(QStringLiteral("Themes/good.json"), themeJSON("Good", "dark", "#000000"));
    const auto odd = [&](const QString& name) { return QFile::encodeName(f.user(name)); };
    // Opening a pipe for reading waits until something opens it for writing, which nothing here
    // does. A mistake would show as a test that hangs, not as a failed check.
    ASSERT_EQ(::mkfifo(odd(QStringLiteral("pipe.json")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(odd(QStringLiteral("pipe.tmTheme")).constData(), 0600), 0);
    // /dev/zero never ends, so reading it to the end would not finish. The entry is a link, so
    // what it points to has to be looked at.
    ASSERT_EQ(::symlink("/dev/zero", odd(QStringLiteral("zero.jsonc")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(f.user(QStringLiteral("folder.json"))));
    // An include that names a pipe beside the theme.
    f.folder.write(QStringLiteral("Themes/includer.json"), R"({"name": "Includer", "include": "./pipe.json", "colors": {"editor.background": "#111111"}})");
    auto store = f.makeStore();
    QStringList users = ThemeFixture::names(store->userInstalledChoices());
    // Includer is listed although its include names a pipe: that include is left out, and the
    // theme still has a background of its own.
    EXPECT_EQ(users, (QStringList { QStringLiteral("Good"), QStringLiteral("Includer") }));

    // `QDir::System` is needed for the pipes and the device to be listed; without it the
    // comparison at the end would miss them.
    const QStringList before = QDir(f.user()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // includer.json is listed from the folder but refused here, because installing insists on
    // every include being followed.
    for (const char* name : { "pipe.json", "pipe.tmTheme", "zero.jsonc", "folder.json", "includer.json" }) {
        const auto refused = store->install(f.user(QString::fromUtf8(name)));
        EXPECT_FALSE(refused) << name;
    }
    // The picked files lie in the themes folder itself, so this shows that a refused install
    // neither adds a copy nor takes away the original.
    EXPECT_EQ(QDir(f.user()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
}
