#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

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
    for (const char* text : { "/opt/Tavlon/bin/tavlon-finder", "/a b/\"q\"/$x/`y`/back\\slash/100%" }) {
        const QString value = DesktopEntry::quotedExecWord(QString::fromUtf8(text)) + QStringLiteral(" -- %F");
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
    EXPECT_TRUE(uca.contains(QStringLiteral("<range>2</range>")));
    EXPECT_TRUE(uca.contains(QStringLiteral("<command>'/opt/it'\\''s here/tavlon-finder' -- %F</command>"))) << uca.toStdString();

    const QFileInfo dolphin(actions.dolphinPath());
    EXPECT_TRUE(dolphin.isExecutable());
    EXPECT_TRUE(QString::fromUtf8(folder.read(QStringLiteral("data/kio/servicemenus/tavlon-compare.desktop")))
                    .contains(QStringLiteral("X-KDE-RequiredNumberOfUrls=2\n")));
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

TEST(FileManagerActions, AnUnreadableThunarFileIsSetAsideFirst)
{
    TempFolder folder;
    const FileManagerActions actions { QStringLiteral("/opt/tavlon-finder"), folder.filePath(QStringLiteral("data")),
        folder.filePath(QStringLiteral("config")) };
    folder.write(QStringLiteral("config/Thunar/uca.xml"), "<actions><action><name>broken");
    ASSERT_TRUE(actions.install().has_value());
    EXPECT_EQ(folder.read(QStringLiteral("config/Thunar/uca.xml.unreadable")), QByteArray("<actions><action><name>broken"));
    EXPECT_EQ(actions.status().kind, Kind::installed);
}
