/*
 * Checks ignore-rule matching against a hand-written table and against the real git, then the
 * reading of rules from settings and from .gitignore files on disk. For the git comparison, a
 * case's paths go through IgnoreRuleSet in memory and are also created in a temporary repository
 * for git check-ignore; a trailing "/" in the table marks a folder for both. The later tests need
 * no git: they build rule sets from patterns or a settings file, or write small files and look at
 * which lines come back. Each test that touches the disk makes its own temporary folders.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>

#include <sys/stat.h>
#include <unistd.h>

#include "Folder/GitIgnoreFile.h"
#include "Folder/IgnoreRuleSet.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

// A path ending in "/" is a folder.
bool isFolderPath(const QString& path) { return path.endsWith(u'/'); }
// Drops the folder mark, so "build/" becomes "build", the form in which git is asked and its
// answers are looked up.
QString bare(const QString& path) { return isFolderPath(path) ? path.chopped(1) : path; }

// Excluded as a scan sees it: the entry or a folder above it is excluded.
bool excludedWithParents(const IgnoreRuleSet& rules, const QString& path)
{
    // Tries each prefix from the top down. With "*.o", the path "c.o/d" is asked first as the
    // folder "c.o", which matches, so "d" is excluded without matching anything itself.
    const QStringList parts = bare(path).split(u'/');
    for (qsizetype i = 1; i <= parts.size(); ++i) {
        // A prefix with more parts after it must be a folder; the last part is one only if the
        // path was marked. So for "x/build" the last question is about a file, and the pattern
        // "build/" leaves it alone.
        const bool folder = i < parts.size() || isFolderPath(path);
        if (rules.isIgnored(parts.mid(0, i).join(u'/'), folder))
            return true;
    }
    return false;
}

// What git 2.39 says: `git check-ignore --no-index` over the same paths, created for real.
QSet<QString> gitExcluded(const QStringList& lines, const QStringList& paths)
{
    // The empty second folder stands in for the user's home, so that no personal git configuration
    // or global ignore file can change the answers.
    TempFolder repo;
    TempFolder home;
    QProcess git;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path());
    // The machine's own system-wide git configuration is left out too.
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    git.setProcessEnvironment(env);
    git.setWorkingDirectory(repo.path());
    git.start("git", {"init", "-q"});
    // The same QProcess runs the second command, so the first must have ended; check-ignore also
    // needs the repository that init makes.
    git.waitForFinished(30000);
    repo.write(".gitignore", lines.join(u'\n').toUtf8() + "\n");
    QStringList bares;
    for (const QString& path : paths) {
        // Folders and files must really exist: a pattern such as "build/" matches only folders,
        // and git looks at the disk to tell. Within one case a name therefore can't be both a file
        // and a folder.
        if (isFolderPath(path))
            QDir(repo.path()).mkpath(bare(path));
        else
            repo.write(path, "x");
        bares << bare(path);
    }
    // Names as they are, not quoted: the list compares non-ASCII names too.
    git.start("git", QStringList {"-c", "core.quotePath=false", "check-ignore", "--no-index", "--"} + bares);
    // The exit status isn't checked, as check-ignore ends with 1 merely because no path is
    // excluded, which some cases expect.
    git.waitForFinished(30000);
    QSet<QString> excluded;
    for (const QByteArray& line : git.readAllStandardOutput().split('\n')) {
        // The output ends with a line feed, so the split leaves an empty last piece that is no
        // path.
        if (!line.isEmpty())
            excluded.insert(QString::fromUtf8(line));
    }
    return excluded;
}

} // namespace

TEST(IgnoreRuleSet, AgreesWithGit)
{
    // One pattern file and the paths it must exclude or keep. Either list of paths may be empty.
    struct Case {
        QStringList lines;
        QStringList excluded;
        QStringList kept;
    };
    // Order within the lines matters, as the last match wins: "*.o" then "!keep.o" keeps keep.o,
    // the reverse excludes it. Backslashes are doubled for C++, so "\\#notes" is the line \#notes.
    // The row of many "*a" against 120 letters "a" has no "b" to find; a matcher that tried every
    // way of sharing out the letters would practically never finish.
    const QList<Case> cases {
        {{"*.o"}, {"c.o", "a/b/c.o"}, {"c.txt"}},
        {{"*.o"}, {"c.o/d"}, {}},
        {{"/build"}, {"build/"}, {"src/build/"}},
        {{"build/"}, {"build/", "src/build/"}, {"x/build"}},
        {{"doc/**/*.pdf"}, {"doc/a.pdf", "doc/x/y/a.pdf"}, {"x/doc/a.pdf"}},
        {{"a/**/b"}, {"a/b", "a/x/y/b"}, {"c/a/b"}},
        {{"a/**"}, {"a/x/", "a/x/y"}, {"a/"}},
        {{"**/foo"}, {"foo", "a/foo", "a/b/foo"}, {"foox"}},
        {{"doc/*.txt"}, {"doc/a.txt"}, {"x/doc/a.txt", "doc/sub/a.txt"}},
        {{"*.o", "!keep.o"}, {"x.o"}, {"keep.o"}},
        {{"!keep.o", "*.o"}, {"x.o", "keep.o"}, {}},
        {{"\\#notes", "#other"}, {"#notes"}, {"#other"}},
        {{"\\!x"}, {"!x"}, {"x"}},
        {{"name   "}, {"name"}, {}},
        {{"name\\ "}, {"name "}, {"name"}},
        {{"*.py[cod]"}, {"x.pyc", "y.pyd"}, {"x.py[cod]", "x.py"}},
        {{"[!a]x"}, {"bx"}, {"ax"}},
        {{"[a-c].txt", "[[:digit:]].txt"}, {"b.txt", "5.txt"}, {"d.txt", "x5.txt"}},
        {{"\\[ab\\]"}, {"[ab]"}, {"a"}},
        {{"a**b"}, {"axb"}, {"a/x/b"}},
        {{"a**/b"}, {"axb/b", "a/x/b"}, {}},
        {{"sub/a**/b"}, {"sub/a/x/b", "sub/ax/b", "sub/a/b"}, {}},
        // A "**" after a wildcard and a letter is a plain "*": it crosses no folder.
        {{"*a**/b"}, {"xay/b", "xa/b"}, {"xa/y/b"}},
        {{"[ab]**/c"}, {"ax/c"}, {"a/x/c"}},
        {{"ab**/c"}, {"abx/c", "ab/x/c", "ab/c", "abx/y/c"}, {}},
        {{"**/a**/**"}, {"ab/x", "x/a/y/z"}, {"a", "ab/", "x/a/"}},
        // Without a "/" only the last name is matched: "a**" is "a*".
        {{"a**", "!ab/"}, {"a1"}, {"ab/", "ab/c"}},
        {{"foo\\"}, {}, {"foo"}},
        {{"[ab"}, {}, {"[ab", "a"}},
        {{"*a*a*a*a*a*a*a*a*b"}, {"aaaaaaaaab"}, {QString(120, u'a')}},
        {{"sub/x"}, {"sub/x"}, {"subx/x", "other/sub/x"}},
        // A reversed range still holds its first character.
        {{"[x-a]"}, {"x"}, {"a", "m", "b"}},
        {{"[z-a]b"}, {"zb"}, {"ab", "mb"}},
        {{"[!z-a]q"}, {"aq"}, {"zq"}},
        // git matches bytes: "?" and a bracket take one byte, and a range of two non-ASCII
        // characters is a range of their bytes, which no whole character falls in.
        {{"[ä-ö]"}, {}, {"ö", "ä", "é", "x"}},
        {{"[ä-ö][ä-ö].y"}, {"ö.y"}, {"x.y"}},
        {{"[é]"}, {}, {"é"}},
        {{"?.txt"}, {"a.txt"}, {"ä.txt"}},
        {{"??.txt"}, {"ä.txt"}, {"a.txt"}},
        {{"caf?"}, {"cafe"}, {"café"}},
        {{"[!a]b"}, {"xb"}, {"éb", "ab"}},
        {{"[[:alpha:]]x"}, {"ax"}, {"éx"}},
        {{"café", "*ö"}, {"café", "x/café", "ö", "x/böö"}, {"cafe", "ö.txt"}},
        {{"na*ïve/"}, {"naïve/", "nakedïve/"}, {"naive/"}},
    };
    for (const Case& c : cases) {
        const IgnoreRuleSet rules = IgnoreRuleSet::fromPatterns(c.lines, false);
        // Excluded and kept paths share one repository, so git answers for the whole case in one
        // run.
        const QSet<QString> git = gitExcluded(c.lines, c.excluded + c.kept);
        // Both answers are held to the table, so a mistaken row fails against git even when
        // IgnoreRuleSet agrees with it.
        for (const QString& path : c.excluded) {
            EXPECT_TRUE(excludedWithParents(rules, path)) << qPrintable(c.lines.join(" | ") + " excludes " + path);
            EXPECT_TRUE(git.contains(bare(path))) << "git keeps " << qPrintable(path);
        }
        for (const QString& path : c.kept) {
            EXPECT_FALSE(excludedWithParents(rules, path)) << qPrintable(c.lines.join(" | ") + " keeps " + path);
            EXPECT_FALSE(git.contains(bare(path))) << "git excludes " << qPrintable(path);
        }
    }
}

TEST(IgnoreRuleSet, ScopedRulesAndBuiltIns)
{
    // The comment and the blank line make no rule, hence a count of 1. The "x" applies at any
    // depth below "sub" but not in "subx", so the scope ends at a whole folder name. adding()
    // keeps the flag given to fromPatterns.
    const IgnoreRuleSet scoped = IgnoreRuleSet::fromPatterns({}, true).adding({"x", "# comment", "   "}, "/sub");
    EXPECT_EQ(scoped.ruleCount(), 1);
    EXPECT_TRUE(scoped.isIgnored("sub/x", false));
    EXPECT_TRUE(scoped.isIgnored("sub/y/x", false));
    EXPECT_FALSE(scoped.isIgnored("x", false));
    EXPECT_FALSE(scoped.isIgnored("other/x", false));
    EXPECT_FALSE(scoped.isIgnored("subx/x", false));
    EXPECT_TRUE(scoped.respectsGitIgnore());

    const IgnoreRuleSet& minimal = IgnoreRuleSet::minimal();
    EXPECT_FALSE(minimal.respectsGitIgnore());
    EXPECT_TRUE(minimal.isIgnored(".git", true));
    EXPECT_TRUE(minimal.isIgnored("a/b/.git", true));
    EXPECT_FALSE(minimal.isIgnored(".git", false)); // a file named .git (a submodule's link) stays
    EXPECT_TRUE(minimal.isIgnored("x/.DS_Store", false));
    EXPECT_TRUE(minimal.isIgnored(".svn", true));
    EXPECT_TRUE(minimal.isIgnored(".hg", true));
    EXPECT_FALSE(minimal.isIgnored("node_modules", true));
    // Adding nothing usable leaves the set as it was.
    EXPECT_EQ(minimal.adding({"", "#x"}, "a").ruleCount(), minimal.ruleCount());
}

TEST(IgnoreRuleSet, FromDefaults)
{
    TempFolder folder;
    const auto settings = UserDefaults::open(folder.filePath("prefs.json"));
    using Key = IgnoreRuleSet::DefaultsKey;

    // With nothing stored, .gitignore files are respected, node_modules is not ignored and four
    // rules are present.
    IgnoreRuleSet absent = IgnoreRuleSet::fromDefaults(*settings);
    EXPECT_TRUE(absent.respectsGitIgnore());
    EXPECT_FALSE(absent.isIgnored("node_modules", true));
    EXPECT_EQ(absent.ruleCount(), 4);

    // The two switches treat text differently: "NO" leaves the first as if unset, while "yes"
    // turns the second on.
    settings->setValue(Key::folderRespectGitIgnore, "NO");
    settings->setValue(Key::folderIgnoreNodeModules, "yes");
    // Splits into "a", "b", an empty line, two spaces and "!.DS_Store", of which three become
    // rules.
    settings->setValue(Key::folderIgnorePatterns, "a\r\nb\r\n\r\n  \n!.DS_Store");
    const IgnoreRuleSet typed = IgnoreRuleSet::fromDefaults(*settings);
    EXPECT_TRUE(typed.respectsGitIgnore()); // a text is not a Boolean
    EXPECT_TRUE(typed.isIgnored("node_modules", true));
    EXPECT_EQ(typed.ruleCount(), 4 + 1 + 3); // a, b, !.DS_Store; the blank lines make none
    EXPECT_TRUE(typed.isIgnored("x/a", false));
    EXPECT_FALSE(typed.isIgnored(".DS_Store", false)); // the user's line comes last and wins

    // A real Boolean does take effect, unlike the text "NO".
    settings->setValue(Key::folderRespectGitIgnore, false);
    EXPECT_FALSE(IgnoreRuleSet::fromDefaults(*settings).respectsGitIgnore());
}

TEST(GitIgnoreFile, ReadsOnlyRegularUtf8FilesOfBoundedSize)
{
    TempFolder folder;
    // Mixes line ends, has an empty line and ends without a line feed; none of this shows in the
    // lines returned.
    folder.write("plain/.gitignore", "a\nb\r\n\r\nc");
    EXPECT_EQ(GitIgnoreFile::readLines(GitIgnoreFile::fileName(), folder.filePath("plain")), (QStringList {"a", "b", "c"}));

    // The byte e9 before a line feed is not valid UTF-8, and the file then gives no lines at all.
    folder.write("latin1/.gitignore", "caf\xe9\n");
    EXPECT_TRUE(GitIgnoreFile::readLines(folder.filePath("latin1/.gitignore")).isEmpty());

    QDir(folder.path()).mkpath("dir/.gitignore");
    EXPECT_TRUE(GitIgnoreFile::readLines(folder.filePath("dir/.gitignore")).isEmpty());

    QDir(folder.path()).mkpath("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, and here none does, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("fifo/.gitignore")).constData(), 0600), 0);
    EXPECT_TRUE(GitIgnoreFile::readLines(folder.filePath("fifo/.gitignore")).isEmpty()); // returns, no wait

    QDir(folder.path()).mkpath("link");
    // The target is the file that was read successfully above, so only its being reached through a
    // link can make the result empty.
    ASSERT_TRUE(QFile::link(folder.filePath("plain/.gitignore"), folder.filePath("link/.gitignore")));
    EXPECT_TRUE(GitIgnoreFile::readLines(folder.filePath("link/.gitignore")).isEmpty());

    // One byte over the limit gives nothing, rather than the first part of the file.
    folder.write("big/.gitignore", QByteArray(GitIgnoreFile::maximumSize + 1, 'x'));
    EXPECT_TRUE(GitIgnoreFile::readLines(folder.filePath("big/.gitignore")).isEmpty());

    EXPECT_TRUE(GitIgnoreFile::readLines(folder.filePath("missing/.gitignore")).isEmpty());

    // The order of the result matters because later rules win: the repository's info/exclude comes
    // first, then the .gitignore of the first folder, then that of the second.
    folder.write("repo/.git/info/exclude", "excluded\n");
    folder.write("repo/.gitignore", "ignored\n");
    folder.write("other/.gitignore", "right\n");
    EXPECT_EQ(GitIgnoreFile::lines(folder.filePath("repo"), folder.filePath("other"), true),
        (QStringList {"excluded", "ignored", "right"}));
    // With false, info/exclude is left out, and an empty second folder adds no lines.
    EXPECT_EQ(GitIgnoreFile::lines(folder.filePath("repo"), QString(), false), (QStringList {"ignored"}));
    // A lone carriage return ends a line too: the pieces are "a", an empty one, "b" and an empty
    // one, and the empty ones are dropped.
    EXPECT_EQ(GitIgnoreFile::splitLines("a\r\rb\n"), (QStringList {"a", "b"}));
}
