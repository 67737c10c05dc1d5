/*
 * Checks how command lines become launch requests, job tickets and lists of URLs. The fixture
 * builds a small folder, and parse resolves relative arguments against it, so the process's own
 * working folder plays no part. A good command line gives an action and a request with a mode,
 * paths with roles, and options; a bad one gives an error whose text is compared in part. The
 * request then makes a ticket, which must survive encoding. The last test stands apart: it turns
 * plain arguments into URLs without using the fixture.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include "Integrations/IntegrationInstaller.h"
#include "Launch/LauncherCommandLine.h"
#include "Launch/SingleInstance.h"
#include "Review/PairsReviewScanner.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

using Role = JobTicket::Role;
using Mode = JobTicket::Mode;
using Paths = QList<std::pair<QString, Role>>;

// A working folder with files a, b, c, folders left/ and right/, and a link "link" → left/inner.
class LauncherCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names with a slash make left/, right/ and left/inner/ along with the files, which the
        // folder cases and the link rely on.
        for (const char* name : { "a", "b", "c", "left/x", "right/x", "left/inner/y", "manifest.json", "change.patch" })
            folder.write(QString::fromLatin1(name), "text\n");
        // The link must lead to a deeper folder for the "link/.." case to mean something: on disk
        // that step would end in left/, textually it ends in the test folder. A fatal failure here
        // keeps the test body from running.
        ASSERT_TRUE(
            QFile::link(folder.filePath(QStringLiteral("left/inner")), folder.filePath(QStringLiteral("link"))));
    }

    // cleanPath works on the text alone, so this also serves for paths that do not exist, and "."
    // gives the folder itself.
    QString at(const QString& relative) const { return QDir::cleanPath(folder.filePath(relative)); }

    std::expected<LauncherCommand, LauncherCommandLineError> parse(const QStringList& arguments) const
    {
        return parseLauncherArguments(arguments, folder.path());
    }

    TempFolder folder;
};

TEST_F(LauncherCommandLineTest, ReadsEveryModeWithAbsolutePaths)
{
    struct Case {
        QStringList arguments;
        Mode mode;
        Paths paths; // relative to the folder
        bool wait;
    };
    // Two folders give folder mode, but a folder with a file stays diff. Merge waits without being
    // told to, and its output need not exist, as new-file shows. Review without a path takes the
    // working folder. A patch leaves the path list empty, since its source is kept in a field of
    // its own.
    const QList<Case> cases = {
        { { "--wait", "a", "b" }, Mode::diff, { { "a", Role::left }, { "b", Role::right } }, true },
        { { "a", "b" }, Mode::diff, { { "a", Role::left }, { "b", Role::right } }, false },
        // "." and ".." steps go, textually: "link/.." is the folder itself, not left/.
        { { "./a", "link/../b" }, Mode::diff, { { "a", Role::left }, { "b", Role::right } }, false },
        { { "left", "right/" }, Mode::folder, { { "left", Role::left }, { "right", Role::right } }, false },
        { { "left", "b" }, Mode::diff, { { "left", Role::left }, { "b", Role::right } }, false },
        { { "--merge", "--output", "c", "--base", "a", "--", "b", "left/x" }, Mode::merge,
            { { "c", Role::output }, { "a", Role::base }, { "b", Role::local }, { "left/x", Role::remote } }, true },
        { { "--merge", "--output=new-file", "--base=a", "b", "c" }, Mode::merge,
            { { "new-file", Role::output }, { "a", Role::base }, { "b", Role::local }, { "c", Role::remote } }, true },
        { { "--review" }, Mode::review, { { ".", Role::left } }, false },
        { { "--review", "left", "--wait" }, Mode::review, { { "left", Role::left } }, true },
        { { "--pairs", "manifest.json" }, Mode::pairs, { { "manifest.json", Role::left } }, false },
        { { "--patch", "change.patch" }, Mode::patch, {}, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.join(QLatin1Char(' ')).toStdString());
        const auto command = parse(test.arguments);
        ASSERT_TRUE(command.has_value()) << command.error().description().toStdString();
        EXPECT_EQ(command->action, LauncherCommand::Action::run);
        EXPECT_EQ(command->request.mode, test.mode);
        EXPECT_EQ(command->request.wait, test.wait);
        Paths expected;
        for (const auto& [path, role] : test.paths)
            expected.append({ at(path), role });
        // Both are lists, so the order counts too: a merge gives output, base, local and remote.
        EXPECT_EQ(command->request.paths, expected);
    }
}

TEST_F(LauncherCommandLineTest, TheSideGitNamesDevNullIsTheEmptyStandIn)
{
    // git's difftool names the missing side of an added or a deleted file /dev/null: a device, which
    // the application refuses to open. It becomes the empty file the application shows for a side
    // without a file; /dev/null given twice is still one path for two roles.
    const QString empty = PairsReviewScanner::emptyPlaceholderPath();
    ASSERT_FALSE(empty.isEmpty());
    struct Case {
        QStringList arguments;
        Paths paths;
    };
    for (const Case& test :
        { Case { { "--wait", "--", "/dev/null", at("a") }, { { empty, Role::left }, { at("a"), Role::right } } },
            Case { { "--wait", "--", at("a"), "/dev/../dev/null" },
                { { at("a"), Role::left }, { empty, Role::right } } } }) {
        SCOPED_TRACE(test.arguments.join(QLatin1Char(' ')).toStdString());
        const auto command = parse(test.arguments);
        ASSERT_TRUE(command.has_value()) << command.error().description().toStdString();
        EXPECT_EQ(command->request.mode, Mode::diff);
        EXPECT_EQ(command->request.paths, test.paths);
        EXPECT_TRUE(QFileInfo(empty).isFile());
        EXPECT_EQ(QFileInfo(empty).size(), 0);
    }
    EXPECT_FALSE(parse({ "/dev/null", "/dev/null" }).has_value());
}

TEST_F(LauncherCommandLineTest, JJsToolArgumentsGiveEachPathItsRole)
{
    // jj runs the program with the configured list, each "$name" in it replaced by a path: whatever
    // the paths are called, each must reach the launcher as a path of its own role.
    const auto arguments = [](const QString& configured, const QMap<QString, QString>& paths) {
        // The configured text is parsed as a JSON array first and the paths are put in afterwards,
        // so a quote in a path cannot break the JSON. With "$left" in the list and left set to
        // /t/a, the argument becomes /t/a. The folder names tested below hold no "$", so they give
        // a later key nothing to replace.
        QStringList list;
        for (const QJsonValue& value : QJsonDocument::fromJson(configured.toUtf8()).array()) {
            QString argument = value.toString();
            for (auto it = paths.cbegin(); it != paths.cend(); ++it)
                argument.replace(QLatin1Char('$') + it.key(), it.value());
            list.append(argument);
        }
        return list;
    };
    // Each name is a folder that holds the files, so words the parser knows as options turn up
    // inside the paths.
    for (const QString& name : { QStringLiteral("plain"), QStringLiteral("-dash"), QStringLiteral("--help"),
             QStringLiteral("--output"), QStringLiteral("with space \"quoted\"") }) {
        SCOPED_TRACE(name.toStdString());
        // No output file is written: a merge must accept an output that does not exist yet.
        for (const char* side : { "left", "right", "base" })
            folder.write(name + QLatin1Char('/') + QLatin1String(side), "text\n");
        const QString left = at(name + QStringLiteral("/left"));
        const QString right = at(name + QStringLiteral("/right"));
        const QString base = at(name + QStringLiteral("/base"));
        const QString output = at(name + QStringLiteral("/output"));

        const auto diff
            = parse(arguments(IntegrationInstaller::jjDiffArguments, { { "left", left }, { "right", right } }));
        ASSERT_TRUE(diff.has_value()) << diff.error().description().toStdString();
        EXPECT_EQ(diff->request.paths, (Paths { { left, Role::left }, { right, Role::right } }));
        // A diff does not wait by itself, as "a b" shows in the mode table, so this must come from
        // the configured arguments.
        EXPECT_TRUE(diff->request.wait);

        const auto merge = parse(arguments(IntegrationInstaller::jjMergeArguments,
            { { "left", left }, { "right", right }, { "base", base }, { "output", output } }));
        ASSERT_TRUE(merge.has_value()) << merge.error().description().toStdString();
        EXPECT_EQ(merge->request.mode, Mode::merge);
        // jj's left side takes the local role and its right side the remote one.
        EXPECT_EQ(merge->request.paths,
            (Paths { { output, Role::output }, { base, Role::base }, { left, Role::local }, { right, Role::remote } }));
    }
}

TEST_F(LauncherCommandLineTest, ReadsLabelsScopesAndPullRequests)
{
    const auto command = parse({ "--review", "left", "--scope", "main..feature", "--title=Review me", "--left-label",
        "old", "--right-label", "", "--background", "--watch", "--pr-repo", "owner/name", "--pr-number", "42",
        "--pr-head", "abc123", "--pr-gh", "/opt/gh" });
    ASSERT_TRUE(command.has_value()) << command.error().description().toStdString();
    const LaunchRequest& request = command->request;
    EXPECT_EQ(request.reviewScope, GitDiffScope::range("main", "feature"));
    EXPECT_EQ(request.labelTitle, QStringLiteral("Review me"));
    EXPECT_EQ(request.labelLeft, QStringLiteral("old"));
    EXPECT_EQ(request.labelRight, QString()); // given, though empty: the router drops empty labels
    EXPECT_TRUE(request.background);
    EXPECT_TRUE(request.watch);
    // The gh path passes because it is absolute and its program is called gh; the rejection cases
    // break one of these at a time.
    EXPECT_EQ(request.pullRequest, (PullRequestContext { "owner/name", 42, "abc123", QStringLiteral("/opt/gh") }));

    // Two words stand for fixed scopes, text with ".." is split at it, and other text is taken as
    // a ref. So HEAD~3..HEAD becomes the range from HEAD~3 to HEAD, while origin/main keeps its
    // slash as one ref.
    const QList<std::pair<QString, GitDiffScope>> scopes = {
        { "working-tree", GitDiffScope::workingTree() },
        { "staged", GitDiffScope::staged() },
        { "origin/main", GitDiffScope::vsRef("origin/main") },
        { "HEAD~3..HEAD", GitDiffScope::range("HEAD~3", "HEAD") },
    };
    for (const auto& [text, scope] : scopes) {
        const auto parsed = parse({ "--review", "--scope", text });
        ASSERT_TRUE(parsed.has_value()) << text.toStdString();
        EXPECT_EQ(parsed->request.reviewScope, scope) << text.toStdString();
    }

    // After "--" a name that looks like an option is a path.
    folder.write(QStringLiteral("-d"), "x");
    // The file -d has to exist, as the sides of a diff are checked on disk; without "--" the name
    // would be read as an option.
    const auto dashed = parse({ "--", "-d", "a" });
    ASSERT_TRUE(dashed.has_value());
    EXPECT_EQ(dashed->request.paths.first().first, at("-d"));
}

TEST_F(LauncherCommandLineTest, RejectsWrongCommandLines)
{
    // Some lines break more than one rule, and the expected text then fixes which one is reported:
    // --merge --review a b also lacks a base and an output, yet the clash of modes is named.
    // Duplicate paths are found after cleaning, so "a" and "./a" clash. A range needs text on both
    // sides of "..", so "main.." fails, and "a...b" gets a message of its own instead of being
    // split into "a" and ".b".
    const QList<std::pair<QStringList, QString>> cases = {
        { {}, "give two files or two folders to compare" },
        { { "a" }, "give two files or two folders to compare" },
        { { "a", "b", "c" }, "give two files or two folders to compare" },
        { { "a", "missing" }, "missing: no such file or folder" },
        { { "a", "" }, "an empty path was given" },
        { { "a", "./a" }, "is given for two roles" },
        { { "--merge", "--output", "o", "--", "a", "b" }, "--merge needs --base BASE" },
        { { "--merge", "--base", "c", "--", "a", "b" }, "--merge needs --output MERGED" },
        { { "--merge", "--output", "o", "--base", "c", "--", "a" }, "--merge needs LOCAL and REMOTE after --" },
        { { "--merge", "--output", "a", "--base", "c", "--", "a", "b" }, "is given for two roles" },
        { { "--merge", "--review", "a", "b" }, "--merge and --review cannot be combined" },
        { { "--output", "o", "a", "b" }, "--output can only be used with --merge" },
        { { "--scope", "staged", "a", "b" }, "--scope can only be used with --review" },
        { { "--watch", "a", "b" }, "--watch can only be used with --review or --pairs" },
        { { "--review", "a" }, "is not a folder" },
        { { "--review", "--pr-repo", "o/n", "--pr-number", "1", "--pr-head", "h", "--pr-gh", "/bin/sh" },
            "--pr-gh: The gh path \"/bin/sh\" is not an absolute path to a program named gh." },
        { { "--review", "--pr-repo", "o/n", "--pr-number", "1", "--pr-head", "h", "--pr-gh", "gh" },
            "is not an absolute path to a program named gh" },
        { { "--review", "--scope", "main.." }, "a range needs both BASE and HEAD" },
        { { "--review", "--scope", "a...b" }, "use BASE..HEAD for a range" },
        { { "--review", "--pr-repo", "o/n", "--pr-number", "1" },
            "a pull request needs --pr-repo, --pr-number and --pr-head" },
        { { "--review", "--pr-repo", "o/n", "--pr-number", "x", "--pr-head", "h" }, "--pr-number x is not" },
        { { "--pairs", "manifest.json", "a" }, "--pairs takes no other paths" },
        { { "--patch", "missing" }, "no such file or folder" },
        { { "--frobnicate", "a", "b" }, "unknown option --frobnicate" },
        { { "--wait=yes", "a", "b" }, "--wait takes no value" },
        { { "a", "b", "--title" }, "--title needs a value" },
        { { "--title", "x", "--title", "y", "a", "b" }, "--title is given more than once" },
    };
    for (const auto& [arguments, message] : cases) {
        const auto command = parse(arguments);
        ASSERT_FALSE(command.has_value()) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(command.error().description().contains(message))
            << arguments.join(QLatin1Char(' ')).toStdString() << " → " << command.error().description().toStdString();
    }
}

TEST_F(LauncherCommandLineTest, HelpAndVersionWinOverEverythingElse)
{
    // "a" alone is refused in the test above, and "missing" does not exist, so these lines show
    // that help and version are answered whatever else is wrong.
    EXPECT_EQ(parse({ "a", "--help" })->action, LauncherCommand::Action::help);
    EXPECT_EQ(parse({ "-h" })->action, LauncherCommand::Action::help);
    EXPECT_EQ(parse({ "--version", "missing" })->action, LauncherCommand::Action::version);
    EXPECT_TRUE(launcherUsage().contains(QLatin1String("--merge --output MERGED --base BASE")));
}

TEST_F(LauncherCommandLineTest, TicketCarriesTheRequestAndDecodesBack)
{
    const auto command
        = parse({ "--merge", "--output", "c", "--base", "a", "--title", "T", "--background", "--", "b", "left/x" });
    ASSERT_TRUE(command.has_value());
    const QUuid id = QUuid::createUuid();
    // The 750 milliseconds must be cut off and not rounded: the ticket's date reads 09:30:00 and
    // not 09:30:01. The comparison after decoding depends on this too, as the written date has no
    // fraction to bring back.
    const QDateTime created = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00.750Z"), Qt::ISODateWithMs);
    const JobTicket ticket = command->request.ticket(id, created);

    EXPECT_EQ(ticket.version, 1);
    EXPECT_EQ(ticket.id, id);
    EXPECT_EQ(ticket.mode, Mode::merge);
    EXPECT_TRUE(ticket.wait);
    EXPECT_EQ(JobTicket::formatDate(ticket.createdAt), QStringLiteral("2026-03-01T09:30:00Z"));
    // The map is keyed by path, so it has room for one role per path; a command line that gives
    // one path two roles could not be carried by it.
    EXPECT_EQ(ticket.roles,
        (QMap<QString, Role> { { at("c"), Role::output }, { at("a"), Role::base }, { at("b"), Role::local },
            { at("left/x"), Role::remote } }));
    EXPECT_EQ(ticket.labelTitle, QStringLiteral("T"));
    EXPECT_EQ(ticket.background, true);
    EXPECT_EQ(ticket.watch, std::nullopt); // left out unless asked for
    const auto decoded = JobTicket::decode(ticket.encode());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, ticket);

    // A patch job's only path is the launcher's copy of the patch.
    const auto patch = parse({ "--patch", "-" });
    ASSERT_TRUE(patch.has_value());
    EXPECT_EQ(patch->request.patchSource, QStringLiteral("-"));
    // The request itself has no path for a patch, so the caller passes one in, and the ticket
    // names that path and not "-".
    const JobTicket patchTicket = patch->request.ticket(id, created, QStringLiteral("/jobs/copy.patch.tmp"));
    EXPECT_EQ(patchTicket.roles, (QMap<QString, Role> { { QStringLiteral("/jobs/copy.patch.tmp"), Role::left } }));
}

TEST(SingleInstanceArguments, TurnsArgumentsIntoFilesAndLinks)
{
    const QString cwd = QStringLiteral("/work/here");
    const QStringList arguments = { "/abs/with space", "relative/../file", "tavlon://compare?a=/x&b=/y",
        "-tavlonFontFamily", "Mono", "a:b", "--", "-dash", "file:///etc/hosts" };
    const QList<QUrl> expected = {
        QUrl::fromLocalFile("/abs/with space"),
        QUrl::fromLocalFile("/work/here/file"),
        QUrl(QStringLiteral("tavlon://compare?a=/x&b=/y")),
        QUrl::fromLocalFile("/work/here/a:b"), // no "//": a file name, not a link
        QUrl::fromLocalFile("/work/here/-dash"),
        QUrl(QStringLiteral("file:///etc/hosts")),
    };
    EXPECT_EQ(SingleInstance::urlsFromArguments(arguments, cwd), expected);

    // Qt would write these in lower case and make compare links of them: Tavlon's links count
    // only as written, so they are refused; other schemes keep their case-blind reading.
    const QStringList capitals = { "TAVLON://compare?a=/x&b=/y", "Tavlon://compare?a=/x&b=/y",
        "tavlon://COMPARE?a=/x&b=/y", "tavlon://Compare", "--", "TAVLON://compare?a=/x&b=/y" };
    // The last one follows "--", so even there a link in the wrong letter case is dropped and does
    // not become a file name.
    EXPECT_TRUE(SingleInstance::urlsFromArguments(capitals, cwd).isEmpty());
    // An absolute path is cleaned as a relative one is, so that no ".." reaches the application,
    // which refuses file URLs that hold one.
    EXPECT_EQ(SingleInstance::urlsFromArguments({ "/abs/x/../y", "//abs/./z/" }, cwd),
        (QList<QUrl> { QUrl::fromLocalFile("/abs/y"), QUrl::fromLocalFile("/abs/z") }));
    // Broken percent-encoding is refused, never read as the literal text it would become.
    EXPECT_TRUE(SingleInstance::urlsFromArguments({ "tavlon://compare?a=/tmp/%zz&b=/x", "file:///tmp/%E" }, cwd).isEmpty());
    // A file link in capitals is still taken, and equals the lower-case form because QUrl lowers
    // the scheme. The "/" before "?" is kept as written.
    EXPECT_EQ(SingleInstance::urlsFromArguments({ "FILE:///etc/hosts", "tavlon://compare/?a=/x&b=/y" }, cwd),
        (QList<QUrl> { QUrl(QStringLiteral("file:///etc/hosts")), QUrl(QStringLiteral("tavlon://compare/?a=/x&b=/y")) }));
}

} // namespace
