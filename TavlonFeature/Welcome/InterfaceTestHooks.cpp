/*
 * Prepares comparisons for interface tests out of texts held in the program. An opener checks its
 * environment variable, writes the texts it needs from the fixture table into a private folder,
 * and hands the paths to the window's store. The flags that stop an opener from running twice live
 * in the shared instance, so all windows must take their hooks from there. The forced appearance
 * keeps no flag; it compares palettes instead.
 */
#include "Welcome/InterfaceTestHooks.h"

#include <QtCore/QHash>
#include <QtCore/QUuid>
#include <QtWidgets/QApplication>

#include "Sessions/SessionStore.h"
#include "Support/Appearance.h"
#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "Welcome/OnboardingModel.h"
#include "Windows/WindowChrome.h"

namespace tavlon {

namespace {

// The texts have no line feed after their last line.
QByteArray lines(std::initializer_list<const char*> all)
{
    QByteArrayList joined;
    for (const char* line : all)
        joined.append(line);
    return joined.join('\n');
}

const QHash<QString, QByteArray>& fixtures()
{
    // Built at the first call and kept for the process. The keys double as file names on disk,
    // except for the merged file, which borrows the local text.
    static const QHash<QString, QByteArray> texts {
        { QStringLiteral("original-Greeter.swift"),
            lines({ "import Foundation", "", "/// A greeter that formats a welcome line.", "struct Greeter {",
                "    let name: String", "", "    // Builds the greeting text.", "    func greeting() -> String {",
                R"x(        return "Hello, \(name)!")x", "    }", "", "    func count(of items: [Int]) -> Int {",
                "        return items.count", "    }", "}" }) },
        { QStringLiteral("modified-Greeter.swift"),
            lines({ "import Foundation", "", "/// A greeter that formats a welcome line for a named person.",
                "struct Greeter {", "    let name: String", R"x(    var punctuation = "!")x", "",
                "    // Builds the greeting text with configurable punctuation.", "    func greeting() -> String {",
                R"x(        return "Hello, \(name)\(punctuation)")x", "    }", "",
                "    func count(of items: [Int]) -> Int {", "        return items.reduce(0, +)", "    }", "}" }) },
        { QStringLiteral("original-changelog.md"),
            lines({ "# Changelog", "", "## 1.1.3", "", "1. [](#bugfix)",
                "   * Guests can use the polling fallback on public channels.",
                "   * A failing push transport no longer stops messages.", "",
                "See [issue #10](https://github.com/example/project/issues/10) for details.", "",
                "Run `make release` to publish." }) },
        { QStringLiteral("modified-changelog.md"),
            lines({ "# Changelog", "", "## 1.2.0", "", "1. [](#new)",
                "   * Collaborative editing now works on child pages of a hidden home route.",
                "   * Save notifications reach collaborators editing child pages.", "", "1. [](#bugfix)",
                "   * Guests can use the polling fallback on public channels.",
                "   * A failing push transport no longer stops messages.", "",
                "See [issue #10](https://github.com/example/project/issues/10) for details.", "",
                "Run `make release` to publish the build." }) },
        { QStringLiteral("Counter-base.swift"),
            lines({ "import Foundation", "", "struct Counter {", "    var value = 0", "",
                "    mutating func increment() { value += 1 }", "",
                R"x(    func describe() -> String { "Counter at \(value)" })x", "}" }) },
        { QStringLiteral("Counter-local.swift"),
            lines({ "import Foundation", "", "struct Counter {", "    var value = 0", "",
                "    mutating func increment() { value += 10 }", "", "    mutating func reset() { value = 0 }", "",
                R"x(    func describe() -> String { "Counter at \(value)" })x", "}" }) },
        { QStringLiteral("Counter-remote.swift"),
            lines({ "import Foundation", "", "struct Counter {", "    var value = 0", "",
                "    mutating func increment() { value += 24 }", "",
                R"x(    func describe() -> String { "Counter at \(value)" })x", "}" }) },
    };
    return texts;
}

// Writes the fixture file in one step; a failure is ignored (the comparison opens all the same).
QString writeFixture(const QString& folder, const QString& name, const QByteArray& text)
{
    const QString path = folder + QLatin1Char('/') + name;
    // An empty folder means that none could be made. Writing is skipped then, so that no fixture
    // is aimed at the file system's root, but the path is returned all the same.
    if (!folder.isEmpty())
        (void)writeFileAtomically(path, text);
    return path;
}

// "+2", "-1", "12": a decimal number within 64 bits; anything else none.
std::optional<qint64> decimalCount(const QByteArray& text)
{
    // The index of the first digit, after one optional sign. An empty text and a lone sign both
    // have nothing from there on and give none.
    qsizetype digits = 0;
    if (text.startsWith('+') || text.startsWith('-'))
        digits = 1;
    if (digits == text.size())
        return std::nullopt;
    // Checked here so that only ASCII digits pass, whatever else the conversion might accept: " 5"
    // and "5x" give none.
    for (qsizetype i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    // Digits alone do not prove that the number fits: 9223372036854775808 is one too many for 64
    // bits, and ok stays false.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

InterfaceTestHooks& InterfaceTestHooks::shared()
{
    static InterfaceTestHooks hooks;
    return hooks;
}

QByteArray InterfaceTestHooks::fixtureText(const QString& fileName)
{
    // An unknown name gives an empty text, not an error, so a misspelt key would end up as an
    // empty fixture file.
    return fixtures().value(fileName);
}

QString InterfaceTestHooks::fixtureFolder(const QString& name)
{
    // Our own 0700 folder, never a fixed name in the shared temporary folder, where another user
    // could have put a link.
    const std::expected<QString, QString> temporary = ApplicationFolders::privateTemporaryDirectory();
    // Both failures give an empty string, which writeFixture takes as the sign to write nothing.
    if (!temporary)
        return {};
    const QString folder = *temporary + QLatin1Char('/') + name;
    if (!ApplicationFolders::ensurePrivateFolder(folder))
        return {};
    return folder;
}

void InterfaceTestHooks::applyForcedAppearance()
{
    const std::optional<Appearance> forced = forcedAppearance();
    // Tested before any palette is read: without an application object there is nothing to set it
    // on.
    if (!forced || !qApp)
        return;
    const QPalette palette = WindowChrome::schemePalette(QApplication::palette(), *forced);
    // This runs for every main window. Setting a palette notifies the widgets, so it is left out
    // when the wanted one is already in force.
    if (palette != QApplication::palette())
        QApplication::setPalette(palette);
}

void InterfaceTestHooks::openUITestFixture(SessionStore& store)
{
    // Asks whether the variable is set, not what it holds, because an empty value is a request
    // too.
    if (fixtureDone_ || !qEnvironmentVariableIsSet(fixtureVariable))
        return;
    // Set before the work starts, so a fixture that could not be written is not tried again at the
    // next window.
    fixtureDone_ = true;
    const QString folder = fixtureFolder(QStringLiteral("TavlonUITestFixtures"));
    // Compared byte for byte: "Swift" with a capital gives the Markdown pair.
    const bool swift = qgetenv(fixtureVariable) == "swift";
    const QString name = swift ? QStringLiteral("Greeter.swift") : QStringLiteral("changelog.md");
    // The prefixed name is both the table key and the file name, for example
    // "original-Greeter.swift"; a new pair needs both its prefixed entries in the table.
    const QString left = QStringLiteral("original-") + name;
    const QString right = QStringLiteral("modified-") + name;
    const QString leftPath = writeFixture(folder, left, fixtureText(left));
    const QString rightPath = writeFixture(folder, right, fixtureText(right));
    store.open(ComparisonRequest::forItems(leftPath, rightPath), ComparisonLabels {}, false);
}

void InterfaceTestHooks::openUITestFixtureTabs(SessionStore& store)
{
    if (tabsDone_ || !qEnvironmentVariableIsSet(tabsVariable))
        return;
    const std::optional<qint64> count = decimalCount(qgetenv(tabsVariable));
    // "0", "-1", "101" and "abc" all leave here with the flag still unset. The upper bound also
    // limits the files and tabs the loop below can make.
    if (!count || *count <= 0 || *count > maximumFixtureTabs)
        return;
    tabsDone_ = true;
    const QString folder = fixtureFolder(QStringLiteral("TavlonUITestTabs"));
    // Tab 0 compares sample-0-before.txt with sample-0-after.txt, where the middle line goes from
    // "two 0" to "two 0 changed". The number keeps both the file names and the texts of the tabs
    // apart.
    for (qint64 i = 0; i < *count; ++i) {
        const QByteArray number = QByteArray::number(i);
        const QString stem = QStringLiteral("sample-%1").arg(i);
        const QString before
            = writeFixture(folder, stem + QStringLiteral("-before.txt"), "one\ntwo " + number + "\nthree\n");
        const QString after
            = writeFixture(folder, stem + QStringLiteral("-after.txt"), "one\ntwo " + number + " changed\nthree\n");
        store.open(ComparisonRequest::forItems(before, after), ComparisonLabels {}, false);
    }
}

void InterfaceTestHooks::openUITestMerge(SessionStore& store)
{
    if (mergeDone_ || !qEnvironmentVariableIsSet(mergeVariable))
        return;
    mergeDone_ = true;
    const QString folder = fixtureFolder(QStringLiteral("TavlonUITestMerge"));
    // Takes the name on disk and the table key separately, because the merged file has no text of
    // its own.
    const auto write = [&folder](const char* name, const char* text) {
        return writeFixture(folder, QString::fromLatin1(name), fixtureText(QString::fromLatin1(text)));
    };
    // All three versions differ in the increment line: the base adds 1, the local side 10 and the
    // remote side 24. That line is the conflict. The reset function exists on the local side only,
    // so it is a change that the remote side does not touch.
    const QString base = write("Counter-base.swift", "Counter-base.swift");
    const QString local = write("Counter-local.swift", "Counter-local.swift");
    const QString remote = write("Counter-remote.swift", "Counter-remote.swift");
    // The merged file starts out as the local one.
    const QString merged = write("Counter-merged.swift", "Counter-local.swift");
    // Each merge request gets a newly made identifier.
    store.open(ComparisonRequest::merge(base, local, remote, merged, QUuid::createUuid()), ComparisonLabels {}, false);
}

QList<std::function<void(SessionStore&)>> InterfaceTestHooks::appearHooks(OnboardingModel& onboarding)
{
    // The appearance comes first, so that the comparisons are opened with the forced palette
    // already set. The functions hold this object and the onboarding model by pointer and
    // reference; both must outlive the returned list.
    return {
        [](SessionStore&) { applyForcedAppearance(); },
        [this](SessionStore& store) { openUITestFixture(store); },
        [this](SessionStore& store) { openUITestFixtureTabs(store); },
        [this](SessionStore& store) { openUITestMerge(store); },
        [&onboarding](SessionStore&) { onboarding.presentIfNeeded(); },
    };
}

} // namespace tavlon
