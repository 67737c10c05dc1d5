/*
 * Checks how DiffSettings reads, clamps, stores and announces preferences kept in a JSON file. A
 * test gets a path from PreferencesFile, opens a DiffSettings on it with a launch font override or
 * none, and compares the getters, the change signals and the raw stored values. To test
 * persistence, a store's pending changes are flushed, its bytes are copied under a new name, and
 * that copy is parsed as plain JSON or opened by a second store. Tables of small cases drive most
 * of the value checks, with lambdas standing in for the getter or setter under test. The tests
 * share no mutable state, since each one that needs a store creates its own PreferencesFile.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>
#include <QtGui/QFontDatabase>

#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"

#include <functional>

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

// Stored keys carry this prefix in front of the short names used in the tables, so "diff.tabWidth"
// becomes "dev.hollowmere.tavlon.diff.tabWidth". Keys are compared as exact text, so a spelling
// change here or in a table makes a lookup miss.
QString prefixed(const char* name)
{
    return QStringLiteral("dev.hollowmere.tavlon.") + QString::fromLatin1(name);
}

// A preferences file in a temporary folder. Every file gets a new name: QSettings shares the
// parsed contents of a path between its objects, and a fresh path makes a store really parse
// the bytes on disk.
class PreferencesFile {
public:
    // Seeds a store with exactly the given keys and native JSON types, and hands back the path to
    // open it from.
    QString write(const QJsonObject& object) { return folder_.write(nextName(), QJsonDocument(object).toJson()); }
    // A copy of what `settings` has written so far, under a new name.
    QString copyOf(DiffSettings& settings)
    {
        // QSettings holds changes in memory and writes them out later, so the flush has to come
        // before the read. Without it the copy could lack the latest values.
        UserDefaults::writeNow(settings.defaults());
        return folder_.write(nextName(), readFile(UserDefaults::filePath(settings.defaults())));
    }
    // Only reserves a name and creates nothing, so a store opened on it starts without any keys
    // and a test can tell whether the store itself created the file.
    QString emptyPath() { return folder_.filePath(nextName()); }

    // A file that cannot be opened yields empty bytes instead of an error. Parsed as JSON these
    // give an empty object, so the caller's expectations about keys fail rather than the helper.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // The counter goes up before it is used, so the names run prefs-1.json, prefs-2.json and so
    // on. They are unique only within one PreferencesFile, which is enough because each has its
    // own folder.
    QString nextName() { return QStringLiteral("prefs-%1.json").arg(++count_); }
    TempFolder folder_;
    int count_ = 0;
};

// Counts the emissions of one change signal.
template <class Signal> std::shared_ptr<int> countEmissions(DiffSettings& settings, Signal signal)
{
    // The lambda and the caller share ownership of the counter, so it stays valid for whichever of
    // them lives longer. Emissions before this call are not counted.
    auto count = std::make_shared<int>(0);
    // The settings object is both sender and context, so the connection ends when it is destroyed.
    QObject::connect(&settings, signal, &settings, [count] { ++*count; });
    return count;
}

// The full set of 28 keys that a completely filled store contains. A new setting needs its key
// here and a setter call in WritesEverySettingInItsTypeAndReadsItBack, because that test compares
// the whole key list. The order does not matter, as the test sorts a copy.
const QStringList allKeys {
    prefixed("diff.fontSize"),
    prefixed("diff.fontFamily"),
    prefixed("openInWindows"),
    prefixed("diff.dimUnchangedLines"),
    prefixed("diff.whitespace"),
    prefixed("diff.showLineNumbers"),
    prefixed("diff.tabWidth"),
    prefixed("diff.viewMode"),
    prefixed("merge.viewMode"),
    prefixed("image.viewMode"),
    prefixed("diff.collapseUnchanged"),
    prefixed("diff.collapseContext"),
    prefixed("review.listMode"),
    prefixed("diff.showsBlame"),
    prefixed("diff.showsFileHistory"),
    prefixed("image.showsPixelInspector"),
    prefixed("image.pixelCopyFormat"),
    prefixed("diff.syntaxHighlighting"),
    prefixed("diff.wrapDefault"),
    prefixed("diff.themeDark"),
    prefixed("diff.themeLight"),
    prefixed("diff.invisibles"),
    prefixed("appearance"),
    prefixed("reveal.terminalBundleID"),
    prefixed("folderRespectGitIgnore"),
    prefixed("folderIgnoreNodeModules"),
    prefixed("folderIgnorePatterns"),
    prefixed("merge.cleanupLeftovers"),
};

} // namespace

// Pins the default of each setting, then shows that reading them leaves no trace, neither as keys
// in the store nor as a file on disk. Other tests lean on these defaults: a rejected stored value
// is recognised by the getter returning the value listed here.
TEST(DiffSettings, EmptyStoreReadsEveryDefaultAndWritesNothing)
{
    PreferencesFile file;
    const QString path = file.emptyPath();
    {
        // The store lives in its own block so that it is destroyed before the file check.
        // QSettings writes pending changes on destruction, so a getter that stored something would
        // have produced the file by then.
        DiffSettings settings(path, std::nullopt);
        EXPECT_EQ(settings.fontSize(), 12);
        EXPECT_EQ(settings.fontFamily(), std::nullopt);
        EXPECT_FALSE(settings.isPreviewingFontFamily());
        EXPECT_FALSE(settings.opensComparisonsInWindows());
        EXPECT_TRUE(settings.dimUnchangedLines());
        EXPECT_EQ(settings.whitespace(), DiffOptions::Whitespace::exact);
        EXPECT_TRUE(settings.showLineNumbers());
        EXPECT_EQ(settings.tabWidth(), 4);
        EXPECT_EQ(settings.viewMode(), DiffViewMode::blocks);
        EXPECT_EQ(settings.mergeViewMode(), DiffViewMode::blocks);
        EXPECT_EQ(settings.imageViewMode(), ImageViewMode::twoUp);
        EXPECT_EQ(settings.collapseUnchanged(), CollapseDefault::automatic);
        EXPECT_EQ(settings.collapseContext(), 3);
        EXPECT_EQ(settings.reviewListMode(), ReviewListMode::grouped);
        EXPECT_FALSE(settings.showsBlame());
        EXPECT_FALSE(settings.showsFileHistory());
        EXPECT_FALSE(settings.showsPixelInspector());
        EXPECT_EQ(settings.pixelCopyFormat(), PixelCopyFormat::hex);
        EXPECT_TRUE(settings.syntaxHighlighting());
        EXPECT_EQ(settings.wrapDefault(), WrapDefault::always);
        // The default theme is a non-empty identifier, which keeps "nothing stored" apart from a
        // stored empty string; the latter is returned as it is.
        EXPECT_EQ(settings.themeDarkID(), QStringLiteral("__tavlon_default__"));
        EXPECT_EQ(settings.themeLightID(), QStringLiteral("__tavlon_default__"));
        EXPECT_EQ(settings.invisibles(), InvisiblesMode::never);
        EXPECT_EQ(settings.appearance(), AppAppearance::system);
        EXPECT_EQ(settings.terminalBundleID(), QStringLiteral("com.apple.Terminal"));
        EXPECT_TRUE(settings.respectGitIgnore());
        EXPECT_FALSE(settings.excludeNodeModules());
        EXPECT_EQ(settings.folderIgnorePatterns(), QString());
        EXPECT_TRUE(settings.cleanupMergeLeftovers());
        // Runs after the getters, so it would catch one that saved its default as a side effect.
        EXPECT_TRUE(settings.defaults().allKeys().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path));
}

// A number outside the range is moved to the nearest bound, while a value of the wrong type or
// form gives the default. So a font size of 30 reads as 24, but the text "14" reads as 12, not 14.
TEST(DiffSettings, ClampsAndDefaultsStoredNumbers)
{
    struct Case {
        const char* key;
        QJsonValue stored;
        // Returning double lets fractional font sizes and whole-number settings share one table.
        // The expected values are all exactly representable, so comparing with EXPECT_EQ is sound.
        std::function<double(const DiffSettings&)> read;
        double expected;
    };
    const auto fontSize = [](const DiffSettings& s) { return s.fontSize(); };
    const auto tabWidth = [](const DiffSettings& s) { return double(s.tabWidth()); };
    const auto collapseContext = [](const DiffSettings& s) { return double(s.collapseContext()); };
    // Whole-number settings reject fractions instead of rounding. A tab width of 4.5 gives 4 and a
    // context of 2.5 gives 3, which are the two defaults; rounding up would have given 5 in the
    // first case and truncating 2 in the second. A tab width of 1e300 also gives the default 4,
    // not the upper bound 16, while a font size keeps its fraction, as 13.5 shows.
    const Case cases[] = {
        { "diff.fontSize", 30, fontSize, 24 },
        { "diff.fontSize", 4.5, fontSize, 9 },
        { "diff.fontSize", 13.5, fontSize, 13.5 },
        { "diff.fontSize", QStringLiteral("14"), fontSize, 12 },
        { "diff.fontSize", true, fontSize, 12 },
        { "diff.tabWidth", 0, tabWidth, 1 },
        { "diff.tabWidth", 40, tabWidth, 16 },
        { "diff.tabWidth", 4.5, tabWidth, 4 },
        { "diff.tabWidth", 8, tabWidth, 8 },
        { "diff.tabWidth", 1e300, tabWidth, 4 },
        { "diff.tabWidth", QStringLiteral("8"), tabWidth, 4 },
        { "diff.collapseContext", 40, collapseContext, 25 },
        { "diff.collapseContext", -5, collapseContext, 0 },
        { "diff.collapseContext", 7, collapseContext, 7 },
        { "diff.collapseContext", 2.5, collapseContext, 3 },
    };
    PreferencesFile file;
    for (const Case& c : cases) {
        // A JSON document needs an array or object at its top, so the value is wrapped in an array
        // for printing. A failure then shows, for example, "diff.fontSize [30]", which also tells
        // the number 8 from the text "8".
        SCOPED_TRACE(std::string(c.key) + " "
            + QJsonDocument(QJsonArray { c.stored }).toJson(QJsonDocument::Compact).toStdString());
        DiffSettings settings(file.write(QJsonObject { { prefixed(c.key), c.stored } }), std::nullopt);
        EXPECT_EQ(c.read(settings), c.expected);
        // Reading never writes back, not even a clamped value.
        EXPECT_EQ(settings.defaults().value(prefixed(c.key)), c.stored.toVariant());
    }
}

// Setters clamp before they compare, signal and store, so a change is judged by the clamped value
// and not by the argument.
TEST(DiffSettings, SettingNumbersClampsAndWritesTheClampedValue)
{
    PreferencesFile file;
    DiffSettings settings(file.emptyPath(), std::nullopt);
    const auto fontSizeChanges = countEmissions(settings, &DiffSettings::fontSizeChanged);
    const auto tabWidthChanges = countEmissions(settings, &DiffSettings::tabWidthChanged);
    const auto contextChanges = countEmissions(settings, &DiffSettings::collapseContextChanged);

    // 5 is raised to 9, which differs from the default 12, so one signal is sent. Passing 9 next
    // matches the value already held and sends none.
    settings.setFontSize(5);
    EXPECT_EQ(settings.fontSize(), 9);
    EXPECT_EQ(*fontSizeChanges, 1);
    settings.setFontSize(9);
    EXPECT_EQ(*fontSizeChanges, 1);
    settings.setFontSize(30);
    EXPECT_EQ(settings.fontSize(), 24);

    settings.setTabWidth(0);
    EXPECT_EQ(settings.tabWidth(), 1);
    settings.setTabWidth(40);
    EXPECT_EQ(settings.tabWidth(), 16);
    // Two changes: from the default 4 to 1, then from 1 to 16.
    EXPECT_EQ(*tabWidthChanges, 2);

    settings.setCollapseContext(40);
    EXPECT_EQ(settings.collapseContext(), 25);
    settings.setCollapseContext(-1);
    EXPECT_EQ(settings.collapseContext(), 0);
    // The context went from 3 to 25 and from 25 to 0, which makes two signals. This call sets the
    // 0 already held, so the count stays at two.
    settings.setCollapseContext(0);
    EXPECT_EQ(*contextChanges, 2);

    // Parses the bytes without DiffSettings, because its getters clamp as well and would hide an
    // unclamped number in the file.
    const QJsonObject written = QJsonDocument::fromJson(PreferencesFile::readFile(file.copyOf(settings))).object();
    EXPECT_EQ(written.value(prefixed("diff.fontSize")), QJsonValue(24));
    EXPECT_EQ(written.value(prefixed("diff.tabWidth")), QJsonValue(16));
    EXPECT_EQ(written.value(prefixed("diff.collapseContext")), QJsonValue(0));

    settings.setCollapseContext(40);
    DiffSettings reread(file.copyOf(settings), std::nullopt);
    EXPECT_EQ(reread.collapseContext(), 25);
    // The getter alone proves little here, since it would also turn a stored 40 into 25. The raw
    // value shows that 25 was what got written.
    EXPECT_EQ(reread.defaults().value(prefixed("diff.collapseContext")).toInt(), 25);
}

// Setting a value equal to the default still records it as an explicit choice, yet sends no change
// signal. An early return for equal values in a setter would break the first half of that rule.
TEST(DiffSettings, EverySetWritesTheKeyEvenWhenTheValueIsUnchanged)
{
    struct Case {
        const char* key;
        // Passes the getter's own result back to the setter, so the value cannot differ from the
        // current one whatever the default is.
        std::function<void(DiffSettings&)> setCurrentValue;
    };
    const Case cases[] = {
        { "diff.showsBlame", [](DiffSettings& s) { s.setShowsBlame(s.showsBlame()); } },
        { "openInWindows", [](DiffSettings& s) { s.setOpensComparisonsInWindows(s.opensComparisonsInWindows()); } },
        { "folderRespectGitIgnore", [](DiffSettings& s) { s.setRespectGitIgnore(s.respectGitIgnore()); } },
        { "diff.fontSize", [](DiffSettings& s) { s.setFontSize(s.fontSize()); } },
        { "diff.tabWidth", [](DiffSettings& s) { s.setTabWidth(s.tabWidth()); } },
        { "diff.viewMode", [](DiffSettings& s) { s.setViewMode(s.viewMode()); } },
        { "diff.whitespace", [](DiffSettings& s) { s.setWhitespace(s.whitespace()); } },
        { "diff.themeDark", [](DiffSettings& s) { s.setThemeDarkID(s.themeDarkID()); } },
    };
    PreferencesFile file;
    DiffSettings settings(file.emptyPath(), std::nullopt);
    // One counter serves all eight signals, as the expected total is zero and it does not matter
    // which one would have fired.
    int emitted = 0;
    QObject::connect(&settings, &DiffSettings::showsBlameChanged, [&] { ++emitted; });
    QObject::connect(&settings, &DiffSettings::opensComparisonsInWindowsChanged, [&] { ++emitted; });
    QObject::connect(&settings, &DiffSettings::respectGitIgnoreChanged, [&] { ++emitted; });
    QObject::connect(&settings, &DiffSettings::fontSizeChanged, [&] { ++emitted; });
    QObject::connect(&settings, &DiffSettings::tabWidthChanged, [&] { ++emitted; });
    QObject::connect(&settings, &DiffSettings::viewModeChanged, [&] { ++emitted; });
    QObject::connect(&settings, &DiffSettings::whitespaceChanged, [&] { ++emitted; });
    QObject::connect(&settings, &DiffSettings::themeDarkIDChanged, [&] { ++emitted; });
    for (const Case& c : cases) {
        c.setCurrentValue(settings);
        // The store began empty and the key is checked right after its setter ran.
        EXPECT_TRUE(settings.defaults().contains(prefixed(c.key))) << c.key;
    }
    EXPECT_EQ(emitted, 0);
}

// Each value set below differs from the default, so a setting that failed to be stored or read
// back would show up as its default.
TEST(DiffSettings, WritesEverySettingInItsTypeAndReadsItBack)
{
    PreferencesFile file;
    DiffSettings settings(file.emptyPath(), std::nullopt);
    settings.setFontSize(13.5);
    settings.setFontFamily(QStringLiteral("Some Mono"));
    settings.setOpensComparisonsInWindows(true);
    settings.setDimUnchangedLines(false);
    settings.setWhitespace(DiffOptions::Whitespace::ignoreAll);
    settings.setShowLineNumbers(false);
    settings.setTabWidth(8);
    settings.setViewMode(DiffViewMode::fluid);
    settings.setMergeViewMode(DiffViewMode::unified);
    settings.setImageViewMode(ImageViewMode::onion);
    settings.setCollapseUnchanged(CollapseDefault::never);
    settings.setCollapseContext(5);
    settings.setReviewListMode(ReviewListMode::tree);
    settings.setShowsBlame(true);
    settings.setShowsFileHistory(true);
    settings.setShowsPixelInspector(true);
    settings.setPixelCopyFormat(PixelCopyFormat::swiftUI);
    settings.setSyntaxHighlighting(false);
    settings.setWrapDefault(WrapDefault::prose);
    settings.setThemeDarkID(QStringLiteral("dark-theme"));
    // Unlike the font family, an empty theme identifier is stored as an empty string instead of
    // removing the key. The key list and the themeLight check below both depend on this.
    settings.setThemeLightID(QString());
    settings.setInvisibles(InvisiblesMode::automatic);
    settings.setAppearance(AppAppearance::dark);
    settings.setTerminalBundleID(QStringLiteral("org.gnome.Terminal"));
    settings.setRespectGitIgnore(false);
    settings.setExcludeNodeModules(true);
    // The line break inside the text has to survive JSON escaping and come back unchanged.
    settings.setFolderIgnorePatterns(QStringLiteral("*.o\nbuild/"));
    settings.setCleanupMergeLeftovers(false);

    // Another program reads plain JSON with the keys exactly as spelled and native types.
    const QString copy = file.copyOf(settings);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(PreferencesFile::readFile(copy), &error);
    // Stops the test on a parse error, since the checks that follow would only repeat the same
    // failure key by key.
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonObject json = document.object();
    // QJsonObject returns its keys sorted, so the expected list is sorted too. Comparing whole
    // lists catches a missing key as well as an unexpected one.
    QStringList expectedKeys = allKeys;
    expectedKeys.sort();
    EXPECT_EQ(json.keys(), expectedKeys);
    EXPECT_EQ(json.value(prefixed("diff.fontSize")), QJsonValue(13.5));
    EXPECT_EQ(json.value(prefixed("diff.fontFamily")), QJsonValue(QStringLiteral("Some Mono")));
    EXPECT_EQ(json.value(prefixed("openInWindows")), QJsonValue(true));
    EXPECT_EQ(json.value(prefixed("diff.whitespace")), QJsonValue(QStringLiteral("ignoreAll")));
    EXPECT_EQ(json.value(prefixed("diff.tabWidth")), QJsonValue(8));
    EXPECT_EQ(json.value(prefixed("merge.viewMode")), QJsonValue(QStringLiteral("unified")));
    EXPECT_EQ(json.value(prefixed("image.viewMode")), QJsonValue(QStringLiteral("onion")));
    EXPECT_EQ(json.value(prefixed("image.pixelCopyFormat")), QJsonValue(QStringLiteral("swiftUI")));
    EXPECT_EQ(json.value(prefixed("review.listMode")), QJsonValue(QStringLiteral("tree")));
    EXPECT_EQ(json.value(prefixed("diff.themeLight")), QJsonValue(QString()));
    EXPECT_EQ(json.value(prefixed("folderIgnoreNodeModules")), QJsonValue(true));

    // Opens the copy rather than the original path, so the values come from parsed JSON and not
    // from what the first store holds in memory.
    DiffSettings reread(copy, std::nullopt);
    EXPECT_EQ(reread.fontSize(), 13.5);
    EXPECT_EQ(reread.fontFamily(), QStringLiteral("Some Mono"));
    EXPECT_TRUE(reread.opensComparisonsInWindows());
    EXPECT_FALSE(reread.dimUnchangedLines());
    EXPECT_EQ(reread.whitespace(), DiffOptions::Whitespace::ignoreAll);
    EXPECT_FALSE(reread.showLineNumbers());
    EXPECT_EQ(reread.tabWidth(), 8);
    EXPECT_EQ(reread.viewMode(), DiffViewMode::fluid);
    EXPECT_EQ(reread.mergeViewMode(), DiffViewMode::unified);
    EXPECT_EQ(reread.imageViewMode(), ImageViewMode::onion);
    EXPECT_EQ(reread.collapseUnchanged(), CollapseDefault::never);
    EXPECT_EQ(reread.collapseContext(), 5);
    EXPECT_EQ(reread.reviewListMode(), ReviewListMode::tree);
    EXPECT_TRUE(reread.showsBlame());
    EXPECT_TRUE(reread.showsFileHistory());
    EXPECT_TRUE(reread.showsPixelInspector());
    EXPECT_EQ(reread.pixelCopyFormat(), PixelCopyFormat::swiftUI);
    EXPECT_FALSE(reread.syntaxHighlighting());
    EXPECT_EQ(reread.wrapDefault(), WrapDefault::prose);
    EXPECT_EQ(reread.themeDarkID(), QStringLiteral("dark-theme"));
    EXPECT_EQ(reread.themeLightID(), QString());
    EXPECT_EQ(reread.invisibles(), InvisiblesMode::automatic);
    EXPECT_EQ(reread.appearance(), AppAppearance::dark);
    EXPECT_EQ(reread.terminalBundleID(), QStringLiteral("org.gnome.Terminal"));
    EXPECT_FALSE(reread.respectGitIgnore());
    EXPECT_TRUE(reread.excludeNodeModules());
    EXPECT_EQ(reread.folderIgnorePatterns(), QStringLiteral("*.o\nbuild/"));
    EXPECT_FALSE(reread.cleanupMergeLeftovers());
}

// Every case of every stored enumeration, written by one store and read by the next. Round i
// sets each choice to its i-th case (wrapping around), so four rounds cover every case.
TEST(DiffSettings, EveryChoiceRoundTripsThroughTheFile)
{
    // Hides the enumeration type behind two functions that take only a round number, which lets
    // settings of different types share one array.
    struct Choice {
        std::function<void(DiffSettings&, int round)> set;
        std::function<bool(const DiffSettings&, int round)> readsBack;
    };
    // Builds a Choice from a list of cases and a pair of member function pointers. The list is
    // captured by value, so both lambdas keep their own copy after this call returns. The
    // remainder wraps short lists around: with three cases, rounds 0 to 3 use cases 0, 1, 2 and 0.
    const auto choice = [](auto cases, auto set, auto get) {
        return Choice { [=](DiffSettings& s, int round) { std::invoke(set, s, cases[round % cases.size()]); },
            [=](const DiffSettings& s, int round) { return std::invoke(get, s) == cases[round % cases.size()]; } };
    };
    const Choice choices[] = {
        choice(allCases<DiffOptions::Whitespace>(), &DiffSettings::setWhitespace, &DiffSettings::whitespace),
        choice(allCases<DiffViewMode>(), &DiffSettings::setViewMode, &DiffSettings::viewMode),
        choice(allCases<DiffViewMode>(), &DiffSettings::setMergeViewMode, &DiffSettings::mergeViewMode),
        choice(allCases<ImageViewMode>(), &DiffSettings::setImageViewMode, &DiffSettings::imageViewMode),
        choice(allCases<CollapseDefault>(), &DiffSettings::setCollapseUnchanged, &DiffSettings::collapseUnchanged),
        choice(allCases<ReviewListMode>(), &DiffSettings::setReviewListMode, &DiffSettings::reviewListMode),
        choice(allCases<PixelCopyFormat>(), &DiffSettings::setPixelCopyFormat, &DiffSettings::pixelCopyFormat),
        choice(allCases<WrapDefault>(), &DiffSettings::setWrapDefault, &DiffSettings::wrapDefault),
        choice(allCases<InvisiblesMode>(), &DiffSettings::setInvisibles, &DiffSettings::invisibles),
        choice(allCases<AppAppearance>(), &DiffSettings::setAppearance, &DiffSettings::appearance),
    };
    PreferencesFile file;
    // The number of rounds must be at least the length of the longest case list. If an enumeration
    // grows to a fifth case, raise this bound, or the new case is left out without any failure.
    for (int round = 0; round < 4; ++round) {
        // Each round starts from an empty store, so a value left over from the previous round
        // cannot satisfy a check.
        DiffSettings writer(file.emptyPath(), std::nullopt);
        for (const Choice& c : choices)
            c.set(writer, round);
        const DiffSettings reader(file.copyOf(writer), std::nullopt);
        for (std::size_t i = 0; i < std::size(choices); ++i)
            EXPECT_TRUE(choices[i].readsBack(reader, round)) << "choice " << i << ", round " << round;
    }
}

// Stored choices must match their spelling exactly, including case and trailing spaces, and
// Booleans must be real JSON Booleans. Anything else reads as the default: "Fluid" gives blocks,
// and both 1 and "true" leave showsBlame false.
TEST(DiffSettings, ReadsStoredChoicesTextsAndBooleansStrictly)
{
    struct Case {
        const char* key;
        QJsonValue stored;
        // A predicate rather than an expected value, because the getters return different types.
        std::function<bool(const DiffSettings&)> holds;
    };
    // Empty text is a valid value for the theme and terminal identifiers and is kept, whereas a
    // number stored for the theme gives the default identifier. The text "NO" does not switch off
    // respectGitIgnore, since only a real false does.
    const Case cases[] = {
        { "diff.viewMode", QStringLiteral("fluid"), [](auto& s) { return s.viewMode() == DiffViewMode::fluid; } },
        { "diff.viewMode", QStringLiteral("Fluid"), [](auto& s) { return s.viewMode() == DiffViewMode::blocks; } },
        { "diff.viewMode", 1, [](auto& s) { return s.viewMode() == DiffViewMode::blocks; } },
        { "merge.viewMode", QStringLiteral("unified "),
            [](auto& s) { return s.mergeViewMode() == DiffViewMode::blocks; } },
        { "diff.whitespace", QStringLiteral("IgnoreTrailing"),
            [](auto& s) { return s.whitespace() == DiffOptions::Whitespace::exact; } },
        { "diff.whitespace", QStringLiteral("ignoreTrailing"),
            [](auto& s) { return s.whitespace() == DiffOptions::Whitespace::ignoreTrailing; } },
        { "diff.wrapDefault", QStringLiteral("Always"),
            [](auto& s) { return s.wrapDefault() == WrapDefault::always; } },
        { "diff.wrapDefault", QStringLiteral("never"), [](auto& s) { return s.wrapDefault() == WrapDefault::never; } },
        { "diff.themeDark", QString(), [](auto& s) { return s.themeDarkID().isEmpty(); } },
        { "diff.themeDark", 5, [](auto& s) { return s.themeDarkID() == QStringLiteral("__tavlon_default__"); } },
        { "reveal.terminalBundleID", QString(), [](auto& s) { return s.terminalBundleID().isEmpty(); } },
        { "folderIgnorePatterns", true, [](auto& s) { return s.folderIgnorePatterns().isEmpty(); } },
        { "diff.showsBlame", QStringLiteral("true"), [](auto& s) { return !s.showsBlame(); } },
        { "diff.showsBlame", 1, [](auto& s) { return !s.showsBlame(); } },
        { "folderRespectGitIgnore", QStringLiteral("NO"), [](auto& s) { return s.respectGitIgnore(); } },
        { "folderRespectGitIgnore", false, [](auto& s) { return !s.respectGitIgnore(); } },
        // The window preference keeps the loose Boolean reading of its key.
        { "openInWindows", QStringLiteral("YES"), [](auto& s) { return s.opensComparisonsInWindows(); } },
        { "openInWindows", 1, [](auto& s) { return s.opensComparisonsInWindows(); } },
        { "openInWindows", QStringLiteral("no"), [](auto& s) { return !s.opensComparisonsInWindows(); } },
    };
    PreferencesFile file;
    for (const Case& c : cases) {
        DiffSettings settings(file.write(QJsonObject { { prefixed(c.key), c.stored } }), std::nullopt);
        EXPECT_TRUE(c.holds(settings))
            << c.key << " " << QJsonDocument(QJsonArray { c.stored }).toJson(QJsonDocument::Compact).toStdString();
    }
}

// Covers the one setting that can be absent. No value and empty text both mean "no family", and
// whether a set reaches the store depends on the preview flag and the launch override.
TEST(DiffSettings, FontFamilyIsRemovedWhenEmptyAndNeverWrittenWhileOverriddenOrPreviewed)
{
    PreferencesFile file;
    const QString key = prefixed("diff.fontFamily");
    {
        // An empty string already in the file reads as no family, the same as a missing key.
        DiffSettings settings(file.write(QJsonObject { { key, QString() } }), std::nullopt);
        EXPECT_EQ(settings.fontFamily(), std::nullopt);
        settings.setFontFamily(QStringLiteral("Mono A"));
        EXPECT_EQ(settings.defaults().value(key), QStringLiteral("Mono A"));
        // Empty text removes the key here, and nullopt does the same a few lines below. The family
        // is set again in between so that the second removal has something to remove.
        settings.setFontFamily(QString());
        EXPECT_FALSE(settings.defaults().contains(key));
        EXPECT_EQ(settings.fontFamily(), std::nullopt);
        settings.setFontFamily(QStringLiteral("Mono A"));
        settings.setFontFamily(std::nullopt);
        EXPECT_FALSE(settings.defaults().contains(key));

        // The picker previews families without writing; its final choice is written.
        const auto changes = countEmissions(settings, &DiffSettings::fontFamilyChanged);
        // While previewing, a new family takes effect and sends its signal but stays out of the
        // store.
        settings.setPreviewingFontFamily(true);
        settings.setFontFamily(QStringLiteral("Mono B"));
        EXPECT_EQ(settings.fontFamily(), QStringLiteral("Mono B"));
        EXPECT_EQ(*changes, 1);
        EXPECT_FALSE(settings.defaults().contains(key));
        // Previewing has to end before the final choice is set, because a set made during it is
        // not written. The family is already "Mono B" at that point, so the last call adds the key
        // but no second signal.
        settings.setPreviewingFontFamily(false);
        settings.setFontFamily(QStringLiteral("Mono B"));
        EXPECT_EQ(settings.defaults().value(key), QStringLiteral("Mono B"));
        EXPECT_EQ(*changes, 1);
    }

    // A launch override wins over the stored family and is never written; a choice made while
    // it holds lasts for this run only.
    const QString stored = file.write(QJsonObject { { key, QStringLiteral("Stored Mono") } });
    DiffSettings overridden(stored, QStringLiteral("Launch Mono"));
    EXPECT_EQ(overridden.fontFamily(), QStringLiteral("Launch Mono"));
    const auto changes = countEmissions(overridden, &DiffSettings::fontFamilyChanged);
    // Both calls change the family in effect, first to "Chosen Mono" and then away from it, hence
    // two signals. Without an override the second call would have removed the key; here the stored
    // family stays.
    overridden.setFontFamily(QStringLiteral("Chosen Mono"));
    overridden.setFontFamily(std::nullopt);
    EXPECT_EQ(*changes, 2);
    EXPECT_EQ(overridden.defaults().value(key), QStringLiteral("Stored Mono"));

    // An empty override counts as none, so the stored family applies again. Opening the same path
    // works here because the overridden store left its key untouched.
    DiffSettings emptyOverride(stored, QString());
    EXPECT_EQ(emptyOverride.fontFamilyOverride(), std::nullopt);
    EXPECT_EQ(emptyOverride.fontFamily(), QStringLiteral("Stored Mono"));
}

// The family is the argument that follows the option. An empty one gives no override, and so do
// arguments that hold only file names.
TEST(DiffSettings, LaunchOverrideComesOnlyFromTheArguments)
{
    EXPECT_EQ(DiffSettings::launchFontFamilyOverride({ "tavlon", "-tavlonFontFamily", "Launch Mono" }),
        QStringLiteral("Launch Mono"));
    EXPECT_EQ(DiffSettings::launchFontFamilyOverride({ "tavlon", "-tavlonFontFamily", "" }), std::nullopt);
    EXPECT_EQ(DiffSettings::launchFontFamilyOverride({ "tavlon", "left.txt", "right.txt" }), std::nullopt);
    // The test program is started without the argument.
    EXPECT_EQ(DiffSettings::launchFontFamilyOverride(), std::nullopt);
}

// Resolving is stricter than storing: the setter takes any name, but resolvedFontFamily returns it
// only if an installed fixed-pitch family has exactly that name.
TEST(DiffSettings, ResolvesOnlyInstalledFixedPitchFamiliesByTheirExactName)
{
    const QStringList fixed = DiffSettings::fixedPitchFontFamilies();
    QStringList proportional;
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family))
            proportional.append(family);
    }
    // Both lists depend on the machine, and first() must not be called on an empty list, so the
    // test is skipped when either kind of font is missing.
    if (fixed.isEmpty() || proportional.isEmpty())
        GTEST_SKIP() << "needs an installed fixed-pitch and an installed proportional font family";

    // The list is expected in case-insensitive order. Neighbours that compare as equal are
    // allowed, and a list of one family passes without a comparison.
    for (qsizetype i = 1; i < fixed.size(); ++i)
        EXPECT_LE(fixed[i - 1].compare(fixed[i], Qt::CaseInsensitive), 0) << fixed[i].toStdString();

    PreferencesFile file;
    DiffSettings settings(file.emptyPath(), std::nullopt);
    EXPECT_EQ(settings.resolvedFontFamily(), std::nullopt);
    settings.setFontFamily(fixed.first());
    EXPECT_EQ(settings.resolvedFontFamily(), fixed.first());
    // A name already in capitals cannot test case sensitivity, so the check runs only when
    // upper-casing changes it, as from "Some Mono" to "SOME MONO".
    if (fixed.first().toUpper() != fixed.first()) {
        settings.setFontFamily(fixed.first().toUpper());
        EXPECT_EQ(settings.resolvedFontFamily(), std::nullopt);
    }
    settings.setFontFamily(proportional.first());
    EXPECT_EQ(settings.resolvedFontFamily(), std::nullopt);
    settings.setFontFamily(QStringLiteral("No Such Family Installed"));
    EXPECT_EQ(settings.resolvedFontFamily(), std::nullopt);
    EXPECT_FALSE(DiffSettings::isFixedPitchFontFamily(QString()));
}

// With always and never the language plays no part. With prose, lines wrap unless the language is
// known not to be prose, so an unknown language wraps.
TEST(DiffSettings, WrapsByDefaultByLanguage)
{
    struct Case {
        WrapDefault wrap;
        std::optional<bool> languageIsProse; // none: unknown language
        bool wraps;
    };
    const Case cases[] = {
        { WrapDefault::always, std::nullopt, true },
        { WrapDefault::always, false, true },
        { WrapDefault::never, std::nullopt, false },
        { WrapDefault::never, true, false },
        { WrapDefault::prose, std::nullopt, true },
        { WrapDefault::prose, true, true },
        { WrapDefault::prose, false, false },
    };
    PreferencesFile file;
    DiffSettings settings(file.emptyPath(), std::nullopt);
    for (const Case& c : cases) {
        // One store serves all cases, as wrapsByDefault has to follow the latest setting without
        // reopening.
        settings.setWrapDefault(c.wrap);
        // On failure the language prints as 1 for prose, 0 for not prose and -1 for unknown.
        EXPECT_EQ(settings.wrapsByDefault(c.languageIsProse), c.wraps)
            << rawValue(c.wrap).toStdString() << " " << (c.languageIsProse ? int(*c.languageIsProse) : -1);
    }
}
