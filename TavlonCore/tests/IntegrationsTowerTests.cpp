#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QVariant>

#include <plist/plist.h>

#include <cstdlib>
#include <sys/stat.h>

#include "Integrations/IntegrationInstaller.h"
#include "IntegrationsTestSupport.h"

using namespace tavlon;
using tavlon::testing::InstallerSandbox;
using tavlon::testing::runProgram;
using State = IntegrationInstaller::State;

namespace {

// An independent reader and writer of property lists for the fixtures: libplist straight into
// and out of Qt values, without the installer's own list code. Dictionaries keep their key order.
using Dictionary = QList<std::pair<QString, QVariant>>;

} // namespace

Q_DECLARE_METATYPE(Dictionary)

namespace {

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        const QString value = QString::fromUtf8(text);
        std::free(text);
        return value;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qulonglong(value);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        for (uint32_t index = 0; index < plist_array_get_size(node); ++index)
            list.append(toVariant(plist_array_get_item(node, index)));
        return list;
    }
    case PLIST_DICT: {
        Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!key)
                break;
            dictionary.append({ QString::fromUtf8(key), toVariant(value) });
            std::free(key);
        }
        std::free(iterator);
        return QVariant::fromValue(dictionary);
    }
    default:
        return QStringLiteral("<other>");
    }
}

plist_t toNode(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<Dictionary>()) {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, item] : value.value<Dictionary>())
            plist_dict_set_item(dictionary, key.toUtf8().constData(), toNode(item));
        return dictionary;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
        return plist_new_uint(value.toUInt());
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, toNode(item));
        return array;
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

// Parses the file anew; an invalid QVariant when it is no property list.
QVariant readPlist(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return {};
    const QVariant value = toVariant(root);
    plist_free(root);
    return value;
}

QByteArray encodePlist(const QVariant& value, bool binary)
{
    plist_t root = toNode(value);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &bytes, &length);
    else
        plist_to_xml(root, &bytes, &length);
    const QByteArray encoded(bytes, length);
    if (binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    plist_free(root);
    return encoded;
}

QVariant tool(const QString& identifier, const Dictionary& more = {})
{
    Dictionary entry { { QStringLiteral("Identifier"), identifier },
        { QStringLiteral("DisplayName"), identifier.toUpper() } };
    entry += more;
    return QVariant::fromValue(entry);
}

Dictionary ourEntry()
{
    return {
        { QStringLiteral("ApplicationIdentifier"), QStringLiteral("dev.hollowmere.tavlon") },
        { QStringLiteral("ApplicationName"), QStringLiteral("Tavlon") },
        { QStringLiteral("DisplayName"), QStringLiteral("Tavlon") },
        { QStringLiteral("Identifier"), QStringLiteral("tavlon") },
        { QStringLiteral("LaunchScript"), QStringLiteral("tavlon.sh") },
        { QStringLiteral("SupportsDiffChangeset"), false },
        { QStringLiteral("SupportsMergeTool"), true },
    };
}

// The entry's keys sorted, so that entries compare whatever order the writer chose for keys.
Dictionary sortedEntry(const QVariant& value)
{
    Dictionary entry = value.value<Dictionary>();
    std::sort(entry.begin(), entry.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entry;
}

QString identifierOf(const QVariant& value)
{
    for (const auto& [key, item] : value.value<Dictionary>()) {
        if (key == QStringLiteral("Identifier"))
            return item.toString();
    }
    return {};
}

QStringList identifiers(const QVariant& list)
{
    QStringList found;
    for (const QVariant& entry : list.toList())
        found.append(identifierOf(entry));
    return found;
}

QString expectedScript(const QString& launcher)
{
    return QStringLiteral(
        "#!/bin/sh\n"
        "# Auto-generated by Tavlon (Settings -> Integration). Do not edit by hand.\n"
        "TAVLON=\"/usr/local/bin/tavlon\"\n"
        "if [ ! -x \"$TAVLON\" ]; then\n"
        "    TAVLON=\"%1\"\n"
        "fi\n"
        "LOCAL=\"$1\"\n"
        "REMOTE=\"$2\"\n"
        "BASE=\"$3\"\n"
        "MERGE=\"$4\"\n"
        "if [ -n \"$MERGE\" ]; then\n"
        "    exec \"$TAVLON\" --merge --output \"$MERGE\" --base \"$BASE\" -- \"$LOCAL\" \"$REMOTE\"\n"
        "else\n"
        "    exec \"$TAVLON\" --wait -- \"$LOCAL\" \"$REMOTE\"\n"
        "fi")
        .arg(launcher);
}

int modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

struct TowerSandbox : InstallerSandbox {
    QString tower3 = folder.filePath(QStringLiteral("support/com.fournova.Tower3"));
    QString tower4 = folder.filePath(QStringLiteral("support/com.fournova.Tower4"));

    TowerSandbox() { installer.towerDirectoriesOverride = QStringList { tower3, tower4 }; }

    static QString list(const QString& support) { return support + QStringLiteral("/CompareTools/CompareTools.plist"); }
    static QString script(const QString& support) { return support + QStringLiteral("/CompareTools/tavlon.sh"); }

    void writeList(const QString& support, const QVariantList& entries, bool binary = false) const
    {
        writeBytes(list(support), encodePlist(entries, binary));
    }
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray readBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST(IntegrationsTower, InstallKeepsOtherToolsInXmlAndBinaryListsAndWritesTheScript)
{
    TowerSandbox sandbox;
    const QString launcher = sandbox.bundle + QStringLiteral("/bin/tavlon");
    // Tower 3 holds an XML list; Tower 4 a binary one, with values of other types; neither has us yet.
    sandbox.writeList(sandbox.tower3, { tool(QStringLiteral("kdiff")), tool(QStringLiteral("meld")) });
    sandbox.writeList(sandbox.tower4,
        { tool(QStringLiteral("zed"),
              { { QStringLiteral("Order"), 7 },
                  { QStringLiteral("Nested"), QVariantList { 1, QStringLiteral("x") } } }),
            QVariant::fromValue(Dictionary { { QStringLiteral("Identifier"), 42 } }),
            QVariant::fromValue(Dictionary { { QStringLiteral("Name"), QStringLiteral("no identifier") } }) },
        /*binary=*/true);
    sandbox.folder.write(
        QStringLiteral("support/com.fournova.Tower4/CompareTools/dev.hollowmere.tavlon.plist"), "stray");
    EXPECT_EQ(sandbox.installer.towerStatus(), State::notInstalled());

    const auto result = sandbox.installer.installTower();
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();

    const QVariant tower3 = readPlist(TowerSandbox::list(sandbox.tower3));
    EXPECT_EQ(identifiers(tower3),
        (QStringList { QStringLiteral("kdiff"), QStringLiteral("meld"), QStringLiteral("tavlon") }));
    EXPECT_EQ(sortedEntry(tower3.toList().last()), ourEntry());
    EXPECT_TRUE(TowerSandbox::readBytes(TowerSandbox::list(sandbox.tower3)).startsWith("<?xml"));

    const QVariant tower4 = readPlist(TowerSandbox::list(sandbox.tower4));
    ASSERT_EQ(tower4.toList().size(), 4);
    EXPECT_EQ(tower4.toList()[0].value<Dictionary>(),
        (Dictionary { { QStringLiteral("Identifier"), QStringLiteral("zed") },
            { QStringLiteral("DisplayName"), QStringLiteral("ZED") }, { QStringLiteral("Order"), qulonglong(7) },
            { QStringLiteral("Nested"), QVariantList { qulonglong(1), QStringLiteral("x") } } }));
    EXPECT_EQ(
        tower4.toList()[1].value<Dictionary>(), (Dictionary { { QStringLiteral("Identifier"), qulonglong(42) } }));
    EXPECT_EQ(identifierOf(tower4.toList()[3]), QStringLiteral("tavlon"));
    EXPECT_FALSE(QFileInfo::exists(sandbox.tower4 + QStringLiteral("/CompareTools/dev.hollowmere.tavlon.plist")));

    for (const QString& support : { sandbox.tower3, sandbox.tower4 }) {
        EXPECT_EQ(TowerSandbox::readBytes(TowerSandbox::script(support)), expectedScript(launcher).toUtf8());
        EXPECT_EQ(modeOf(TowerSandbox::script(support)), 0755);
    }
    EXPECT_EQ(expectedScript(launcher).count(QLatin1Char('\n')), 14);
    EXPECT_EQ(sandbox.installer.towerStatus(), State::installed());
}

TEST(IntegrationsTower, TwoEntriesOfOursInstallReplacesTheFirstAndUninstallRemovesBoth)
{
    TowerSandbox sandbox;
    sandbox.installer.towerDirectoriesOverride = QStringList { sandbox.tower3 };
    sandbox.writeList(sandbox.tower3,
        { tool(QStringLiteral("kdiff")), tool(QStringLiteral("tavlon"), { { QStringLiteral("Old"), true } }),
            tool(QStringLiteral("meld")), tool(QStringLiteral("tavlon"), { { QStringLiteral("Second"), true } }) });

    ASSERT_TRUE(sandbox.installer.installTower().has_value());
    QVariantList entries = readPlist(TowerSandbox::list(sandbox.tower3)).toList();
    ASSERT_EQ(identifiers(entries),
        (QStringList {
            QStringLiteral("kdiff"), QStringLiteral("tavlon"), QStringLiteral("meld"), QStringLiteral("tavlon") }));
    EXPECT_EQ(sortedEntry(entries[1]), ourEntry());
    EXPECT_EQ(entries[3].value<Dictionary>().last().first, QStringLiteral("Second"));
    EXPECT_EQ(sandbox.installer.towerStatus(), State::installed()); // the first entry counts

    ASSERT_TRUE(sandbox.installer.uninstallTower().has_value());
    EXPECT_EQ(identifiers(readPlist(TowerSandbox::list(sandbox.tower3))),
        (QStringList { QStringLiteral("kdiff"), QStringLiteral("meld") }));
    EXPECT_FALSE(QFileInfo::exists(TowerSandbox::script(sandbox.tower3)));
    EXPECT_EQ(sandbox.installer.towerStatus(), State::notInstalled());
}

TEST(IntegrationsTower, UninstallDeletesAListOfOnlyOursAndLeavesForeignListsAlone)
{
    TowerSandbox sandbox;
    ASSERT_TRUE(sandbox.installer.installTower().has_value()); // creates both folders with their parents
    ASSERT_TRUE(QFileInfo::exists(TowerSandbox::list(sandbox.tower4)));
    // Tower 4's list becomes unreadable; Tower 3's holds only us.
    TowerSandbox::writeBytes(TowerSandbox::list(sandbox.tower4), "garbage, not a list");

    ASSERT_TRUE(sandbox.installer.uninstallTower().has_value());
    EXPECT_FALSE(QFileInfo::exists(TowerSandbox::list(sandbox.tower3)));
    EXPECT_EQ(TowerSandbox::readBytes(TowerSandbox::list(sandbox.tower4)), QByteArray("garbage, not a list"));
    EXPECT_FALSE(QFileInfo::exists(TowerSandbox::script(sandbox.tower3)));
    EXPECT_FALSE(QFileInfo::exists(TowerSandbox::script(sandbox.tower4)));

    // A binary list without our entry is not rewritten.
    const QByteArray binary = encodePlist(QVariantList { tool(QStringLiteral("meld")) }, true);
    TowerSandbox::writeBytes(TowerSandbox::list(sandbox.tower3), binary);
    ASSERT_TRUE(sandbox.installer.uninstallTower().has_value());
    EXPECT_EQ(TowerSandbox::readBytes(TowerSandbox::list(sandbox.tower3)), binary);
}

// A list kept as a link into a dotfiles folder stays a link: install and uninstall write the file
// it leads to, which keeps its mode, also when nothing but our entry was in it.
TEST(IntegrationsTower, AListAndAScriptKeptAsLinksStayLinks)
{
    TowerSandbox sandbox;
    sandbox.installer.towerDirectoriesOverride = QStringList { sandbox.tower3 };
    for (const QVariantList& start : { QVariantList { tool(QStringLiteral("meld")) }, QVariantList {} }) {
        SCOPED_TRACE(start.size());
        const QString kept = sandbox.folder.filePath(QStringLiteral("dotfiles/CompareTools.plist"));
        TowerSandbox::writeBytes(kept, encodePlist(start, false));
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
        const QString list = TowerSandbox::list(sandbox.tower3);
        QDir().mkpath(QFileInfo(list).absolutePath());
        QFile::remove(list);
        ASSERT_TRUE(QFile::link(kept, list));
        const QString keptScript = sandbox.folder.filePath(QStringLiteral("dotfiles/tavlon.sh"));
        TowerSandbox::writeBytes(keptScript, QByteArray());
        const QString script = TowerSandbox::script(sandbox.tower3);
        QFile::remove(script);
        ASSERT_TRUE(QFile::link(keptScript, script));
        EXPECT_EQ(sandbox.installer.towerStatus(), State::notInstalled()) << "an empty script is none";

        ASSERT_TRUE(sandbox.installer.installTower().has_value());
        EXPECT_TRUE(QFileInfo(list).isSymLink());
        EXPECT_TRUE(QFileInfo(script).isSymLink());
        EXPECT_EQ(TowerSandbox::readBytes(keptScript), sandbox.installer.towerLaunchScript().toUtf8());
        EXPECT_EQ(identifiers(readPlist(kept)).last(), QStringLiteral("tavlon"));
        EXPECT_EQ(modeOf(kept), 0640);
        EXPECT_EQ(sandbox.installer.towerStatus(), State::installed());

        ASSERT_TRUE(sandbox.installer.uninstallTower().has_value());
        EXPECT_TRUE(QFileInfo(list).isSymLink());
        EXPECT_EQ(readPlist(kept).toList().size(), start.size());
        EXPECT_EQ(modeOf(kept), 0640);
        EXPECT_TRUE(QFileInfo(script).isSymLink()) << "the user's link is never taken away";
        EXPECT_EQ(TowerSandbox::readBytes(keptScript), QByteArray());
        EXPECT_EQ(sandbox.installer.towerStatus(), State::notInstalled());
    }
}

TEST(IntegrationsTower, AnInvalidListIsKeptAsABackupBeforeAnythingIsWritten)
{
    for (const QByteArray& invalid : { QByteArray("not a property list"), encodePlist(QVariantList { 1, 2 }, false),
             encodePlist(QVariant::fromValue(Dictionary { { QStringLiteral("a"), 1 } }), true) }) {
        TowerSandbox sandbox;
        sandbox.installer.towerDirectoriesOverride = QStringList { sandbox.tower3 };
        TowerSandbox::writeBytes(TowerSandbox::list(sandbox.tower3), invalid);
        TowerSandbox::writeBytes(TowerSandbox::list(sandbox.tower3) + QStringLiteral(".invalid"), "an older copy");
        EXPECT_EQ(sandbox.installer.towerStatus(), State::notInstalled());

        ASSERT_TRUE(sandbox.installer.installTower().has_value());
        EXPECT_EQ(TowerSandbox::readBytes(TowerSandbox::list(sandbox.tower3) + QStringLiteral(".invalid")), invalid);
        EXPECT_EQ(identifiers(readPlist(TowerSandbox::list(sandbox.tower3))), QStringList { QStringLiteral("tavlon") });
    }

    // When the backup cannot be made, the invalid list stays and nothing is written over it.
    TowerSandbox sandbox;
    sandbox.installer.towerDirectoriesOverride = QStringList { sandbox.tower3 };
    TowerSandbox::writeBytes(TowerSandbox::list(sandbox.tower3), "precious but unreadable");
    sandbox.folder.write(
        QStringLiteral("support/com.fournova.Tower3/CompareTools/CompareTools.plist.invalid/keep"), "x");
    const auto result = sandbox.installer.installTower();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, IntegrationError::Kind::fileSystem);
    EXPECT_TRUE(result.error().description().contains(TowerSandbox::list(sandbox.tower3)));
    EXPECT_EQ(TowerSandbox::readBytes(TowerSandbox::list(sandbox.tower3)), QByteArray("precious but unreadable"));
    EXPECT_FALSE(QFileInfo::exists(TowerSandbox::script(sandbox.tower3)));
}

TEST(IntegrationsTower, StatusNamesWhatIsMissingOrOld)
{
    struct Case {
        const char* name;
        std::function<void(TowerSandbox&)> arrange;
        State expected;
    };
    const auto installInto = [](TowerSandbox& s, const QStringList& supports) {
        IntegrationInstaller copy = s.installer;
        copy.towerDirectoriesOverride = supports;
        ASSERT_TRUE(copy.installTower().has_value());
    };
    const std::vector<Case> cases {
        { "no Tower at all", [](TowerSandbox& s) { s.installer.towerDirectoriesOverride.reset(); },
            State::unavailable(QStringLiteral("Tower is not installed")) },
        { "Tower installed but never launched",
            [](TowerSandbox& s) {
                s.installer.towerDirectoriesOverride.reset();
                QDir().mkpath(s.installer.towerApplicationPath);
            },
            State::unavailable(QStringLiteral("Launch Tower once so it creates its support folder")) },
        { "support folders found in the data folder, nothing installed",
            [](TowerSandbox& s) {
                s.installer.towerDirectoriesOverride.reset();
                QDir().mkpath(*s.installer.applicationSupportDirectory + QStringLiteral("/com.fournova.Tower4"));
            },
            State::notInstalled() },
        { "installed only in the Tower 3 folder", [&](TowerSandbox& s) { installInto(s, { s.tower3 }); },
            State::outdated(QStringLiteral("Missing from a Tower version")) },
        { "installed only in the Tower 4 folder", [&](TowerSandbox& s) { installInto(s, { s.tower4 }); },
            State::notInstalled() },
        { "the script deleted",
            [&](TowerSandbox& s) {
                installInto(s, { s.tower3, s.tower4 });
                QFile::remove(TowerSandbox::script(s.tower3));
            },
            State::outdated(QStringLiteral("Definition is incomplete")) },
        { "the entry removed",
            [&](TowerSandbox& s) {
                installInto(s, { s.tower3, s.tower4 });
                s.writeList(s.tower4, { tool(QStringLiteral("meld")) });
            },
            State::outdated(QStringLiteral("Definition is incomplete")) },
        { "an eighth key in the entry",
            [&](TowerSandbox& s) {
                installInto(s, { s.tower3, s.tower4 });
                Dictionary entry = ourEntry();
                entry.append({ QStringLiteral("AddedByTower"), true });
                s.writeList(s.tower3, { QVariant::fromValue(entry) });
            },
            State::outdated(QStringLiteral("Tower entry is from an older build")) },
        { "a Boolean written as a string",
            [&](TowerSandbox& s) {
                installInto(s, { s.tower3, s.tower4 });
                Dictionary entry = ourEntry();
                entry[5].second = QStringLiteral("false");
                s.writeList(s.tower3, { QVariant::fromValue(entry) });
            },
            State::outdated(QStringLiteral("Tower entry is from an older build")) },
        { "the application moved",
            [&](TowerSandbox& s) {
                installInto(s, { s.tower3, s.tower4 });
                s.installer.bundleDirectory += QStringLiteral("-moved");
            },
            State::outdated(QStringLiteral("Launch script is from an older build")) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TowerSandbox sandbox;
        test.arrange(sandbox);
        EXPECT_EQ(sandbox.installer.towerStatus(), test.expected);
    }
}

TEST(IntegrationsTower, InstallWithoutASupportFolderFails)
{
    TowerSandbox sandbox;
    sandbox.installer.towerDirectoriesOverride.reset();
    QDir().mkpath(sandbox.installer.towerApplicationPath);
    const auto result = sandbox.installer.installTower();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), IntegrationError::towerNotInstalled());
    EXPECT_EQ(result.error().description(),
        QStringLiteral("Tower's support folder wasn't found. Launch Tower once, then try again."));
    EXPECT_TRUE(sandbox.installer.uninstallTower().has_value());
}

TEST(IntegrationsTower, LaunchScriptKeepsAnOddLauncherPathOneWord)
{
    TowerSandbox sandbox;
    sandbox.installer.bundleDirectory = sandbox.folder.filePath(QStringLiteral("it's \"a\" $(touch pwned) `x` \\ dir"));
    const QString launcher = sandbox.installer.launcherPath();
    const QStringList lines = sandbox.installer.towerLaunchScript().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 15);

    // The shell reads the assignment back as exactly the path, running nothing.
    const auto shell = runProgram(
        QStringLiteral("/bin/sh"), { QStringLiteral("-c"), lines[4] + QStringLiteral("\nprintf '%s' \"$TAVLON\"") });
    EXPECT_EQ(shell.exitCode, 0);
    EXPECT_EQ(shell.output, launcher);
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
}
