#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include "Integrations/FileManagerActions.h"
#include "Launch/CompareURL.h"
#include "Reveal/DesktopEntry.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using Kind = IntegrationInstaller::State::Kind;

TEST(CompareURL, EncodesEachPathSoItArrivesUnchanged)
{
    struct Case {
        const char* first;
        const char* second;
        const char* url;
    };
    const Case cases[] = {
        { "/home/ann/old.txt", "/home/ann/new.txt", "tavlon://compare?a=/home/ann/old.txt&b=/home/ann/new.txt" },
        { "/home/ann/new.txt", "/home/ann/old.txt", "tavlon://compare?a=/home/ann/new.txt&b=/home/ann/old.txt" },
        { "/x/a%41b", "/x/a+b", "tavlon://compare?a=/x/a%2541b&b=/x/a%2Bb" },
        { "/home/ann/d/", "/", "tavlon://compare?a=/home/ann/d&b=/" },
        { "/x/a&b=c #d", "/x/ü", "tavlon://compare?a=/x/a%26b%3Dc%20%23d&b=/x/%C3%BC" },
        { "rel/one", "-two", "tavlon://compare?a=/base/rel/one&b=/base/-two" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareURL(QString::fromUtf8(c.first), QString::fromUtf8(c.second), QStringLiteral("/base"))
                      .toString(QUrl::FullyEncoded),
            QString::fromUtf8(c.url))
            << c.first;
}

TEST(DesktopEntryQuoting, AQuotedExecWordReadsBackAsItself)
{
    for (const char* text :
        { "/opt/Tavlon/bin/tavlon-finder", "/a b/\"q\"/$x/`y`/back\\slash/100%", "/line\nfeed/tab\t/return\r/x" }) {
        const QString value = DesktopEntry::quotedExecWord(QString::fromUtf8(text)) + QStringLiteral(" -- %F");
        // The value is one line of the file: a line feed of its own would end it.
        EXPECT_FALSE(value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) << text;
        const auto words = DesktopEntry::splitExec(DesktopEntry::unescapedValue(value));
        ASSERT_TRUE(words.has_value()) << text;
        ASSERT_EQ(words->size(), 3) << text;
        // Inside quotes, "%%" stands for "%".
        EXPECT_EQ(QString(words->front().text).replace(QStringLiteral("%%"), QStringLiteral("%")), QString::fromUtf8(text));
        EXPECT_EQ(words->at(2).text, QStringLiteral("%F"));
    }
}

TEST(FileManagerActions, InstallMergesThunarsActionsAndUninstallRemovesOnlyOurs)
{
    TempFolder folder;
    const FileManagerActions actions { QStringLiteral("/opt/it's here/tavlon-finder"), folder.filePath(QStringLiteral("data")),
        folder.filePath(QStringLiteral("config")) };
    const QByteArray theirs = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n"
                              "<action><name>Open Terminal Here</name><unique-id>1-1</unique-id><command>exo-open --launch TerminalEmulator</command>"
                              "<directories/></action>\n"
                              "<action><name>Search</name><unique-id>2-2</unique-id><command>catfish --path=%f</command><range>1</range></action>\n"
                              "</actions>\n";
    folder.write(QStringLiteral("config/Thunar/uca.xml"), theirs);
    EXPECT_EQ(actions.status().kind, Kind::notInstalled);

    ASSERT_TRUE(actions.install().has_value());
    ASSERT_TRUE(actions.install().has_value()) << "installing twice";
    EXPECT_EQ(actions.status().kind, Kind::installed);
    const QString uca = QString::fromUtf8(folder.read(QStringLiteral("config/Thunar/uca.xml")));
    EXPECT_EQ(uca.count(QStringLiteral("<unique-id>dev.hollowmere.tavlon.compare</unique-id>")), 1);
    EXPECT_LT(uca.indexOf(QStringLiteral("Open Terminal Here")), uca.indexOf(QStringLiteral("catfish --path=%f")));
    EXPECT_LT(uca.indexOf(QStringLiteral("catfish")), uca.indexOf(QStringLiteral("Compare with Tavlon")));
    EXPECT_TRUE(uca.contains(QStringLiteral("<range>2-2</range>")));
    EXPECT_TRUE(uca.contains(QStringLiteral("<command>'/opt/it'\\''s here/tavlon-finder' -- %F</command>"))) << uca.toStdString();
    EXPECT_TRUE(uca.contains(QStringLiteral("<icon>dev.hollowmere.tavlon</icon>")));

    const QFileInfo dolphin(actions.dolphinPath());
    EXPECT_TRUE(dolphin.isExecutable());
    EXPECT_TRUE(QString::fromUtf8(folder.read(QStringLiteral("data/kio/servicemenus/tavlon-compare.desktop")))
                    .contains(QStringLiteral("X-KDE-RequiredNumberOfUrls=2\n")));
    EXPECT_TRUE(QString::fromUtf8(folder.read(QStringLiteral("data/kio/servicemenus/tavlon-compare.desktop")))
                    .contains(QStringLiteral("\nIcon=dev.hollowmere.tavlon\n")));
    EXPECT_TRUE(QFileInfo(actions.nautilusPath()).isExecutable());

    // Another installation's helper makes the actions outdated.
    FileManagerActions moved = actions;
    moved.helperPath = QStringLiteral("/elsewhere/tavlon-finder");
    EXPECT_EQ(moved.status().kind, Kind::outdated);

    // A service menu of the user's with the same folder is never ours to remove.
    const QString usersMenu = folder.write(QStringLiteral("data/kio/servicemenus/users-own.desktop"), "[Desktop Entry]\n");
    actions.uninstall();
    EXPECT_EQ(actions.status().kind, Kind::notInstalled);
    EXPECT_FALSE(QFileInfo::exists(actions.dolphinPath()));
    EXPECT_FALSE(QFileInfo::exists(actions.nautilusPath()));
    EXPECT_TRUE(QFileInfo::exists(usersMenu));
    const QString after = QString::fromUtf8(folder.read(QStringLiteral("config/Thunar/uca.xml")));
    EXPECT_FALSE(after.contains(QStringLiteral("Tavlon")));
    EXPECT_LT(after.indexOf(QStringLiteral("Open Terminal Here")), after.indexOf(QStringLiteral("catfish --path=%f")));
}

// A uca.xml that Tavlon cannot read is the user's to mend: it keeps its bytes and its name, no
// action goes into it or in its place, and the install says why.
TEST(FileManagerActions, AnUnreadableThunarFileIsLeftAsItIsAndTheInstallSaysWhy)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        { "Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<actions>\n<action><name>Gr\xfc\xdfe</name></action>\n</actions>\n",
            "not a Thunar actions file in UTF-8" },
        { "cut short", "<actions><action><name>broken", "not a Thunar actions file in UTF-8" },
        { "another root", "<menu/>\n", "not a Thunar actions file in UTF-8" },
        { "too large", QByteArray("<actions>") + QByteArray(5 * 1024 * 1024, ' ') + "</actions>", "can't be read (Larger than" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const FileManagerActions actions { QStringLiteral("/opt/tavlon-finder"), folder.filePath(QStringLiteral("data")),
            folder.filePath(QStringLiteral("config")) };
        const QString uca = folder.write(QStringLiteral("config/Thunar/uca.xml"), c.bytes);
        ASSERT_TRUE(QFile::setPermissions(uca, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QDateTime modified = QFileInfo(uca).lastModified();

        const auto result = actions.install();
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().description().contains(QString::fromUtf8(c.reason))) << result.error().description().toStdString();
        EXPECT_TRUE(result.error().description().contains(uca));
        EXPECT_TRUE(result.error().description().contains(QStringLiteral("left as it is")));
        EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml")), c.bytes);
        EXPECT_EQ(QFileInfo(uca).lastModified(), modified);
        EXPECT_EQ(QFileInfo(uca).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(QDir(folder.filePath(QStringLiteral("config/Thunar"))).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("uca.xml") })
            << "nothing set aside beside it";
        EXPECT_EQ(actions.status().kind, Kind::notInstalled);

        // Uninstall leaves it too; once the user mends it, install goes on.
        actions.uninstall();
        EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml")), c.bytes);
        folder.write(QStringLiteral("config/Thunar/uca.xml"), "<actions>\n</actions>\n");
        ASSERT_TRUE(actions.install().has_value());
        EXPECT_EQ(actions.status().kind, Kind::installed);
    }
}

namespace {

// Shaped as a distribution's system uca.xml: a document type, actions whose names and
// descriptions come in many languages, "<range/>" and "min-max" ranges, empty flag elements, and
// no line break at the end.
const QByteArray distributionThunarFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE actions [
  <!ELEMENT actions (action)+>
  <!ELEMENT name (#PCDATA)>
  <!ATTLIST name xml:lang CDATA #IMPLIED>
  <!ELEMENT description (#PCDATA)>
  <!ATTLIST description xml:lang CDATA #IMPLIED>
]>
<actions>

  <action>
    <icon>utilities-terminal</icon>
    <patterns>*</patterns>
    <range/>
    <name>Open a Shell Here</name>
    <name xml:lang="de">Hier eine Shell öffnen</name>
    <name xml:lang="ja">ここでシェルを開く</name>
    <name xml:lang="zh_CN">在此打开外壳</name>
    <unique-id>1001-1</unique-id>
    <command>x-terminal-emulator --working-directory %f</command>
    <description>A shell in this folder</description>
    <description xml:lang="de">Eine Shell in diesem Ordner</description>
    <description xml:lang="fr">Un shell dans ce dossier</description>
    <startup-notify/>
    <directories/>
  </action>

  <action>
    <icon>edit-find</icon>
    <patterns>*</patterns>
    <range>1-1</range>
    <name>Find Files &amp; Folders</name>
    <name xml:lang="es">Buscar archivos y carpetas</name>
    <unique-id>1002-2</unique-id>
    <command>search-tool --path=%f</command>
    <description>Search from here</description>
    <description xml:lang="es">Buscar desde aquí</description>
    <directories/>
  </action>

</actions>)";

FileManagerActions actionsIn(const TempFolder& folder, const QString& helper)
{
    return { helper, folder.filePath(QStringLiteral("data")), folder.filePath(QStringLiteral("config")),
        { folder.filePath(QStringLiteral("no-such")), folder.filePath(QStringLiteral("system")) } };
}

} // namespace

TEST(FileManagerActions, TheUsersThunarFileComesBackByteForByte)
{
    TempFolder folder;
    const FileManagerActions actions = actionsIn(folder, QStringLiteral("/opt/100% <Tavlon> & co/tavlon-finder"));
    folder.write(QStringLiteral("config/Thunar/uca.xml"), distributionThunarFile);

    ASSERT_TRUE(actions.install().has_value());
    const QByteArray installed = folder.read(QStringLiteral("config/Thunar/uca.xml"));
    EXPECT_EQ(actions.status().kind, Kind::installed);
    EXPECT_EQ(installed.count("xml:lang"), distributionThunarFile.count("xml:lang"));
    // Ours is one more action laid out as the others, before the root's end.
    const QByteArray ours = "\n\n  <action>\n    <icon>dev.hollowmere.tavlon</icon>\n    <name>Compare with Tavlon</name>\n";
    EXPECT_TRUE(installed.contains("  </action>" + ours)) << installed.toStdString();
    EXPECT_TRUE(installed.endsWith("    <video-files/>\n  </action>\n\n</actions>")) << installed.toStdString();
    EXPECT_TRUE(installed.contains("<range>2-2</range>"));
    // XML escapes the path's "<", ">" and "&"; Thunar reads "%%" as the path's "%".
    EXPECT_TRUE(installed.contains("<command>'/opt/100%% &lt;Tavlon&gt; &amp; co/tavlon-finder' -- %F</command>"))
        << installed.toStdString();

    ASSERT_TRUE(actions.install().has_value());
    EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml")), installed) << "installing again changes nothing";
    actions.uninstall();
    EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml")), distributionThunarFile);
    EXPECT_EQ(actions.status().kind, Kind::notInstalled);

    // An action of an earlier version (Thunar's own layout, a range it doesn't read) is outdated
    // and is replaced where it stands.
    QByteArray earlier = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>tavlon</icon>\n"
                         "\t<name>Compare with Tavlon</name>\n\t<unique-id>dev.hollowmere.tavlon.compare</unique-id>\n"
                         "\t<command>'/opt/tavlon-finder' -- %F</command>\n\t<range>2</range>\n</action>\n"
                         "<action>\n\t<name xml:lang=\"de\">Meins</name>\n\t<unique-id>9-9</unique-id>\n</action>\n</actions>\n";
    folder.write(QStringLiteral("config/Thunar/uca.xml"), earlier);
    EXPECT_EQ(actions.status().kind, Kind::outdated);
    ASSERT_TRUE(actions.install().has_value());
    const QByteArray replaced = folder.read(QStringLiteral("config/Thunar/uca.xml"));
    EXPECT_TRUE(replaced.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>dev.hollowmere.tavlon</icon>\n"))
        << replaced.toStdString();
    EXPECT_TRUE(replaced.endsWith("\t<video-files/>\n</action>\n<action>\n\t<name xml:lang=\"de\">Meins</name>\n\t<unique-id>9-9</unique-id>\n</action>\n</actions>\n"))
        << replaced.toStdString();
    actions.uninstall();
    EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml")),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name xml:lang=\"de\">Meins</name>\n"
        "\t<unique-id>9-9</unique-id>\n</action>\n</actions>\n");
}

TEST(FileManagerActions, WithNoUserFileThunarsSystemActionsStayAndComeBack)
{
    TempFolder folder;
    const QString system = folder.write(QStringLiteral("system/Thunar/uca.xml"), distributionThunarFile);
    qputenv("XDG_CONFIG_DIRS", (folder.filePath(QStringLiteral("empty")) + QLatin1Char(':') + folder.filePath(QStringLiteral("system"))).toUtf8());
    FileManagerActions actions = FileManagerActions::forHelper(QStringLiteral("/opt/tavlon-finder"));
    qunsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(actions.systemThunarPath(), system);
    actions.dataDirectory = folder.filePath(QStringLiteral("data"));
    actions.configDirectory = folder.filePath(QStringLiteral("config"));

    ASSERT_TRUE(actions.install().has_value());
    const QByteArray installed = folder.read(QStringLiteral("config/Thunar/uca.xml"));
    EXPECT_TRUE(installed.startsWith(distributionThunarFile.left(distributionThunarFile.lastIndexOf("</actions>"))));
    EXPECT_TRUE(installed.contains("Compare with Tavlon"));
    EXPECT_EQ(actions.status().kind, Kind::installed);
    actions.uninstall();
    EXPECT_FALSE(QFileInfo::exists(actions.thunarPath())) << "Thunar reads the system's file again";
    EXPECT_EQ(folder.read(QStringLiteral("system/Thunar/uca.xml")), distributionThunarFile);

    // Neither the user nor the system has one: nothing is left behind either.
    const FileManagerActions alone { QStringLiteral("/opt/tavlon-finder"), folder.filePath(QStringLiteral("data")),
        folder.filePath(QStringLiteral("config")) };
    ASSERT_TRUE(alone.install().has_value());
    EXPECT_EQ(alone.status().kind, Kind::installed);
    alone.uninstall();
    EXPECT_FALSE(QFileInfo::exists(alone.thunarPath()));

    // An empty file of the user's (hiding the system's actions) stays the user's, byte for byte,
    // whichever way its root is written.
    for (const QByteArray& empty : { QByteArray("<actions/>"), QByteArray("<?xml version=\"1.0\"?>\n<actions />\n"),
             QByteArray("<actions>\n</actions>\n"), QByteArray("<actions></actions>"),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n\n</actions>") }) {
        SCOPED_TRACE(empty.toStdString());
        folder.write(QStringLiteral("config/Thunar/uca.xml"), empty);
        ASSERT_TRUE(alone.install().has_value());
        EXPECT_EQ(alone.status().kind, Kind::installed);
        const QByteArray installed = folder.read(QStringLiteral("config/Thunar/uca.xml"));
        ASSERT_TRUE(alone.install().has_value());
        EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml")), installed) << "installing again changes nothing";
        alone.uninstall();
        EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml")), empty);
        EXPECT_EQ(alone.status().kind, Kind::notInstalled);
    }
}

// Users keep these files in a folder of dotfiles under version control and link them into place:
// install and uninstall write the files the links lead to, and every link stays a link, the
// files keeping their mode (the service menu and the script gain only their owner's execute bit),
// and uninstall leaves nothing of ours in them.
TEST(FileManagerActions, FilesKeptAsLinksIntoADotfilesFolderStayLinks)
{
    const auto isLink = [](const QString& path) { return QFileInfo(path).isSymLink(); };
    const auto modeOf = [](const QString& path) {
        struct stat info { };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    const auto link = [](const QString& target, const QString& at) {
        QDir().mkpath(QFileInfo(at).absolutePath());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
            << at.toStdString();
    };
    const QByteArray theirs
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n"
          "<action><name>Open Terminal Here</name><unique-id>1-1</unique-id></action>\n</actions>\n";
    // The user's own actions, and a file that holds nothing but the empty list Thunar starts from:
    // uninstall would remove that one if it were not a link.
    for (const QByteArray& start :
        { theirs, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n") }) {
        SCOPED_TRACE(start.toStdString());
        TempFolder folder;
        const FileManagerActions actions { QStringLiteral("/opt/tavlon-finder"),
            folder.filePath(QStringLiteral("data")), folder.filePath(QStringLiteral("config")) };
        const QString dotfiles = folder.filePath(QStringLiteral("dotfiles"));
        const QString uca = folder.write(QStringLiteral("dotfiles/uca.xml"), start);
        ASSERT_TRUE(
            QFile::setPermissions(uca, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        // A relative link, as dotfile managers make them.
        link(QStringLiteral("../../dotfiles/uca.xml"), actions.thunarPath());
        // Our own two files, linked too, from an earlier install of another helper: private to
        // their owner, the script already executable.
        const QString menu = folder.write(QStringLiteral("dotfiles/tavlon-compare.desktop"), "X-Tavlon-Action=compare\n");
        const QString script = folder.write(QStringLiteral("dotfiles/compare-script"), "X-Tavlon-Action=compare\n");
        ASSERT_EQ(::chmod(QFile::encodeName(menu).constData(), 0600), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0700), 0);
        link(menu, actions.dolphinPath());
        link(script, actions.nautilusPath());

        const auto installed = actions.install();
        ASSERT_TRUE(installed.has_value()) << installed.error().description().toStdString();
        EXPECT_EQ(actions.status().kind, Kind::installed);
        for (const QString& path : { actions.thunarPath(), actions.dolphinPath(), actions.nautilusPath() })
            EXPECT_TRUE(isLink(path)) << path.toStdString();
        const QByteArray written = folder.read(QStringLiteral("dotfiles/uca.xml"));
        EXPECT_TRUE(written.contains("Compare with Tavlon"));
        EXPECT_TRUE(written.startsWith(start.left(start.lastIndexOf("</actions>"))));
        EXPECT_EQ(modeOf(uca), 0640);
        EXPECT_EQ(
            folder.read(QStringLiteral("dotfiles/tavlon-compare.desktop")), actions.dolphinServiceMenu().toUtf8());
        EXPECT_EQ(folder.read(QStringLiteral("dotfiles/compare-script")), actions.nautilusScript().toUtf8());
        EXPECT_EQ(modeOf(menu), 0700);
        EXPECT_EQ(modeOf(script), 0700);
        EXPECT_EQ(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden).size(), 3) << "nothing left beside the files";

        actions.uninstall();
        EXPECT_EQ(actions.status().kind, Kind::notInstalled);
        EXPECT_TRUE(isLink(actions.thunarPath()));
        EXPECT_EQ(folder.read(QStringLiteral("dotfiles/uca.xml")), start);
        EXPECT_EQ(modeOf(uca), 0640);
        for (const QString& path : { actions.dolphinPath(), actions.nautilusPath() }) {
            EXPECT_TRUE(isLink(path)) << path.toStdString();
            EXPECT_EQ(QFileInfo(path).size(), 0) << path.toStdString();
        }
        EXPECT_EQ(modeOf(menu), 0700);
        EXPECT_EQ(modeOf(script), 0700);
    }
}

// A carriage return of the helper's path reaches Thunar as itself (XML reads a bare one as a line
// feed); a control character that Thunar's XML cannot hold at all is refused before anything is
// written, as it would leave the user's whole uca.xml unreadable.
TEST(FileManagerActions, AHelperPathIsWrittenIntoThunarsFileOnlyWhereXmlHoldsItExactly)
{
    const QByteArray theirs = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n"
                              "<action><name>Open Terminal Here</name><unique-id>1-1</unique-id></action>\n</actions>\n";
    struct Case {
        const char* helper;
        bool held;
    };
    for (const Case& c : { Case { "/opt/car\rriage/tavlon-finder", true }, Case { "/opt/tab\tline\n/tavlon-finder", true },
             Case { "/opt/bell\a/tavlon-finder", false }, Case { "/opt/esc\x1b[0m/tavlon-finder", false } }) {
        SCOPED_TRACE(c.helper);
        TempFolder folder;
        const FileManagerActions actions = actionsIn(folder, QString::fromUtf8(c.helper));
        folder.write(QStringLiteral("config/Thunar/uca.xml"), theirs);
        const auto installed = actions.install();
        if (c.held) {
            ASSERT_TRUE(installed.has_value()) << installed.error().description().toStdString();
            EXPECT_EQ(actions.status().kind, Kind::installed);
            QXmlStreamReader reader(folder.read(QStringLiteral("config/Thunar/uca.xml")));
            QStringList commands;
            while (!reader.atEnd()) {
                if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("command"))
                    commands += reader.readElementText();
            }
            EXPECT_FALSE(reader.hasError());
            EXPECT_EQ(commands, QStringList { actions.thunarCommand() });
            EXPECT_TRUE(commands.value(0).startsWith(QLatin1Char('\'') + actions.helperPath + QLatin1Char('\'')));
        } else {
            ASSERT_FALSE(installed.has_value());
            EXPECT_TRUE(installed.error().description().contains(QStringLiteral("nothing was installed")));
            EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml")), theirs);
            EXPECT_FALSE(QFileInfo::exists(actions.dolphinPath()));
            EXPECT_FALSE(QFileInfo::exists(actions.nautilusPath()));
        }
    }
}

// New action files, scripts and start-up files get the umask's mode without the write bit of
// others (they are run as the user's own commands); the umask is never widened, and a file that
// exists keeps its mode.
TEST(FileManagerActions, NewFilesAreNeverWritableByOthers)
{
    struct Case {
        mode_t umask;
        int file;
        int script;
    };
    for (const Case& c : { Case { 0, 0664, 0764 }, Case { 022, 0644, 0744 }, Case { 002, 0664, 0764 }, Case { 077, 0600, 0700 } }) {
        SCOPED_TRACE(c.umask);
        TempFolder folder;
        const FileManagerActions actions = actionsIn(folder, QStringLiteral("/opt/tavlon-finder"));
        const mode_t old = ::umask(c.umask);
        const auto installed = actions.install();
        ::umask(old);
        ASSERT_TRUE(installed.has_value()) << installed.error().description().toStdString();
        const auto modeOf = [](const QString& path) {
            struct stat info { };
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        EXPECT_EQ(modeOf(actions.thunarPath()), c.file);
        EXPECT_EQ(modeOf(actions.dolphinPath()), c.script);
        EXPECT_EQ(modeOf(actions.nautilusPath()), c.script);
    }
    // A file of the user's keeps the mode it has.
    TempFolder folder;
    const FileManagerActions actions = actionsIn(folder, QStringLiteral("/opt/tavlon-finder"));
    const QString uca = folder.write(QStringLiteral("config/Thunar/uca.xml"), "<actions>\n</actions>\n");
    ASSERT_EQ(::chmod(QFile::encodeName(uca).constData(), 0666), 0);
    ASSERT_TRUE(actions.install().has_value());
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(uca).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
}

// The service menu and the script are written whole and removed by uninstall: a file of the
// user's by the same name is never written over (nor, later, removed as ours); the install stops
// before anything is written and says why. Ours from an earlier install, and the empty file that
// uninstall leaves behind a link, are written over.
TEST(FileManagerActions, AUsersOwnFileByTheSameNameStopsTheInstall)
{
    struct Case {
        const char* relative; // below the data folder
        QByteArray bytes;
        bool refused;
    };
    const Case cases[] = {
        { "kio/servicemenus/tavlon-compare.desktop", "[Desktop Entry]\nType=Service\nActions=mine;\n", true },
        { "nautilus/scripts/Compare with Tavlon", "#!/bin/sh\nexec my-diff \"$@\"\n", true },
        { "nautilus/scripts/Compare with Tavlon", "#!/bin/sh\n# X-Tavlon-Action=compare: an earlier one\n", false },
        { "kio/servicemenus/tavlon-compare.desktop", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative + std::string(" ") + c.bytes.toStdString());
        TempFolder folder;
        const FileManagerActions actions = actionsIn(folder, QStringLiteral("/opt/tavlon-finder"));
        const QString path = folder.write(QStringLiteral("data/") + QString::fromUtf8(c.relative), c.bytes);
        const auto installed = actions.install();
        if (!c.refused) {
            ASSERT_TRUE(installed.has_value()) << installed.error().description().toStdString();
            EXPECT_EQ(actions.status().kind, Kind::installed);
            continue;
        }
        ASSERT_FALSE(installed.has_value());
        EXPECT_TRUE(installed.error().description().contains(path)) << installed.error().description().toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("data/") + QString::fromUtf8(c.relative)), c.bytes);
        EXPECT_FALSE(QFileInfo::exists(actions.thunarPath()));
        actions.uninstall();
        EXPECT_EQ(folder.read(QStringLiteral("data/") + QString::fromUtf8(c.relative)), c.bytes);
    }
}
