#include "Integrations/FileManagerActions.h"

#include <functional>

#include <sys/stat.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QXmlStreamReader>

#include "Integrations/ShellQuoting.h"
#include "Integrations/UserConfigFiles.h"
#include "Reveal/DesktopEntry.h"
#include "Support/PrivateFiles.h"

namespace tavlon {

namespace {

constexpr auto actionTitle = "Compare with Tavlon";
// Marks the files that are ours, so that uninstall never removes a file of the user's.
constexpr auto marker = "X-Tavlon-Action=compare";
constexpr auto thunarID = "dev.hollowmere.tavlon.compare";
// The icon the desktop entry installs, and Thunar's form for "exactly two items": it reads only "min-max".
constexpr auto iconName = "dev.hollowmere.tavlon";
constexpr auto thunarRange = "2-2";
// The uca.xml started when neither the user nor the system has one.
const QByteArray emptyThunarFile = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n");
constexpr qint64 maximumThunarFile = 4 * 1024 * 1024;

QString readSmallFile(const QString& path)
{
    const auto bytes = readRegularFile(path, maximumThunarFile);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// One <action> of a uca.xml file, as its elements' names and texts.
struct ThunarAction {
    QList<std::pair<QString, QString>> fields;

    QString value(const QString& name) const
    {
        for (const auto& [key, text] : fields) {
            if (key == name)
                return text;
        }
        return {};
    }
};

bool isOurs(const ThunarAction& action) { return action.value(QStringLiteral("unique-id")) == QLatin1String(thunarID); }

// A uca.xml file as its text, with where its parts are (offsets into `text`). The file is edited
// as text, not written again from what was read: every element, attribute, comment and space of
// the user's (the translations' xml:lang, the document type) stays exactly as it was.
struct ThunarFile {
    QString text;
    qsizetype rootStart = -1; // "<actions"
    qsizetype rootEnd = -1;   // just after the root's start tag
    qsizetype rootClose = -1; // "</actions>", or -1 when the root is written "<actions/>"
    qsizetype firstAction = -1;
    QList<std::pair<qsizetype, qsizetype>> ours; // our <action> elements, start and end
    std::optional<ThunarAction> oursRead;        // the first of them
};

// The parts of a uca.xml file, or none when it is not one (or not UTF-8, which can't be edited in place).
std::optional<ThunarFile> readThunarFile(const QByteArray& bytes)
{
    ThunarFile file;
    file.text = QString::fromUtf8(bytes);
    if (file.text.toUtf8() != bytes)
        return std::nullopt;
    QXmlStreamReader reader(file.text);
    // The reader's offset is exact just after a tag's ">" (after text it has already read the next
    // "<"), and a tag holds no "<" of its own: a tag starts at the last "<" before its end.
    const auto tagStart = [&file](qsizetype end) { return file.text.lastIndexOf(u'<', end - 1); };
    int depth = 0;
    qsizetype actionStart = -1;
    ThunarAction action;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        const qsizetype end = reader.characterOffset();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                if (reader.name() != QLatin1String("actions"))
                    return std::nullopt;
                file.rootStart = tagStart(end);
                file.rootEnd = end;
            } else if (depth == 2 && reader.name() == QLatin1String("action")) {
                actionStart = tagStart(end);
                action = {};
                if (file.firstAction < 0)
                    file.firstAction = actionStart;
            } else if (depth == 3 && actionStart >= 0) {
                const QString name = reader.name().toString();
                action.fields.append({ name, reader.readElementText(QXmlStreamReader::SkipChildElements) });
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2 && actionStart >= 0) {
                if (isOurs(action)) {
                    file.ours.append({ actionStart, end });
                    if (!file.oursRead)
                        file.oursRead = action;
                }
                actionStart = -1;
            } else if (depth == 1 && file.text.mid(tagStart(end), 2) == QLatin1String("</")) {
                file.rootClose = tagStart(end);
            }
            --depth;
        }
    }
    if (reader.hasError() || file.rootStart < 0)
        return std::nullopt;
    return file;
}

// Whether `at` begins its line (only spaces or tabs before it), and where that line starts.
qsizetype lineStartBefore(const QString& text, qsizetype at)
{
    qsizetype start = at;
    while (start > 0 && (text[start - 1] == u' ' || text[start - 1] == u'\t'))
        --start;
    return start == 0 || text[start - 1] == u'\n' ? start : -1;
}

// Removes the element at [start, end) with the line breaks inserting it added (see withOurs).
void removeAction(QString& text, qsizetype start, qsizetype end)
{
    if (const qsizetype line = lineStartBefore(text, start); line >= 0) {
        start = line;
        if (text.mid(end, 1) == QLatin1String("\n")) {
            ++end;
            if (text.left(start).endsWith(QLatin1String("\n\n")) && text.mid(end, 1) == QLatin1String("\n"))
                ++end;
        }
    }
    text.remove(start, end - start);
}

// `file`'s text with `block(indent)` as its only action of ours: in the place of the first earlier
// copy, else last, laid out as the file's other actions are.
QString withOurs(const ThunarFile& file, const std::function<QString(const QString&)>& block)
{
    QString text = file.text;
    QString indent = QStringLiteral("  ");
    if (file.firstAction >= 0) {
        const qsizetype line = lineStartBefore(text, file.firstAction);
        indent = line >= 0 ? text.mid(line, file.firstAction - line) : QString();
    }
    if (!file.ours.isEmpty()) {
        for (qsizetype i = file.ours.size() - 1; i >= 1; --i)
            removeAction(text, file.ours[i].first, file.ours[i].second);
        const auto [start, end] = file.ours.front();
        const qsizetype line = lineStartBefore(text, start);
        const QString lineIndent = line >= 0 ? text.mid(line, start - line) : QString();
        text.replace(start, end - start, block(lineIndent).mid(lineIndent.size()));
        return text;
    }
    if (file.rootClose < 0) {
        // "<actions/>" becomes an element with ours inside, its end tag right after ours: the one
        // layout no other file gives, so that uninstall can write "<actions/>" back.
        QString open = text.mid(file.rootStart, file.rootEnd - file.rootStart);
        open.chop(2);
        text.replace(file.rootStart, file.rootEnd - file.rootStart,
            open + QStringLiteral(">\n") + block(indent) + QStringLiteral("</actions>"));
        return text;
    }
    if (const qsizetype line = lineStartBefore(text, file.rootClose); line >= 0) {
        QString inserted = block(indent) + QLatin1Char('\n');
        if (text.left(line).endsWith(QLatin1String("\n\n")))
            inserted += QLatin1Char('\n');
        text.insert(line, inserted);
    } else {
        text.insert(file.rootClose, block(QString()));
    }
    return text;
}

IntegrationInstaller::Result writeExecutable(const QString& path, const QString& text)
{
    if (auto written = writeUserConfigFile(path, text.toUtf8()); !written)
        return std::unexpected(IntegrationError::fileSystem(written.error()));
    // The file keeps the mode it had through the write (through a link, the file it leads to: one
    // kept private in a folder of dotfiles stays private), a new one gets the umask's. The file
    // manager runs it only when its owner may: that bit alone is added.
    const QByteArray native = QFile::encodeName(path);
    struct stat info { };
    if (::stat(native.constData(), &info) != 0
        || ((info.st_mode & S_IXUSR) == 0 && ::chmod(native.constData(), (info.st_mode & 07777) | S_IXUSR) != 0))
        return std::unexpected(IntegrationError::fileSystem(QStringLiteral("Could not make %1 executable.").arg(path)));
    return {};
}

} // namespace

FileManagerActions FileManagerActions::forHelper(const QString& helperPath)
{
    const auto location = [](const char* variable, QStandardPaths::StandardLocation fallback) {
        const QString value = qEnvironmentVariable(variable);
        return QDir::isAbsolutePath(value) ? value : QStandardPaths::writableLocation(fallback);
    };
    // Thunar's system folders, in the order it looks in them.
    QStringList systemDirectories = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (systemDirectories.isEmpty())
        systemDirectories = { QStringLiteral("/etc/xdg") };
    return { helperPath, location("XDG_DATA_HOME", QStandardPaths::GenericDataLocation),
        location("XDG_CONFIG_HOME", QStandardPaths::GenericConfigLocation), systemDirectories };
}

QString FileManagerActions::dolphinPath() const { return dataDirectory + QStringLiteral("/kio/servicemenus/tavlon-compare.desktop"); }
QString FileManagerActions::nautilusPath() const { return dataDirectory + QStringLiteral("/nautilus/scripts/Compare with Tavlon"); }
QString FileManagerActions::thunarPath() const { return configDirectory + QStringLiteral("/Thunar/uca.xml"); }

QString FileManagerActions::dolphinServiceMenu() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Service\n"
                          "ServiceTypes=KonqPopupMenu/Plugin\n"
                          "MimeType=all/all;\n"
                          "X-KDE-RequiredNumberOfUrls=2\n"
                          "Actions=compareWithTavlon;\n"
                          "%1\n"
                          "\n"
                          "[Desktop Action compareWithTavlon]\n"
                          "Name=%2\n"
                          "Icon=%4\n"
                          "Exec=%3 -- %F\n")
        .arg(QLatin1String(marker), QLatin1String(actionTitle), DesktopEntry::quotedExecWord(helperPath), QLatin1String(iconName));
}

QString FileManagerActions::nautilusScript() const
{
    return QStringLiteral("#!/bin/sh\n"
                          "# %1: Tavlon's \"%2\" for the selected items.\n"
                          "exec %3 -- \"$@\"\n")
        .arg(QLatin1String(marker), QLatin1String(actionTitle), shellQuoted(helperPath));
}

// Thunar replaces "%" codes in the whole command: a "%" of the path is written "%%".
QString FileManagerActions::thunarCommand() const
{
    return shellQuoted(helperPath).replace(QLatin1Char('%'), QStringLiteral("%%")) + QStringLiteral(" -- %F");
}

QString FileManagerActions::thunarAction(const QString& indent) const
{
    const QString inner = indent.isEmpty() ? QStringLiteral("\t") : indent + indent;
    QString block = indent + QStringLiteral("<action>\n");
    const std::pair<const char*, QString> fields[] = {
        { "icon", QLatin1String(iconName) },
        { "name", QLatin1String(actionTitle) },
        { "submenu", {} },
        { "unique-id", QLatin1String(thunarID) },
        { "command", thunarCommand() },
        { "description", QStringLiteral("Compare the two selected items in Tavlon") },
        { "range", QLatin1String(thunarRange) },
        { "patterns", QStringLiteral("*") },
    };
    for (const auto& [name, text] : fields) {
        // A carriage return written as itself is read back as a line feed (XML's line ends).
        const QString escaped = text.toHtmlEscaped().replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
        block += QStringLiteral("%1<%2>%3</%2>\n").arg(inner, QLatin1String(name), escaped);
    }
    for (const char* kind : { "directories", "audio-files", "image-files", "other-files", "text-files", "video-files" })
        block += QStringLiteral("%1<%2/>\n").arg(inner, QLatin1String(kind));
    return block + indent + QStringLiteral("</action>");
}

QString FileManagerActions::systemThunarPath() const
{
    for (const QString& directory : systemConfigDirectories) {
        const QString path = directory + QStringLiteral("/Thunar/uca.xml");
        if (QDir::isAbsolutePath(directory) && QFileInfo(path).isFile())
            return path;
    }
    return {};
}

IntegrationInstaller::State FileManagerActions::status() const
{
    const QString dolphin = readSmallFile(dolphinPath());
    const QString nautilus = readSmallFile(nautilusPath());
    std::optional<ThunarAction> thunar;
    if (const auto bytes = readRegularFile(thunarPath(), maximumThunarFile)) {
        if (const auto file = readThunarFile(*bytes))
            thunar = file->oursRead;
    }
    const bool dolphinOk = dolphin == dolphinServiceMenu() && QFileInfo(dolphinPath()).isExecutable();
    const bool nautilusOk = nautilus == nautilusScript() && QFileInfo(nautilusPath()).isExecutable();
    const bool thunarOk = thunar && thunar->value(QStringLiteral("command")) == thunarCommand()
        && thunar->value(QStringLiteral("range")) == QLatin1String(thunarRange)
        && thunar->value(QStringLiteral("icon")) == QLatin1String(iconName);
    if (dolphinOk && nautilusOk && thunarOk)
        return IntegrationInstaller::State::installed();
    if (dolphin.contains(QLatin1String(marker)) || nautilus.contains(QLatin1String(marker)) || thunar)
        return IntegrationInstaller::State::outdated(QStringLiteral("Not every file manager calls this installation of Tavlon."));
    return IntegrationInstaller::State::notInstalled();
}

IntegrationInstaller::Result FileManagerActions::install() const
{
    // Thunar's XML file holds no control character but tab, line feed and carriage return, not even
    // as a reference: written, such a path would leave the user's whole uca.xml unreadable.
    for (const QChar character : helperPath) {
        if (character.unicode() < 0x20 && character != u'\t' && character != u'\n' && character != u'\r')
            return std::unexpected(IntegrationError::fileSystem(
                QStringLiteral("The path %1 holds a control character that the file managers' action files can't hold; "
                               "nothing was installed.")
                    .arg(helperPath)));
    }
    // The service menu and the script are wholly ours, written over as a whole and removed by
    // uninstall: a file of the user's by the same name (one without our mark) stops the install
    // before anything is written. An empty one is what uninstall leaves behind a link.
    for (const QString& path : { dolphinPath(), nautilusPath() }) {
        if (!QFileInfo::exists(path))
            continue;
        const auto bytes = readRegularFile(path, maximumThunarFile);
        if (!bytes || (!bytes->isEmpty() && !bytes->contains(marker)))
            return std::unexpected(IntegrationError::fileSystem(
                QStringLiteral("A file that is not Tavlon's is at %1; it was left as it is and nothing was installed.")
                    .arg(path)));
    }

    // Thunar first: its file is the user's and may stop the install. With no file of the user's,
    // Thunar shows the system's actions; the user's file starts from them, or it would hide them.
    QByteArray bytes = emptyThunarFile;
    if (QFileInfo::exists(thunarPath()) || QFileInfo(thunarPath()).isSymLink()) {
        // A file Tavlon cannot read as Thunar's is the user's to mend: it is left exactly as it is,
        // and nothing is installed into it (or put in its place).
        const auto read = readRegularFile(thunarPath(), maximumThunarFile);
        if (!read)
            return std::unexpected(IntegrationError::fileSystem(
                QStringLiteral("%1 can't be read (%2); it was left as it is and nothing was installed.")
                    .arg(thunarPath(), read.error())));
        if (!readThunarFile(*read))
            return std::unexpected(IntegrationError::fileSystem(
                QStringLiteral("%1 is not a Thunar actions file in UTF-8 that Tavlon can read; it was left as it is "
                               "and nothing was installed.")
                    .arg(thunarPath())));
        bytes = *read;
    } else if (const QString system = systemThunarPath(); !system.isEmpty()) {
        if (const auto read = readRegularFile(system, maximumThunarFile); read && readThunarFile(*read))
            bytes = *read;
    }
    const auto file = readThunarFile(bytes);
    const QByteArray written = withOurs(*file, [this](const QString& indent) { return thunarAction(indent); }).toUtf8();
    if (written != bytes) {
        if (auto result = writeUserConfigFile(thunarPath(), written); !result)
            return std::unexpected(IntegrationError::fileSystem(result.error()));
    }

    if (auto result = writeExecutable(dolphinPath(), dolphinServiceMenu()); !result)
        return result;
    return writeExecutable(nautilusPath(), nautilusScript());
}

void FileManagerActions::uninstall() const
{
    // Both files are wholly ours: a file of its own goes, one kept as a link is emptied through it.
    for (const QString& path : { dolphinPath(), nautilusPath() }) {
        if (readSmallFile(path).contains(QLatin1String(marker)))
            removeUserConfigFile(path, QByteArray());
    }
    const auto bytes = readRegularFile(thunarPath(), maximumThunarFile);
    const auto file = bytes ? readThunarFile(*bytes) : std::nullopt;
    if (!file || file->ours.isEmpty())
        return;
    QString text = file->text;
    const auto [oursStart, oursEnd] = file->ours.front();
    const qsizetype oursLine = lineStartBefore(text, oursStart);
    if (file->ours.size() == 1 && oursEnd == file->rootClose && oursLine == file->rootEnd + 1
        && text.mid(file->rootEnd, 1) == QLatin1String("\n")) {
        // Ours alone, laid out as install expands "<actions/>": the root becomes "<actions/>" again.
        QString open = text.mid(file->rootStart, file->rootEnd - file->rootStart);
        open.chop(1);
        text.replace(file->rootStart, file->rootClose + qsizetype(sizeof("</actions>") - 1) - file->rootStart,
            open + QStringLiteral("/>"));
    } else {
        for (qsizetype i = file->ours.size() - 1; i >= 0; --i)
            removeAction(text, file->ours[i].first, file->ours[i].second);
    }
    const QByteArray left = text.toUtf8();
    // A file that install started from the system's (or from nothing) is given back as it was:
    // no file of the user's, so that Thunar shows the system's actions again.
    const QString system = systemThunarPath();
    const auto systemBytes = system.isEmpty() ? std::expected<QByteArray, QString>() : readRegularFile(system, maximumThunarFile);
    if (left == emptyThunarFile || (!system.isEmpty() && systemBytes && left == *systemBytes))
        removeUserConfigFile(thunarPath(), left);
    else
        (void)writeUserConfigFile(thunarPath(), left);
}

} // namespace tavlon
