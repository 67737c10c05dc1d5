// Generated install locations, then every script and entry the integrations write is actually
// run, the way its caller runs it, against a stand-in `tavlon` that records its argv byte for
// byte. Everything lies in a private temporary tree: no real home, data or configuration folder
// is read or written.

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QXmlStreamReader>

#include <chrono>
#include <functional>
#include <future>
#include <random>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Integrations/FileManagerActions.h"
#include "Integrations/IntegrationInstaller.h"
#include "IntegrationsTestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using Kind = IntegrationInstaller::State::Kind;

namespace {

// Records "$0" and every argument, each ended by a NUL, into the file named by the environment;
// the file appears whole (renamed into place), for a caller that does not wait for the program.
const QByteArray recordingProgram
    = "#!/bin/sh\n"
      "{ printf '%s\\0' \"$0\"; for a do printf '%s\\0' \"$a\"; done; } > \"$TAVLON_SWEEP_RECORD.part\"\n"
      "mv \"$TAVLON_SWEEP_RECORD.part\" \"$TAVLON_SWEEP_RECORD\"\n";

// Pieces of generated folder names: everything a shell, a desktop entry or XML reads specially.
const char* const namePieces[] = { "a", "Bc", "z9", " ", "  ", "'", "\"", "$", "`", "\\", "%", "%F", "%%", "%f",
    "$(touch pwned)", "${HOME}", "\n", "\t", "\r", "\xc3\xbc", "\xe6\x97\xa5\xe6\x9c\xac", "*", "?", "~", "-", "!", "#",
    "&", ";", "<", ">", "=", "{", "}", "(", ")", "&amp;", "]]>", "\\n", "\\s", " -- ", "\x01" };

struct Generator {
    std::mt19937 random;

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }

    QString name()
    {
        QString text;
        const int count = 1 + below(4);
        for (int i = 0; i < count; ++i)
            text += QString::fromUtf8(namePieces[below(int(std::size(namePieces)))]);
        return text;
    }
};

// XML 1.0 holds no C0 control character but tab, line feed and carriage return.
bool xmlCanHold(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// What the stand-in recorded, one item per argument ($0 first).
QList<QByteArray> record(const QString& path)
{
    QList<QByteArray> items = readAll(path).split('\0');
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

QList<QByteArray> utf8(const QStringList& list)
{
    QList<QByteArray> items;
    for (const QString& text : list)
        items.append(text.toUtf8());
    return items;
}

// Runs `program` with `arguments` (no shell in between) and gives what the stand-in recorded.
QList<QByteArray> runRecorded(const QString& recordPath, const QString& program, const QStringList& arguments,
    const QMap<QString, QString>& environment = {})
{
    QFile::remove(recordPath);
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("TAVLON_SWEEP_RECORD"), recordPath);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        variables.insert(it.key(), it.value());
    process.setProcessEnvironment(variables);
    process.start(program, arguments);
    process.waitForFinished(-1);
    return record(recordPath);
}

// The Exec line of a desktop file's group, as the file holds it.
std::optional<QString> execLine(const QByteArray& file, const QString& group)
{
    const QStringList lines = QString::fromUtf8(file).split(QLatin1Char('\n'));
    qsizetype at = lines.indexOf(QLatin1Char('[') + group + QLatin1Char(']'));
    if (at < 0)
        return std::nullopt;
    for (++at; at < lines.size() && !lines[at].startsWith(QLatin1Char('[')); ++at) {
        if (lines[at].startsWith(QLatin1String("Exec=")))
            return lines[at];
    }
    return std::nullopt;
}

// The Exec line of a desktop file's group expanded as freedesktop.org's desktop entry rules say:
// the string value's escapes (\s \n \t \r \\) first, then the quoting ("..." with \" \` \$ \\
// inside), then the field codes (%F the files, each one word; %% a percent sign). None for a value
// those rules do not allow.
std::optional<QStringList> expandedExec(const QByteArray& file, const QString& group, const QStringList& files)
{
    const std::optional<QString> line = execLine(file, group);
    if (!line)
        return std::nullopt;
    const QString raw = line->mid(5);

    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        const QChar next = raw[++i];
        if (next == u's')
            value += u' ';
        else if (next == u'n')
            value += u'\n';
        else if (next == u't')
            value += u'\t';
        else if (next == u'r')
            value += u'\r';
        else if (next == u'\\')
            value += u'\\';
        else
            return std::nullopt;
    }

    QStringList argv;
    qsizetype i = 0;
    while (i < value.size()) {
        if (value[i] == u' ') {
            ++i;
            continue;
        }
        QString word;
        const bool quoted = value[i] == u'"';
        if (quoted) {
            for (++i;; ++i) {
                if (i == value.size())
                    return std::nullopt;
                if (value[i] == u'"')
                    break;
                if (value[i] == u'\\') {
                    if (i + 1 == value.size() || !QStringLiteral("\"`$\\").contains(value[i + 1]))
                        return std::nullopt;
                    ++i;
                } else if (value[i] == u'`' || value[i] == u'$') {
                    return std::nullopt;
                }
                word += value[i];
            }
            ++i;
        } else {
            for (; i < value.size() && value[i] != u' '; ++i) {
                if (QStringLiteral("\t\n\"'\\><~|&;$*?#()`").contains(value[i]))
                    return std::nullopt;
                word += value[i];
            }
        }
        if (!quoted && word == QLatin1String("%F")) {
            argv += files;
            continue;
        }
        QString expanded;
        for (qsizetype k = 0; k < word.size(); ++k) {
            if (word[k] != u'%') {
                expanded += word[k];
            } else if (k + 1 < word.size() && word[k + 1] == u'%') {
                expanded += u'%';
                ++k;
            } else {
                return std::nullopt;
            }
        }
        argv += expanded;
    }
    return argv;
}

// Thunar's command of our action with its codes replaced as Thunar does before the command is
// split as shell words: %F the files, each quoted; %% a percent sign.
std::optional<QString> expandedThunarCommand(const QByteArray& file, const QStringList& files)
{
    QXmlStreamReader reader(file);
    QString command;
    QString uniqueID;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("action")) {
            command.clear();
            uniqueID.clear();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("command")) {
            command = reader.readElementText();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("unique-id")) {
            uniqueID = reader.readElementText();
        } else if (reader.isEndElement() && reader.name() == QLatin1String("action")
            && uniqueID == QLatin1String("dev.hollowmere.tavlon.compare")) {
            break;
        }
    }
    if (reader.hasError() || uniqueID != QLatin1String("dev.hollowmere.tavlon.compare"))
        return std::nullopt;
    QString expanded;
    for (qsizetype i = 0; i < command.size(); ++i) {
        if (command[i] != u'%' || i + 1 == command.size()) {
            expanded += command[i];
            continue;
        }
        const QChar code = command[++i];
        if (code == u'%') {
            expanded += u'%';
        } else if (code == u'F') {
            QStringList quoted;
            for (QString name : files)
                quoted
                    += QLatin1Char('\'') + name.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
            expanded += quoted.join(QLatin1Char(' '));
        } else {
            return std::nullopt;
        }
    }
    return expanded;
}

// Every file below `root` with its bytes and its mode; a link as its destination.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(
        root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info { };
        ::lstat(QFile::encodeName(path).constData(), &info);
        const QByteArray mode = QByteArray::number(info.st_mode, 8) + ' ';
        files.insert(
            path, mode + (S_ISLNK(info.st_mode) ? QFile::encodeName(QFile::symLinkTarget(path)) : readAll(path)));
    }
    return files;
}

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string shown(const QList<QByteArray>& items)
{
    QStringList texts;
    for (const QByteArray& item : items)
        texts += QString::fromUtf8(item).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return texts.join(QStringLiteral(" | ")).toStdString();
}

struct UmaskScope {
    mode_t old;
    explicit UmaskScope(mode_t mask)
        : old(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(old); }
};

} // namespace

// Generated install folders (the application's, the user's home, data and configuration, Tower's)
// holding quotes, $, backticks, %, newlines, tabs, carriage returns and non-ASCII; each action is
// installed twice (the second changes no byte), run as its caller runs it, and uninstalled back to
// the tree as it was before, under a generated umask.
TEST(IntegrationsInstalledFilesSweep, EveryWrittenScriptAndEntryPassesExactlyTheIntendedArguments)
{
    constexpr quint32 generatorStart = 20261217;
    constexpr int caseCount = 128;
    Generator generator { std::mt19937(generatorStart) };
    TempFolder sandbox;
    const QString recordPath = sandbox.filePath(QStringLiteral("record"));
    const bool systemLauncher = QFileInfo(QStringLiteral("/usr/local/bin/tavlon")).isExecutable();
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const mode_t umasks[] = { 022, 002, 0, 077 };

    for (int index = 0; index < caseCount; ++index) {
        const QString root = sandbox.filePath(QStringLiteral("case-%1").arg(index));
        const QString bundle = root + QStringLiteral("/b-") + generator.name() + QLatin1Char('/') + generator.name();
        const QString data = root + QStringLiteral("/d-") + generator.name();
        const QString config = root + QStringLiteral("/c-") + generator.name();
        const QString home = root + QStringLiteral("/h-") + generator.name();
        const QString tower = root + QStringLiteral("/t-") + generator.name();
        const QStringList files { root + QStringLiteral("/f-") + generator.name(),
            root + QStringLiteral("/g-") + generator.name() };
        const QString base = root + QStringLiteral("/base-") + generator.name();
        const QString merged = root + QStringLiteral("/m-") + generator.name();
        const mode_t mask = umasks[generator.below(int(std::size(umasks)))];
        const std::string where = "case " + std::to_string(index) + " of generator start "
            + std::to_string(generatorStart) + ", umask 0" + std::to_string(mask) + ", bundle "
            + bundle.toHtmlEscaped().toStdString();
        SCOPED_TRACE(where);

        const QString launcher = bundle + QStringLiteral("/bin/tavlon");
        const QString helper = bundle + QStringLiteral("/bin/tavlon-finder");
        for (const QString& program : { launcher, helper }) {
            QDir().mkpath(QFileInfo(program).absolutePath());
            QFile file(program);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(recordingProgram);
            file.close();
            ::chmod(QFile::encodeName(program).constData(), 0755);
        }
        QDir().mkpath(home);
        QDir().mkpath(tower);
        // Half the time the user has Thunar actions of their own, which come back byte for byte.
        if (generator.below(2)) {
            QDir().mkpath(config + QStringLiteral("/Thunar"));
            writeBytes(config + QStringLiteral("/Thunar/uca.xml"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Mine &amp; &#13;</name>\n"
                "\t<unique-id>1-1</unique-id>\n\t<command>mine %f</command>\n</action>\n</actions>\n");
        }
        const QMap<QString, QByteArray> before = snapshot(root);
        const UmaskScope umaskScope(mask);

        // --- The file managers' actions.
        const FileManagerActions actions { helper, data, config, { root + QStringLiteral("/xdg-system") } };
        const auto installed = actions.install();
        if (!xmlCanHold(helper)) {
            // Thunar's file cannot hold the path: nothing at all is written, and the install says so.
            ASSERT_FALSE(installed.has_value());
            EXPECT_TRUE(installed.error().description().contains(QStringLiteral("can't hold")))
                << installed.error().description().toStdString();
            EXPECT_EQ(snapshot(root), before);
            EXPECT_EQ(actions.status().kind, Kind::notInstalled);
        } else {
            ASSERT_TRUE(installed.has_value()) << installed.error().description().toStdString();
            EXPECT_EQ(actions.status().kind, Kind::installed);
            const QMap<QString, QByteArray> once = snapshot(root);
            ASSERT_TRUE(actions.install().has_value());
            EXPECT_EQ(snapshot(root), once) << "installing again changes nothing";

            const QList<QByteArray> expected = utf8(QStringList { helper, QStringLiteral("--") } + files);
            const auto dolphin = expandedExec(
                readAll(actions.dolphinPath()), QStringLiteral("Desktop Action compareWithTavlon"), files);
            ASSERT_TRUE(dolphin.has_value()) << readAll(actions.dolphinPath()).toStdString();
            EXPECT_EQ(runRecorded(recordPath, dolphin->front(), dolphin->mid(1)), expected) << "Dolphin";
            // The same Exec line through GLib's own reading of desktop entries. GLib checks that the
            // program exists before it replaces "%%" by "%", so a program path with "%" fails there.
            if (!gio.isEmpty() && !helper.contains(QLatin1Char('%'))) {
                writeBytes(sandbox.filePath(QStringLiteral("launch.desktop")),
                    "[Desktop Entry]\nType=Application\nName=Sweep\n"
                        + execLine(readAll(actions.dolphinPath()), QStringLiteral("Desktop Action compareWithTavlon"))
                              ->toUtf8()
                        + '\n');
                QFile::remove(recordPath);
                const auto launched = tavlon::testing::runProgram(gio,
                    QStringList { QStringLiteral("launch"), sandbox.filePath(QStringLiteral("launch.desktop")) }
                        + files,
                    { { QStringLiteral("TAVLON_SWEEP_RECORD"), recordPath } });
                EXPECT_EQ(launched.exitCode, 0);
                // gio ends without waiting for what it started: the record appears once it is whole.
                QDeadlineTimer deadline(std::chrono::seconds(20));
                while (!QFileInfo::exists(recordPath) && !deadline.hasExpired())
                    QThread::msleep(5);
                const QList<QByteArray> ranByGio = record(recordPath);
                EXPECT_EQ(ranByGio, expected) << "gio launch: " << shown(ranByGio);
            }

            EXPECT_EQ(runRecorded(recordPath, actions.nautilusPath(), files), expected) << "Files";

            const auto thunar = expandedThunarCommand(readAll(actions.thunarPath()), files);
            ASSERT_TRUE(thunar.has_value());
            const QList<QByteArray> ranByThunar
                = runRecorded(recordPath, QStringLiteral("/bin/sh"), { QStringLiteral("-c"), *thunar });
            EXPECT_EQ(ranByThunar, expected)
                << "Thunar ran " << shown(ranByThunar) << " from " << readAll(actions.thunarPath()).toStdString();

            for (const QString& script : { actions.dolphinPath(), actions.nautilusPath() }) {
                EXPECT_NE(modeOf(script) & S_IXUSR, 0u);
                EXPECT_EQ(modeOf(script) & S_IWOTH, 0u) << "a script anyone may change: " << std::oct << modeOf(script);
            }
            actions.uninstall();
            EXPECT_EQ(actions.status().kind, Kind::notInstalled);
            EXPECT_EQ(snapshot(root), before) << "uninstall takes away exactly what install wrote";
        }

        // --- Tower's launch script.
        IntegrationInstaller installer(bundle);
        installer.homeDirectory = home;
        installer.systemBinDirectory = root + QStringLiteral("/no-system-bin");
        installer.towerDirectoriesOverride = QStringList { tower };
        installer.environment = { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
            { QStringLiteral("SHELL"),
                generator.below(2) ? QStringLiteral("/bin/bash") : QStringLiteral("/bin/zsh") } };
        ASSERT_TRUE(installer.installTower().has_value());
        EXPECT_EQ(installer.towerStatus(), IntegrationInstaller::State::installed());
        const QMap<QString, QByteArray> towerOnce = snapshot(root);
        ASSERT_TRUE(installer.installTower().has_value());
        EXPECT_EQ(snapshot(root), towerOnce);
        const QString script = tower + QStringLiteral("/CompareTools/tavlon.sh");
        EXPECT_EQ(modeOf(script), mode_t(0755));
        const QString towerLauncher = systemLauncher ? QStringLiteral("/usr/local/bin/tavlon") : launcher;
        if (!systemLauncher) {
            EXPECT_EQ(runRecorded(recordPath, script, files),
                utf8(QStringList { towerLauncher, QStringLiteral("--wait"), QStringLiteral("--") } + files))
                << "Tower's diff";
            EXPECT_EQ(runRecorded(recordPath, script, files + QStringList { base, merged }),
                utf8(QStringList { towerLauncher, QStringLiteral("--merge"), QStringLiteral("--output"), merged,
                         QStringLiteral("--base"), base, QStringLiteral("--") }
                    + files))
                << "Tower's merge";
        }
        ASSERT_TRUE(installer.uninstallTower().has_value());
        EXPECT_EQ(installer.towerStatus(), IntegrationInstaller::State::notInstalled());
        EXPECT_EQ(snapshot(root), before);

        // --- The launcher link and the PATH line of the shell's start-up file.
        ASSERT_TRUE(installer.installCLI().has_value());
        EXPECT_EQ(installer.cliStatus(), IntegrationInstaller::State::installed());
        const QMap<QString, QByteArray> linked = snapshot(root);
        ASSERT_TRUE(installer.installCLI().has_value());
        EXPECT_EQ(snapshot(root), linked);
        const QString link = installer.userLinkPath();
        EXPECT_EQ(runRecorded(recordPath, link, files), utf8(QStringList { link } + files)) << "the command";

        const QString startup = home
            + (installer.environment.value(QStringLiteral("SHELL")).contains(QStringLiteral("bash"))
                    ? QStringLiteral("/.bashrc")
                    : QStringLiteral("/.zshrc"));
        const auto path = tavlon::testing::runProgram(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral(". \"$1\"; printf '%s' \"$PATH\""), QStringLiteral("sh"), startup },
            { { QStringLiteral("HOME"), home }, { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } });
        EXPECT_EQ(path.output, home + QStringLiteral("/.local/bin:/usr/bin:/bin"));
        EXPECT_EQ(modeOf(startup) & S_IWOTH, 0u)
            << "a start-up file anyone may change: " << std::oct << modeOf(startup);

        // --- git's tool configuration, every eighth case: the user's own values stay through
        // install and uninstall, and git's difftool reaches the command through the link.
        if (index % 8 == 0) {
            const QString gitConfig = home + QStringLiteral("/.gitconfig");
            const QMap<QString, QString> gitEnvironment { { QStringLiteral("HOME"), home },
                { QStringLiteral("GIT_CONFIG_GLOBAL"), gitConfig },
                { QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1") },
                { QStringLiteral("PATH"), home + QStringLiteral("/.local/bin:/usr/bin:/bin") },
                { QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("A") },
                { QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("a@b") },
                { QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("A") },
                { QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("a@b") } };
            installer.environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), gitConfig);
            installer.environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
            const auto git = [&](const QString& folder, const QStringList& arguments) {
                QProcess process;
                QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
                for (auto it = gitEnvironment.cbegin(); it != gitEnvironment.cend(); ++it)
                    variables.insert(it.key(), it.value());
                variables.insert(QStringLiteral("TAVLON_SWEEP_RECORD"), recordPath);
                process.setProcessEnvironment(variables);
                process.setWorkingDirectory(folder);
                process.start(QStringLiteral("git"), arguments);
                process.waitForFinished(-1);
                return std::pair { process.exitCode(), process.readAllStandardOutput() };
            };
            // The user's own values, one of them in our tool's section.
            for (const auto& [key, value] :
                { std::pair { "alias.d", "diff --stat" }, std::pair { "difftool.meld.cmd", "meld \"$LOCAL\"" },
                    std::pair { "difftool.tavlon.prompt", "false" } })
                git(root,
                    { QStringLiteral("config"), QStringLiteral("--global"), QString::fromUtf8(key),
                        QString::fromUtf8(value) });
            const QByteArray usersOwn
                = git(root, { QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--list") }).second;

            ASSERT_TRUE(installer.installGit().has_value());
            EXPECT_EQ(installer.gitStatus(), IntegrationInstaller::State::installed());
            const QByteArray configured = readAll(gitConfig);
            ASSERT_TRUE(installer.installGit().has_value());
            EXPECT_EQ(readAll(gitConfig), configured);

            const QString repository = root + QStringLiteral("/r-") + generator.name();
            const QString changed = QStringLiteral("n-") + generator.name();
            QDir().mkpath(repository);
            git(repository, { QStringLiteral("init"), QStringLiteral("-q") });
            writeBytes(repository + QLatin1Char('/') + changed, "one\n");
            git(repository, { QStringLiteral("add"), QStringLiteral("-A") });
            git(repository, { QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("start") });
            writeBytes(repository + QLatin1Char('/') + changed, "two\n");
            QFile::remove(recordPath);
            EXPECT_EQ(git(repository, { QStringLiteral("difftool"), QStringLiteral("-y") }).first, 0);
            const QList<QByteArray> ranByGit = record(recordPath);
            ASSERT_EQ(ranByGit.size(), 5) << shown(ranByGit);
            EXPECT_EQ(ranByGit.mid(0, 3), utf8({ link, QStringLiteral("--wait"), QStringLiteral("--") }))
                << shown(ranByGit);
            EXPECT_EQ(ranByGit[4], changed.toUtf8()) << shown(ranByGit);

            installer.uninstallGit();
            EXPECT_EQ(installer.gitStatus(), IntegrationInstaller::State::notInstalled());
            EXPECT_EQ(
                git(root, { QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--list") }).second,
                usersOwn);
        }

        installer.uninstallCLI();
        EXPECT_EQ(installer.cliStatus(), IntegrationInstaller::State::notInstalled());
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        // The copyable command makes the same link.
        const auto made = tavlon::testing::runProgram(
            QStringLiteral("/bin/sh"), { QStringLiteral("-c"), installer.cliInstallCommand() });
        EXPECT_EQ(made.exitCode, 0);
        EXPECT_EQ(installer.cliStatus(), IntegrationInstaller::State::installed());
        installer.uninstallCLI();
        EXPECT_FALSE(QFileInfo::exists(QDir(root).filePath(QStringLiteral("pwned"))));
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        if (::testing::Test::HasFailure())
            break;
    }
}

// A place an install cannot write (a regular file where its folder or file goes: root writes into
// read-only folders, so a file stands for one) ends the install with a failure that names it, and
// the status never reads installed afterwards.
TEST(IntegrationsInstalledFilesSweep, AnInstallThatCannotWriteReportsAFailureAndNoInstalledState)
{
    struct Case {
        const char* name;
        const char* blocked; // made a regular file (or, ending in "/", a folder) below the sandbox
        int integration; // 0 file managers, 1 Tower, 2 git, 3 the launcher link
    };
    const Case cases[] = {
        { "Thunar's folder", "config/Thunar", 0 },
        { "Dolphin's folder", "data/kio/servicemenus", 0 },
        { "the Files scripts folder", "data/nautilus", 0 },
        { "the service menu a folder", "data/kio/servicemenus/tavlon-compare.desktop/", 0 },
        { "Tower's CompareTools folder", "tower/CompareTools", 1 },
        { "Tower's script a folder", "tower/CompareTools/tavlon.sh/", 1 },
        { "git's global file in a file", "gitdir", 2 },
        { "git's global file a folder", "gitdir/config/", 2 },
        { "the user's command folder", "home/.local/bin", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder sandbox;
        const QString bin = sandbox.filePath(QStringLiteral("bundle/bin"));
        QDir().mkpath(bin);
        sandbox.write(QStringLiteral("bundle/bin/tavlon"), recordingProgram);
        QDir().mkpath(sandbox.filePath(QStringLiteral("home")));
        QDir().mkpath(sandbox.filePath(QStringLiteral("tower")));
        const QString blocked = QString::fromUtf8(c.blocked);
        if (blocked.endsWith(QLatin1Char('/')))
            QDir().mkpath(sandbox.filePath(blocked));
        else
            sandbox.write(blocked, "not a folder");

        const FileManagerActions actions { bin + QStringLiteral("/tavlon-finder"),
            sandbox.filePath(QStringLiteral("data")), sandbox.filePath(QStringLiteral("config")),
            { sandbox.filePath(QStringLiteral("xdg")) } };
        IntegrationInstaller installer(sandbox.filePath(QStringLiteral("bundle")));
        installer.homeDirectory = sandbox.filePath(QStringLiteral("home"));
        installer.systemBinDirectory = sandbox.filePath(QStringLiteral("no-system-bin"));
        installer.towerDirectoriesOverride = QStringList { sandbox.filePath(QStringLiteral("tower")) };
        installer.environment = { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
            { QStringLiteral("SHELL"), QStringLiteral("/bin/bash") },
            { QStringLiteral("GIT_CONFIG_GLOBAL"), sandbox.filePath(QStringLiteral("gitdir/config")) },
            { QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1") } };

        IntegrationInstaller::Result result;
        IntegrationInstaller::State state;
        switch (c.integration) {
        case 0:
            result = actions.install();
            state = actions.status();
            break;
        case 1:
            result = installer.installTower();
            state = installer.towerStatus();
            break;
        case 2:
            result = installer.installGit();
            state = installer.gitStatus();
            break;
        default:
            result = installer.installCLI();
            state = installer.cliStatus();
            break;
        }
        ASSERT_FALSE(result.has_value());
        // A sentence naming the place, or git's key.
        const QString named = c.integration == 2 ? QStringLiteral("diff.tool") : sandbox.path();
        EXPECT_TRUE(result.error().description().contains(named)) << result.error().description().toStdString();
        EXPECT_NE(state.kind, Kind::installed);
    }
}

// A FIFO in the place of a file the integrations read (a shell start-up file, Tower's list or
// script) never holds the operation: it is refused as a file that cannot be read, and nothing of
// the user's is replaced. Where the read blocked, the FIFO is opened for writing to release it.
TEST(IntegrationsInstalledFilesSweep, AFifoInTheRoleOfAFileReadNeverHoldsAnOperation)
{
    struct Case {
        const char* name;
        const char* fifo; // below the sandbox
        std::function<void(const IntegrationInstaller&)> operation;
    };
    const Case cases[] = {
        { "a start-up file passed over", "home/.bash_profile",
            [](const IntegrationInstaller& installer) { (void)installer.installCLI(); } },
        { "the start-up file written", "home/.bashrc",
            [](const IntegrationInstaller& installer) { (void)installer.installCLI(); } },
        { "Tower's list at status", "tower/CompareTools/CompareTools.plist",
            [](const IntegrationInstaller& installer) { (void)installer.towerStatus(); } },
        { "Tower's list at uninstall", "tower/CompareTools/CompareTools.plist",
            [](const IntegrationInstaller& installer) { (void)installer.uninstallTower(); } },
        { "Tower's script at status", "tower/CompareTools/tavlon.sh",
            [](const IntegrationInstaller& installer) { (void)installer.towerStatus(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder sandbox;
        sandbox.write(QStringLiteral("bundle/bin/tavlon"), recordingProgram);
        QDir().mkpath(sandbox.filePath(QStringLiteral("home")));
        QDir().mkpath(sandbox.filePath(QStringLiteral("tower/CompareTools")));
        const QString fifo = sandbox.filePath(QString::fromUtf8(c.fifo));
        if (QString::fromUtf8(c.fifo).endsWith(QLatin1String("tavlon.sh"))) {
            // Our entry in the list, the script's place taken by the FIFO.
            IntegrationInstaller tower(sandbox.filePath(QStringLiteral("bundle")));
            tower.towerDirectoriesOverride = QStringList { sandbox.filePath(QStringLiteral("tower")) };
            ASSERT_TRUE(tower.installTower().has_value());
            QFile::remove(fifo);
        }
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        IntegrationInstaller installer(sandbox.filePath(QStringLiteral("bundle")));
        installer.homeDirectory = sandbox.filePath(QStringLiteral("home"));
        installer.systemBinDirectory = sandbox.filePath(QStringLiteral("no-system-bin"));
        installer.towerDirectoriesOverride = QStringList { sandbox.filePath(QStringLiteral("tower")) };
        installer.environment = { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
            { QStringLiteral("SHELL"), QStringLiteral("/bin/bash") } };

        auto done = std::async(std::launch::async, [&] { c.operation(installer); });
        // Far longer than any operation here takes; only a read held by the FIFO reaches it.
        const bool finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // Released as often as the operation opens it again.
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(finished) << "held by a FIFO";
        struct stat info { };
        EXPECT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is never replaced";
    }
}
