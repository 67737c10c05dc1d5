// One randomized sweep over the settings panes: preferences files holding what a user (or another
// program) may have put there by hand, read by the store, shown by two copies of each pane (two
// openings of the settings window see one store), edited through the panes' controls, and written
// back. A plain model of the reading rules says what every reader must see; the file must keep every
// value the user did not change, byte for byte in meaning.

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QFontDatabase>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSlider>

#include "Folder/GitIgnoreFile.h"
#include "Folder/IgnoreRuleSet.h"
#include "Preferences/FolderSettingsView.h"
#include "Preferences/FontFamilyPicker.h"
#include "Preferences/GeneralSettingsView.h"
#include "Preferences/LiveThemePicker.h"
#include "Preferences/NotificationSettingsView.h"
#include "Preferences/PreferencesTestSupport.h"
#include "Welcome/OnboardingModel.h"

#include <cmath>
#include <map>
#include <random>
#include <set>

using namespace tavlon;
using tavlon::testing::PreferencesFixture;
using tavlon::testing::ScriptedPresenter;
using tavlon::testing::TempFolder;

namespace {

// For example, prefixed("appearance") gives "dev.hollowmere.tavlon.appearance", the form in which
// keys stand in the file and in the set of touched keys.
QString prefixed(const char* name)
{
    return QStringLiteral("dev.hollowmere.tavlon.") + QString::fromLatin1(name);
}

// How the stores read a Boolean key: strictly (only a JSON Boolean counts, else the default) or
// loosely (also numbers and "YES"-like texts). Each pool value carries its loose meaning.
struct BoolValue {
    QJsonValue stored; // Undefined: the key is absent
    bool loose;
};

const std::vector<BoolValue>& boolPool()
{
    // The less obvious loose readings: "  t" is true in spite of its leading spaces and "-007"
    // because it is a number other than zero, while null, an array and an object are false even
    // with true inside. The strict reading needs no column, since strictBool() derives it from the
    // JSON type.
    static const std::vector<BoolValue> pool {
        { QJsonValue::Undefined, false },
        { true, true },
        { false, false },
        { QStringLiteral("YES"), true },
        { QStringLiteral("no"), false },
        { QStringLiteral("  t"), true },
        { QStringLiteral("-007"), true },
        { QStringLiteral("0"), false },
        { QStringLiteral(""), false },
        { 1, true },
        { 0, false },
        { 2.5, true },
        { QJsonValue::Null, false },
        { QJsonArray { true }, false },
        { QJsonObject { { QStringLiteral("a"), true } }, false },
    };
    return pool;
}

// Empty for anything but a JSON Boolean, an absent key included, so the caller's value_or() puts
// in the key's default. A stored 1 or "YES" therefore reads as the default too.
std::optional<bool> strictBool(const QJsonValue& value)
{
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

// The texts a user might have put in a text key; a huge one among them.
QString hugeText()
{
    // 50,004 characters with the no-break space near the very end, so that a text cut short or a
    // space converted on the way shows up in a comparison.
    static const QString text = QString(50'000, u'x') + QStringLiteral("\u00a0end");
    return text;
}

// Pattern lines: plain ones, a no-break space in a name, Windows line ends, a Unicode line
// separator, blank and comment lines.
const QStringList& patternPieces()
{
    // "#comment" and "\#hash" belong together: by the .gitignore convention the first is a
    // comment, the second a pattern for a name that starts with #.
    static const QStringList pieces { QStringLiteral("build/"), QStringLiteral("*.o"), QStringLiteral("!keep.o"),
        QStringLiteral("My\u00a0Docs/"), QStringLiteral("logs/**/*.log"), QStringLiteral("  "),
        QStringLiteral("#comment"), QStringLiteral("\\#hash"), QStringLiteral("/anchored"),
        QStringLiteral("tr\u00e4ume"), QStringLiteral("tab\there") };
    return pieces;
}

const QStringList& lineBreaks()
{
    // CR LF is one break although it has two characters; the last entry is two breaks and leaves a
    // blank line between two pieces.
    static const QStringList breaks { QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
        QStringLiteral("\u2028"), QStringLiteral("\n\n") };
    return breaks;
}

// What the patterns editor holds for a stored text: every kind of line break is one line feed.
QString editorForm(const QString& stored)
{
    // No-break spaces stay as they are. A caller that compares with toPlainText() has to turn them
    // into plain spaces itself.
    QString text = stored;
    // CR LF has to go first: if the lone CR were replaced before it, "a\r\nb" would become
    // "a\n\nb", two line breaks for one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// The plain model: what every reader must see.
struct Model {
    // The initial values are what a reader must see when a key is absent or holds something
    // unusable. Generator::file() replaces them by the meaning of what it stores, and edit() keeps
    // them in step with the controls.
    double fontSize = 12;
    // Empty both for an absent key and for a stored empty text.
    std::optional<QString> fontFamily;
    bool openInWindows = false;
    bool dim = true;
    bool syntax = true;
    bool cleanup = true;
    QString whitespace = QStringLiteral("exact");
    QString wrap = QStringLiteral("always");
    QString collapse = QStringLiteral("automatic");
    QString appearance = QStringLiteral("system");
    int tabWidth = 4;
    int context = 3;
    QString themeDark = QStringLiteral("__tavlon_default__");
    QString themeLight = QStringLiteral("__tavlon_default__");
    QString terminal = QStringLiteral("com.apple.Terminal");
    bool respectGitIgnore = true;
    bool nodeModules = false;
    QString patterns;
    bool notifyEnabled = false;
    bool notifyFiles = true;
    bool notifyCommits = true;
    bool notifyOperations = true;
    bool seenWelcome = false;
};

// The position of a name is also the data its pop-up entry carries: "never" in wrapNames gives 2,
// which the checks pass to findData(). A name outside the list gives -1.
int choiceIndex(const QStringList& names, const QString& name)
{
    return int(names.indexOf(name));
}

// The order in this list, in wrapNames and in collapseNames matters twice: choiceIndex() turns a
// position into entry data, and edit() picks entry n and gives the model the n-th name. A list in
// another order than its pop-up would break both.
const QStringList whitespaceNames { QStringLiteral("exact"), QStringLiteral("ignoreTrailing"),
    QStringLiteral("ignoreAll") };
const QStringList wrapNames { QStringLiteral("prose"), QStringLiteral("always"), QStringLiteral("never") };
const QStringList collapseNames { QStringLiteral("automatic"), QStringLiteral("always"), QStringLiteral("never") };
const QStringList appearanceNames { QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark") };

// The theme identifiers and font families of this machine, learnt once.
struct Catalog {
    QStringList darkThemes;
    QStringList lightThemes;
    QStringList fixedFamilies;
    QString proportionalFamily;
};

const Catalog& catalog()
{
    // Built at the first call rather than as a global object, because QFontDatabase needs the
    // application object to exist.
    static const Catalog known = [] {
        Catalog c;
        // Needed only while the ids are read; its folder goes when the lambda returns. The copied
        // ids are used again with other folders, which works because prepare() writes the same
        // theme files into each of them.
        PreferencesFixture probe;
        for (const ThemeChoice& choice : probe.themes.choices(SyntaxTheme::Appearance::dark))
            c.darkThemes.append(choice.id);
        for (const ThemeChoice& choice : probe.themes.choices(SyntaxTheme::Appearance::light))
            c.lightThemes.append(choice.id);
        c.fixedFamilies = DiffSettings::fixedPitchFontFamilies();
        for (const QString& family : QFontDatabase::families()) {
            // The first proportional family is enough. It serves as a stored family that is
            // installed but not fixed-pitch; without one the field stays empty.
            if (!QFontDatabase::isFixedPitch(family)) {
                c.proportionalFamily = family;
                break;
            }
        }
        return c;
    }();
    return known;
}

// One generated preferences file and the model of how it reads.
struct Generated {
    QJsonObject json;
    Model model;
};

class Generator {
public:
    // The same start gives the same cases again with the same standard library; how
    // uniform_int_distribution maps the engine's numbers is left to the implementation.
    explicit Generator(std::uint32_t start)
        : random_(start)
    {
    }

    // Gives 0 to count - 1. The count must be at least 1, or the distribution would have a
    // reversed range.
    int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    // chance(30) is true for the draws 0 to 29 out of 0 to 99.
    bool chance(int percent) { return below(100) < percent; }
    // Returns a reference into the given list, so the list has to live as long as the result is
    // used, and it must not be empty.
    template <class T> const T& pick(const std::vector<T>& values) { return values[size_t(below(int(values.size())))]; }
    const QString& pick(const QStringList& values) { return values[below(int(values.size()))]; }

    // Fills the JSON and the model side by side: for each value put in the file, the model gets
    // what a reader must make of it. The draws come from one sequence, so adding, removing or
    // moving one changes everything drawn after it, the later files and edits included.
    Generated file()
    {
        Generated g;
        QJsonObject& json = g.json;
        Model& m = g.model;
        // Undefined leaves the key out, the case in which a reader has to use its default.
        const auto maybe = [&](const char* key, const QJsonValue& value) {
            if (!value.isUndefined())
                json.insert(prefixed(key), value);
        };

        // Numbers: in and out of range, fractions, texts and Booleans.
        {
            const std::vector<QJsonValue> sizes { QJsonValue::Undefined, 9, 24, 13, 13.5, 8.99, 30, -4, 1e300, -1e300,
                QStringLiteral("14"), true, QJsonValue::Null };
            const QJsonValue size = pick(sizes);
            maybe("diff.fontSize", size);
            // Only a JSON number counts, and it is clamped, not rejected: 8.99 reads as 9, 30 as
            // 24, and 13.5 stays 13.5. The text "14", true and null read as 12.
            m.fontSize = size.isDouble() ? std::clamp(size.toDouble(), 9.0, 24.0) : 12;
        }
        const auto integer = [&](const char* key, int fallback, int low, int high) {
            // Both ends of the range, a value just outside each and numbers no int can hold. For
            // the tab width, low - 1 and high + 7 are 0 and 23, which read as 1 and 16.
            const std::vector<QJsonValue> values { QJsonValue::Undefined, low, high, low - 1, high + 7, 2, 3, 4, 5, 8,
                12, 4.5, 1e300, -1e300, 1e15, QStringLiteral("8"), false };
            const QJsonValue value = pick(values);
            maybe(key, value);
            int read = fallback;
            if (value.isDouble()) {
                // With the tab width, 1e15 is whole and reads as 16, while 4.5 and 1e300 give the
                // default 4. The clamp works on the double, before the conversion, because 1e15
                // does not fit an int.
                const double number = value.toDouble();
                // Only a whole number within 64 bits counts; anything else gives the default.
                if (std::trunc(number) == number && std::abs(number) < 9e18)
                    read = int(std::clamp<double>(number, low, high));
            }
            return std::clamp(read, low, high);
        };
        m.tabWidth = integer("diff.tabWidth", 4, 1, 16);
        m.context = integer("diff.collapseContext", 3, 0, 25);

        // Choices: every case, and names the store must not take.
        const auto choice = [&](const char* key, const QStringList& names, const QString& fallback) {
            // Matching is exact: "NEVER" and "never " are stored too, and both must read as the
            // fallback, like the number and the Boolean.
            std::vector<QJsonValue> values { QJsonValue::Undefined, QStringLiteral(""), 1, true };
            for (const QString& name : names) {
                values.push_back(name);
                values.push_back(name.toUpper());
                values.push_back(name + QLatin1Char(' '));
            }
            const QJsonValue value = pick(values);
            maybe(key, value);
            return value.isString() && names.contains(value.toString()) ? value.toString() : fallback;
        };
        m.whitespace = choice("diff.whitespace", whitespaceNames, QStringLiteral("exact"));
        m.wrap = choice("diff.wrapDefault", wrapNames, QStringLiteral("always"));
        m.collapse = choice("diff.collapseUnchanged", collapseNames, QStringLiteral("automatic"));
        m.appearance = choice("appearance", appearanceNames, QStringLiteral("system"));

        // Booleans of the general pane (strict, with their defaults) and the window preference (loose).
        const auto strict = [&](const char* key, bool fallback) {
            // Draws from the same pool as the loosely read keys, so a stored "YES" gives the
            // fallback here but true for openInWindows.
            const BoolValue& value = pick(boolPool());
            maybe(key, value.stored);
            return strictBool(value.stored).value_or(fallback);
        };
        m.dim = strict("diff.dimUnchangedLines", true);
        m.syntax = strict("diff.syntaxHighlighting", true);
        m.cleanup = strict("merge.cleanupLeftovers", true);
        {
            const BoolValue& value = pick(boolPool());
            maybe("openInWindows", value.stored);
            // An absent key is false in the pool's loose column, which is also the default of this
            // preference.
            m.openInWindows = value.loose;
        }
        m.respectGitIgnore = strict("folderRespectGitIgnore", true);
        {
            // The folder comparison reads this one loosely when it builds its rules.
            const BoolValue& value = pick(boolPool());
            maybe("folderIgnoreNodeModules", value.stored);
            m.nodeModules = value.loose;
        }

        // Texts.
        const auto text = [&](const char* key, const QString& fallback, QStringList values) {
            values << QString() << hugeText();
            // Two outcomes more than there are texts. With five texts, below(7) gives 0 to 4 for
            // one of them, 5 for an absent key and 6 for a number in place of a text; the last two
            // read as the fallback.
            const int which = below(int(values.size()) + 2);
            if (which == int(values.size()))
                return fallback; // absent
            if (which == int(values.size()) + 1) {
                json.insert(prefixed(key), 5); // not a text
                return fallback;
            }
            json.insert(prefixed(key), values[which]);
            return values[which];
        };
        // An id without a theme and one of the other appearance are stored as well. The store has
        // to return them unchanged even when the picker has no entry for them. value(1) takes the
        // second theme of the other list.
        m.themeDark = text("diff.themeDark", m.themeDark,
            catalog().darkThemes + QStringList { QStringLiteral("deleted-theme"), catalog().lightThemes.value(1) });
        m.themeLight = text("diff.themeLight", m.themeLight,
            catalog().lightThemes + QStringList { QStringLiteral("deleted-theme"), catalog().darkThemes.value(1) });
        // The default is among the candidates too, so it occurs both as a stored text and through
        // an absent key.
        m.terminal = text("reveal.terminalBundleID", m.terminal,
            { QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.kde.konsole"), QStringLiteral("com.apple.Terminal"),
                QStringLiteral("example.unknown.Terminal"), QStringLiteral("caf\u00e9 \u2028 term") });
        {
            QStringList families { QStringLiteral("No Such Mono"), catalog().proportionalFamily };
            // pick() needs a list with entries, so a machine without fixed-pitch fonts goes
            // without the installed candidates.
            if (!catalog().fixedFamilies.isEmpty()) {
                const QString installed = pick(catalog().fixedFamilies);
                // The lower-case copy differs from the installed name unless that is spelt so
                // already: the store has to keep it as it is, while the picker is expected to find
                // no entry for it.
                families << installed << installed.toLower();
            }
            const QString family = text("diff.fontFamily", QString(), families);
            m.fontFamily = family.isEmpty() ? std::nullopt : std::optional(family);
        }
        {
            QString patterns;
            // Up to four pieces joined by random kinds of break, so one text can mix them. With no
            // pieces, the break added below in 30 of 100 cases stands alone.
            const int lines = below(5);
            for (int i = 0; i < lines; ++i) {
                if (i > 0)
                    patterns += pick(lineBreaks());
                patterns += pick(patternPieces());
            }
            if (chance(30))
                patterns += pick(lineBreaks());
            // Listed three times to weight the draw: text() adds an empty and a huge text, an
            // absent key and a number, so three of seven outcomes are these patterns.
            m.patterns = text("folderIgnorePatterns", QString(), { patterns, patterns, patterns });
        }

        // Notification switches: the main one loose, the kinds strict and on by default.
        {
            const BoolValue& value = pick(boolPool());
            maybe("notify.enabled", value.stored);
            // The main switch goes by the loose column and the three kinds by the strict one, so a
            // stored 1 turns the main switch on but only gives a kind its default.
            m.notifyEnabled = value.loose;
        }
        m.notifyFiles = strict("notify.files", true);
        m.notifyCommits = strict("notify.commits", true);
        m.notifyOperations = strict("notify.operations", true);
        m.seenWelcome = strict("hasSeenWelcome", false);
        return g;
    }

    std::mt19937& engine() { return random_; }

private:
    std::mt19937 random_;
};

// The shared objects of the panes over one generated preferences file.
struct Panes {
    explicit Panes(const QByteArray& json)
        : bytes(json)
    {
        workspace.applicationFolders = { folder.filePath(QStringLiteral("applications")) };
    }

    // Members are built in this order: the bytes, the folder, the theme files, the preferences
    // file, the environment, and only then the stores that read them. Moving a store up would open
    // it before its file is there.
    QByteArray bytes;
    TempFolder folder;
    bool prepared = PreferencesFixture::prepare(folder);
    QString path = folder.write(QStringLiteral("preferences.json"), bytes);
    tavlon::testing::ScopedEnvironmentVariable dataHome { "XDG_DATA_HOME",
        QFile::encodeName(folder.filePath(QStringLiteral("data"))) };
    tavlon::testing::ScopedEnvironmentVariable temporary { "TMPDIR",
        QFile::encodeName(folder.filePath(QStringLiteral("tmp"))) };
    tavlon::testing::ScopedEnvironmentVariable appearance { "TAVLON_FORCE_APPEARANCE", QByteArray() };
    DiffSettings settings { path, std::nullopt };
    SyntaxThemeStore themes { settings, folder.filePath(QStringLiteral("Themes")), true,
        folder.filePath(QStringLiteral("shipped")) };
    ScriptedPresenter presenter;
    // Works on the same QSettings as the other settings, unlike in PreferencesFixture, so one file
    // holds all keys and one write covers both stores.
    NotificationSettings notifications { settings.defaults(), presenter };
    SettingsNavigator navigator;
    tavlon::testing::FakePanels panels;
    tavlon::testing::FakeWorkspace workspace;

    PreferenceServices services()
    {
        return { settings, themes, notifications, navigator, panels, workspace,
            folder.filePath(QStringLiteral("applications")) };
    }
};

// Gives null when no child has this name and type. The callers use the result directly, so the
// names here have to match the panes' object names.
template <class T> T* child(QWidget& pane, const char* name)
{
    return pane.findChild<T*>(QString::fromLatin1(name));
}

// Says where a pane shows something other than the model; empty when it agrees.
QStringList generalDisagreements(QWidget& pane, const Model& m)
{
    QStringList wrong;
    // Collects names instead of asserting, so a comparison reports all its mismatches at once; the
    // test expects the joined list to be empty.
    const auto expect = [&wrong](bool holds, const QString& what) {
        if (!holds)
            wrong << what;
    };
    const auto combo = [&](const char* name) { return child<QComboBox>(pane, name); };
    expect(combo("tavlon.settings.general.openIn")->currentData() == QVariant(m.openInWindows), "open in");
    auto* slider = child<QSlider>(pane, "tavlon.settings.general.fontSize");
    // The slider and its label show whole points: a stored 13.5 appears as 13 in both, while the
    // store keeps returning 13.5.
    expect(slider->value() == int(m.fontSize), QStringLiteral("font size slider %1").arg(slider->value()));
    expect(child<QLabel>(pane, "tavlon.settings.general.fontSizeText")->text()
            == QStringLiteral("%1 pt").arg(int(m.fontSize)),
        "font size text");
    for (const QString& name : appearanceNames) {
        const QString segment = name.left(1).toUpper() + name.mid(1);
        auto* button = pane.findChild<QAbstractButton*>(
            QStringLiteral("tavlon.settings.general.appearance.") + segment.toLower());
        // Each segment is checked both ways, so the model's one has to be on and the other two
        // off.
        expect(button->isChecked() == (name == m.appearance), "appearance " + name);
    }
    expect(child<QCheckBox>(pane, "tavlon.settings.general.dimUnchanged")->isChecked() == m.dim, "dim");
    expect(child<QCheckBox>(pane, "tavlon.settings.general.syntaxHighlighting")->isChecked() == m.syntax, "syntax");
    expect(child<QCheckBox>(pane, "tavlon.settings.general.cleanupMerge")->isChecked() == m.cleanup, "cleanup");
    for (const auto& [name, stored] :
        { std::pair { "tavlon.settings.general.themeDark", m.themeDark },
            std::pair { "tavlon.settings.general.themeLight", m.themeLight } }) {
        auto* picker = child<LiveThemePicker>(pane, name);
        // Both theme pickers follow the highlighting switch, and edit() passes over them while
        // they are disabled.
        expect(picker->isEnabled() == m.syntax, QString::fromLatin1(name) + " enabled");
        // A stored theme no entry carries leaves the pop-up without a selection.
        expect(picker->currentIndex() == picker->findData(stored), QString::fromLatin1(name));
    }
    // findData() gives -1 when no entry carries the value, for example a tab width the pop-up does
    // not offer. The box is then expected to have no selection, not some nearby entry.
    const auto choiceShows = [&](const char* name, const QVariant& value) {
        auto* box = combo(name);
        expect(box->currentIndex() == box->findData(value), QString::fromLatin1(name));
    };
    choiceShows("tavlon.settings.general.wrap", choiceIndex(wrapNames, m.wrap));
    choiceShows("tavlon.settings.general.tabWidth", m.tabWidth);
    choiceShows("tavlon.settings.general.whitespace", choiceIndex(whitespaceNames, m.whitespace));
    choiceShows("tavlon.settings.general.collapse", choiceIndex(collapseNames, m.collapse));
    choiceShows("tavlon.settings.general.context", m.context);
    // Disabled for "never" alone, the state in which edit() cannot change the context.
    expect(combo("tavlon.settings.general.context")->isEnabled() == (m.collapse != QLatin1String("never")),
        "context enabled");
    auto* terminal = combo("tavlon.settings.general.terminal");
    // Stricter than the other pop-ups: any stored terminal, known or not, must have an entry of
    // its own and be selected, so -1 is not accepted.
    expect(terminal->currentIndex() >= 0 && terminal->currentData().toString() == m.terminal, "terminal");
    auto* font = child<FontFamilyPicker>(pane, "tavlon.settings.general.font");
    // Only an exact name from the fixed-pitch list selects its entry. An unknown, proportional or
    // differently spelt family leaves the picker on its first entry, although the store still
    // returns the stored name.
    const bool resolves = m.fontFamily && catalog().fixedFamilies.contains(*m.fontFamily);
    expect(resolves ? font->currentData().toString() == *m.fontFamily : font->currentIndex() == 0,
        "font " + font->currentText());
    return wrong;
}

QStringList folderDisagreements(QWidget& pane, const Model& m)
{
    QStringList wrong;
    if (child<QCheckBox>(pane, "tavlon.settings.folders.respectGitIgnore")->isChecked() != m.respectGitIgnore)
        wrong << "respect .gitignore";
    if (child<QCheckBox>(pane, "tavlon.settings.folders.excludeNodeModules")->isChecked() != m.nodeModules)
        wrong << "node_modules";
    // toPlainText() gives no-break spaces as plain ones, so the expected text gets the same change
    // here. The checks on the stored text are the ones that tell the two apart.
    if (child<QPlainTextEdit>(pane, "tavlon.settings.folders.patterns")->toPlainText()
        != editorForm(m.patterns).replace(QChar::Nbsp, u' '))
        wrong << "patterns";
    return wrong;
}

QStringList notificationDisagreements(QWidget& pane, const Model& m)
{
    QStringList wrong;
    // The kinds are compared whether or not the main switch is on, since a disabled box still has
    // to show its stored value.
    for (const auto& [name, on] : { std::pair { "tavlon.notify.enabled", m.notifyEnabled },
             std::pair { "tavlon.notify.files", m.notifyFiles }, std::pair { "tavlon.notify.commits", m.notifyCommits },
             std::pair { "tavlon.notify.operations", m.notifyOperations } }) {
        if (child<QCheckBox>(pane, name)->isChecked() != on)
            wrong << QString::fromLatin1(name);
    }
    return wrong;
}

// Says where the stores read something other than the model; empty when they agree.
QStringList storeDisagreements(const DiffSettings& s, const NotificationSettings& n, const Model& m)
{
    QStringList wrong;
    const auto expect = [&wrong](bool holds, const char* what) {
        if (!holds)
            wrong << QString::fromLatin1(what);
    };
    // Compared as a double, so a fraction such as 13.5 must come through although the slider
    // cannot show it.
    expect(s.fontSize() == m.fontSize, "fontSize");
    expect(s.fontFamily() == m.fontFamily, "fontFamily");
    expect(s.opensComparisonsInWindows() == m.openInWindows, "openInWindows");
    // rawValue() turns the choice back into its text, the form in which the model keeps it.
    expect(rawValue(s.whitespace()) == m.whitespace, "whitespace");
    expect(rawValue(s.wrapDefault()) == m.wrap, "wrapDefault");
    expect(rawValue(s.collapseUnchanged()) == m.collapse, "collapseUnchanged");
    expect(rawValue(s.appearance()) == m.appearance, "appearance");
    expect(s.tabWidth() == m.tabWidth, "tabWidth");
    expect(s.collapseContext() == m.context, "collapseContext");
    expect(s.themeDarkID() == m.themeDark, "themeDark");
    expect(s.themeLightID() == m.themeLight, "themeLight");
    expect(s.terminalBundleID() == m.terminal, "terminal");
    expect(s.dimUnchangedLines() == m.dim, "dimUnchangedLines");
    expect(s.syntaxHighlighting() == m.syntax, "syntaxHighlighting");
    expect(s.cleanupMergeLeftovers() == m.cleanup, "cleanupLeftovers");
    expect(s.respectGitIgnore() == m.respectGitIgnore, "respectGitIgnore");
    expect(s.excludeNodeModules() == m.nodeModules, "excludeNodeModules");
    expect(s.folderIgnorePatterns() == m.patterns, "folderIgnorePatterns");
    expect(n.isEnabled() == m.notifyEnabled, "notify.enabled");
    expect(n.notifiesFileChanges() == m.notifyFiles, "notify.files");
    expect(n.notifiesCommits() == m.notifyCommits, "notify.commits");
    expect(n.notifiesOperations() == m.notifyOperations, "notify.operations");
    return wrong;
}

// The other reader of the folder keys, the folder comparison, applies what the pane shows.
QStringList folderRuleDisagreements(const QSettings& defaults, const Model& m)
{
    QStringList wrong;
    // These rules come from the raw store; the set named shown is built below from the model. Both
    // are then asked about the same paths, so a difference in reading appears as a path on which
    // they disagree.
    const IgnoreRuleSet applied = IgnoreRuleSet::fromDefaults(defaults);
    if (applied.respectsGitIgnore() != m.respectGitIgnore)
        wrong << "rules: respect .gitignore";
    if (applied.isIgnored(QStringLiteral("node_modules"), true) != m.nodeModules)
        wrong << "rules: node_modules";
    const IgnoreRuleSet shown(GitIgnoreFile::splitLines(m.patterns), m.nodeModules, m.respectGitIgnore);
    // The two added names test near misses and wildcards: "My Docs" has a plain space where the
    // pattern has a no-break space, and "x.o" is a name that "*.o" covers.
    for (const QString& piece : patternPieces() + QStringList { QStringLiteral("My Docs"), QStringLiteral("x.o") }) {
        // Asked as a file and as a folder, because by the .gitignore convention a pattern that
        // ends in a slash matches folders only.
        for (const bool folder : { false, true }) {
            // Makes a path out of a pattern by dropping its slashes and exclamation mark: "build/"
            // gives "sub/build" and "!keep.o" gives "sub/keep.o".
            const QString path = QStringLiteral("sub/") + piece.trimmed().remove(u'/').remove(u'!');
            if (applied.isIgnored(path, folder) != shown.isIgnored(path, folder))
                wrong << "rules: " + path;
        }
    }
    return wrong;
}

// A file that cannot be opened or parsed gives an empty object, so the keys expected in it count
// as missing.
QJsonObject fileObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Sets the combo box to an entry as the user's pick from its list does.
void pickEntry(QComboBox& box, int index)
{
    box.setCurrentIndex(index);
    // Qt emits activated only for a user's choice, not for setCurrentIndex(), so it is sent by
    // hand. It is sent even if the entry was current already, as when a user picks the same one
    // again.
    emit box.activated(index);
}

// A user's edit in the first copy of the panes: changes the model and names the keys it writes.
// Returns false when the drawn edit cannot be made now (a disabled control).
bool edit(Generator& g, QWidget& general, QWidget& folders, QWidget& notifications, Model& m, std::set<QString>& touched)
{
    // The draws 0 to 10 have a case each and 11 goes to the default. Each case operates one
    // control, gives the model the value expected from that and names the key. A case that returns
    // false does so before it changes anything, so the caller can simply draw again.
    switch (g.below(12)) {
    case 0: {
        auto* box = child<QComboBox>(general, "tavlon.settings.general.openIn");
        const int index = g.below(2);
        pickEntry(*box, index);
        // The pop-up's second entry stands for windows, and its data is compared with this Boolean
        // in generalDisagreements().
        m.openInWindows = index == 1;
        touched.insert(prefixed("openInWindows"));
        return true;
    }
    case 1: {
        auto* slider = child<QSlider>(general, "tavlon.settings.general.fontSize");
        // 9 to 24, the range to which the store's sizes are clamped.
        const int size = 9 + g.below(16);
        // setValue() emits nothing when the value stays the same. With 13.5 stored the slider
        // stands at 13, so drawing 13 would leave 13.5 in the store while the model said 13.
        if (size == slider->value())
            return false;
        slider->setValue(size);
        m.fontSize = size;
        touched.insert(prefixed("diff.fontSize"));
        return true;
    }
    case 2: {
        const QString name = g.pick(appearanceNames);
        general.findChild<QAbstractButton*>(QStringLiteral("tavlon.settings.general.appearance.") + name)->click();
        m.appearance = name;
        // A touched key may change but does not have to: clicking the segment that is already on
        // is counted here as well.
        touched.insert(prefixed("appearance"));
        return true;
    }
    case 3: {
        // Keeps the box, its model field and its key in one row, so a click can never be booked on
        // another field. The pointers lead into the caller's model.
        const std::vector<std::tuple<const char*, bool*, const char*>> boxes {
            { "tavlon.settings.general.dimUnchanged", &m.dim, "diff.dimUnchangedLines" },
            { "tavlon.settings.general.syntaxHighlighting", &m.syntax, "diff.syntaxHighlighting" },
            { "tavlon.settings.general.cleanupMerge", &m.cleanup, "merge.cleanupLeftovers" } };
        const auto& [name, value, key] = g.pick(boxes);
        child<QCheckBox>(general, name)->click();
        *value = !*value;
        touched.insert(prefixed(key));
        return true;
    }
    case 4: {
        const std::vector<std::tuple<const char*, const QStringList*, QString*, const char*>> choices {
            { "tavlon.settings.general.wrap", &wrapNames, &m.wrap, "diff.wrapDefault" },
            { "tavlon.settings.general.whitespace", &whitespaceNames, &m.whitespace, "diff.whitespace" },
            { "tavlon.settings.general.collapse", &collapseNames, &m.collapse, "diff.collapseUnchanged" } };
        const auto& [name, names, value, key] = g.pick(choices);
        // Each of the three lists has three names, as many as below(3) can reach.
        const int index = g.below(3);
        pickEntry(*child<QComboBox>(general, name), index);
        *value = names->at(index);
        touched.insert(prefixed(key));
        return true;
    }
    case 5: {
        const bool tab = g.chance(50);
        auto* box = child<QComboBox>(general, tab ? "tavlon.settings.general.tabWidth" : "tavlon.settings.general.context");
        // The context pop-up is disabled while the model's collapse choice is "never".
        if (!box->isEnabled())
            return false;
        // The new value is read from the entry's data, so the test need not know which widths or
        // contexts the pop-up offers.
        const int index = g.below(box->count());
        pickEntry(*box, index);
        (tab ? m.tabWidth : m.context) = box->itemData(index).toInt();
        touched.insert(prefixed(tab ? "diff.tabWidth" : "diff.collapseContext"));
        return true;
    }
    case 6: {
        const bool dark = g.chance(50);
        auto* picker = child<LiveThemePicker>(
            general, dark ? "tavlon.settings.general.themeDark" : "tavlon.settings.general.themeLight");
        // Disabled while highlighting is off; without entries, below() would have no range to draw
        // from.
        if (!picker->isEnabled() || picker->count() == 0)
            return false;
        const int index = g.below(picker->count());
        pickEntry(*picker, index);
        (dark ? m.themeDark : m.themeLight) = picker->itemData(index).toString();
        touched.insert(prefixed(dark ? "diff.themeDark" : "diff.themeLight"));
        return true;
    }
    case 7: {
        auto* terminal = child<QComboBox>(general, "tavlon.settings.general.terminal");
        // The entries before the separator; "Other…" runs a panel.
        const int entries = terminal->count() - 2;
        const int index = g.below(entries);
        pickEntry(*terminal, index);
        m.terminal = terminal->itemData(index).toString();
        touched.insert(prefixed("reveal.terminalBundleID"));
        return true;
    }
    case 8: {
        auto* font = child<FontFamilyPicker>(general, "tavlon.settings.general.font");
        int index = g.below(font->count());
        if (index == 1)
            index = 0; // the separator
        pickEntry(*font, index);
        const QVariant family = font->itemData(index);
        // An entry without data stands for no family of the user's own, so the model goes back to
        // an empty optional.
        m.fontFamily = family.isValid() ? std::optional(family.toString()) : std::nullopt;
        touched.insert(prefixed("diff.fontFamily"));
        return true;
    }
    case 9: {
        const bool respect = g.chance(50);
        child<QCheckBox>(folders,
            respect ? "tavlon.settings.folders.respectGitIgnore" : "tavlon.settings.folders.excludeNodeModules")
            ->click();
        bool& value = respect ? m.respectGitIgnore : m.nodeModules;
        value = !value;
        touched.insert(prefixed(respect ? "folderRespectGitIgnore" : "folderIgnoreNodeModules"));
        return true;
    }
    case 10: {
        // Typed or pasted at the end of the editor: names with a no-break space and line breaks.
        auto* editor = child<QPlainTextEdit>(folders, "tavlon.settings.folders.patterns");
        // Text is inserted at the cursor, while the model below appends it; the two agree only
        // with the cursor at the end.
        editor->moveCursor(QTextCursor::End);
        const QStringList typed { QStringLiteral("\nMy\u00a0Docs/"), QStringLiteral("x"), QStringLiteral("\n*.o"),
            QStringLiteral("\u00a0"), QStringLiteral("\n!keep.o\n") };
        const QString text = g.pick(typed);
        editor->insertPlainText(text);
        // The first edit brings the whole text into the editor's form, not just the new part:
        // "build/\r\n*.o" followed by x becomes "build/\n*.ox". No-break spaces stay in the model,
        // as they must in the store.
        m.patterns = editorForm(m.patterns) + text;
        touched.insert(prefixed("folderIgnorePatterns"));
        return true;
    }
    default: {
        const std::vector<std::tuple<const char*, bool*, const char*>> boxes {
            { "tavlon.notify.enabled", &m.notifyEnabled, "notify.enabled" },
            { "tavlon.notify.files", &m.notifyFiles, "notify.files" },
            { "tavlon.notify.commits", &m.notifyCommits, "notify.commits" },
            { "tavlon.notify.operations", &m.notifyOperations, "notify.operations" } };
        const auto& [name, value, key] = g.pick(boxes);
        auto* box = child<QCheckBox>(notifications, name);
        // The kinds are out of reach while the main switch is off. click() does nothing on a
        // disabled box, so going on would flip the model without changing the store.
        if (!box->isEnabled() || !box->isVisibleTo(&notifications) || !box->parentWidget()->isEnabled())
            return false;
        box->click();
        *value = !*value;
        touched.insert(prefixed(key));
        return true;
    }
    }
}

} // namespace

// Hand-edited and generated preferences read the same in the store, both copies of every pane and
// the folder comparison's rules; showing the panes writes nothing; the user's edits reach every
// copy at once, are in the file when the store is written (as at quit) and read back the same by
// a new store, and every key the user did not touch keeps its value.
TEST(SettingsPanesSweep, StoredValuesReadAlikeEverywhereAndOnlyEditsAreWritten)
{
    // Fixed, so each run goes through the same files and edits; the trace names the start and the
    // case, which is enough to find one again.
    constexpr std::uint32_t generatorStart = 0x5e771a9u;
    constexpr int cases = 80;
    // Generator::file() takes the second theme of the other appearance, so each list needs two
    // entries.
    ASSERT_GE(catalog().darkThemes.size(), 2);
    ASSERT_GE(catalog().lightThemes.size(), 2);
    // Held for the whole test, so that the stored value alone decides below whether the welcome is
    // presented.
    const tavlon::testing::ScopedEnvironment greeted { OnboardingModel::skipVariable, std::nullopt };

    Generator g(generatorStart);
    for (int index = 0; index < cases; ++index) {
        Generated generated = g.file();
        // A reference, so the edits change what is expected from here on, while generated.json
        // keeps the file's first content for the comparison at the end.
        Model& m = generated.model;
        const QByteArray bytes = QJsonDocument(generated.json).toJson();
        // Cut to 3,000 characters because a single huge text would add 50,000 to the message.
        const std::string trace = "generator start " + std::to_string(generatorStart) + ", case "
            + std::to_string(index) + ": " + QString::fromUtf8(bytes).left(3000).toStdString();
        SCOPED_TRACE(trace);

        Panes p(bytes);
        // The stores read as the model says.
        EXPECT_EQ(storeDisagreements(p.settings, p.notifications, m).join(u','), QString());
        {
            // Stands before the check that the file is unchanged, so presenting the welcome must
            // not write anything either.
            OnboardingModel onboarding(p.settings.defaults());
            EXPECT_EQ(onboarding.hasSeenWelcome(), m.seenWelcome);
            onboarding.presentIfNeeded();
            EXPECT_EQ(onboarding.isPresented(), !m.seenWelcome);
        }

        // Two copies of each pane, as two openings of the settings window would show them.
        GeneralSettingsView general(p.services());
        GeneralSettingsView otherGeneral(p.services());
        FolderSettingsView folders(p.settings);
        FolderSettingsView otherFolders(p.settings);
        NotificationSettingsView notifications(p.notifications);
        NotificationSettingsView otherNotifications(p.notifications);
        for (QWidget* pane : std::initializer_list<QWidget*> {
                 &general, &otherGeneral, &folders, &otherFolders, &notifications, &otherNotifications })
            pane->show();
        // Runs what showing the panes has queued before the first comparison.
        QCoreApplication::processEvents();

        // Captures by reference, so each call compares with the model as the edits so far have
        // left it.
        const auto checkEverywhere = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(generalDisagreements(general, m).join(u','), QString());
            EXPECT_EQ(generalDisagreements(otherGeneral, m).join(u','), QString());
            EXPECT_EQ(folderDisagreements(folders, m).join(u','), QString());
            EXPECT_EQ(folderDisagreements(otherFolders, m).join(u','), QString());
            EXPECT_EQ(notificationDisagreements(notifications, m).join(u','), QString());
            EXPECT_EQ(notificationDisagreements(otherNotifications, m).join(u','), QString());
            // The store and the raw value are compared with the exact text, because the editors'
            // text cannot show whether CR LF or a no-break space has survived.
            EXPECT_EQ(p.settings.folderIgnorePatterns(), m.patterns);
            EXPECT_EQ(UserDefaults::storedText(p.settings.defaults().value(prefixed("folderIgnorePatterns")))
                          .value_or(QString()),
                m.patterns);
            EXPECT_EQ(folderRuleDisagreements(p.settings.defaults(), m).join(u','), QString());
        };
        checkEverywhere("as opened");

        // Showing the panes wrote nothing.
        UserDefaults::writeNow(p.settings.defaults());
        // Read after writeNow(), so a change still waiting in the store would be in the file by
        // now. Bytes are compared, so even the same values laid out differently would count as a
        // write.
        EXPECT_EQ(p.folder.read(QStringLiteral("preferences.json")), bytes) << "the panes wrote what nobody changed";

        // The user's edits, made in the first copies.
        std::set<QString> touched;
        // One to six edits that took effect. The loop counts only those for which edit() returned
        // true; cases 0 and 2, for example, do so every time, so it does not get stuck on disabled
        // controls.
        const int edits = 1 + g.below(6);
        for (int made = 0; made < edits;) {
            if (edit(g, general, folders, notifications, m, touched)) {
                ++made;
                QCoreApplication::processEvents();
                // Checked after each single edit, so a mismatch shows at the step that caused it
                // and not only at the end of the series.
                checkEverywhere("after an edit");
            }
        }

        // Written as at quit, and read back the same by a new store; untouched keys keep their values.
        ASSERT_EQ(UserDefaults::writeNow(p.settings.defaults()), QSettings::NoError);
        // Compared value by value and not as bytes, since the edits have changed the file.
        const QJsonObject written = fileObject(p.path);
        for (auto it = generated.json.begin(); it != generated.json.end(); ++it) {
            if (!touched.contains(it.key()))
                EXPECT_EQ(written.value(it.key()), it.value()) << it.key().toStdString() << " was not edited";
        }
        // The other direction: a key that was neither in the first file nor touched by an edit
        // must have been added by something else.
        for (const QString& key : written.keys()) {
            if (!touched.contains(key))
                EXPECT_TRUE(generated.json.contains(key)) << key.toStdString() << " was written unasked";
        }
        // A copy under another name, so the new store starts from the bytes on disk and not from
        // the store that is still open on the first path.
        const QString copy = p.folder.write(QStringLiteral("reread.json"), p.folder.read(QStringLiteral("preferences.json")));
        DiffSettings reread(copy, std::nullopt);
        ScriptedPresenter presenter;
        NotificationSettings rereadNotifications(reread.defaults(), presenter);
        // The model now holds the first values with all edits applied, so this covers edited and
        // untouched keys alike.
        EXPECT_EQ(storeDisagreements(reread, rereadNotifications, m).join(u','), QString());
        EXPECT_EQ(folderRuleDisagreements(reread.defaults(), m).join(u','), QString());

        // The EXPECT checks do not end the loop by themselves. Stopping after the first failing
        // case keeps its trace from being buried under those of later ones.
        if (::testing::Test::HasFailure())
            break;
    }
}
