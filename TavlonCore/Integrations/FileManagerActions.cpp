#include "Integrations/FileManagerActions.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

#include "Integrations/ShellQuoting.h"
#include "Reveal/DesktopEntry.h"
#include "Support/AtomicFile.h"
#include "Support/PrivateFiles.h"

namespace tavlon {

namespace {

constexpr auto actionTitle = "Compare with Tavlon";
// Marks the files that are ours, so that uninstall never removes a file of the user's.
constexpr auto marker = "X-Tavlon-Action=compare";
constexpr auto thunarID = "dev.hollowmere.tavlon.compare";
constexpr qint64 maximumThunarFile = 4 * 1024 * 1024;
constexpr mode_t executableMode = 0755;

QString readSmallFile(const QString& path)
{
    const auto bytes = readRegularFile(path, maximumThunarFile);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// One <action> of a uca.xml file, as its elements' names and texts, kept to be written back.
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

// The actions of a uca.xml file, or none when it is not one.
std::optional<QList<ThunarAction>> readThunarActions(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    QList<ThunarAction> actions;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("actions"))
        return std::nullopt;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("action")) {
            reader.skipCurrentElement();
            continue;
        }
        ThunarAction action;
        while (reader.readNextStartElement()) {
            const QString name = reader.name().toString();
            action.fields.append({ name, reader.readElementText(QXmlStreamReader::SkipChildElements) });
        }
        actions.append(std::move(action));
    }
    if (reader.hasError())
        return std::nullopt;
    return actions;
}

QByteArray writeThunarActions(const QList<ThunarAction>& actions)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("actions"));
    for (const ThunarAction& action : actions) {
        writer.writeStartElement(QStringLiteral("action"));
        for (const auto& [name, text] : action.fields) {
            if (text.isEmpty())
                writer.writeEmptyElement(name);
            else
                writer.writeTextElement(name, text);
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return bytes;
}

bool isOurs(const ThunarAction& action) { return action.value(QStringLiteral("unique-id")) == QLatin1String(thunarID); }

IntegrationInstaller::Result writeExecutable(const QString& path, const QString& text)
{
    if (auto written = writeFileAtomically(path, text.toUtf8(), executableMode); !written)
        return std::unexpected(IntegrationError::fileSystem(written.error()));
    // An existing file keeps its mode through the atomic write: ours must be executable.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther))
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
    return { helperPath, location("XDG_DATA_HOME", QStandardPaths::GenericDataLocation),
        location("XDG_CONFIG_HOME", QStandardPaths::GenericConfigLocation) };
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
                          "Icon=tavlon\n"
                          "Exec=%3 -- %F\n")
        .arg(QLatin1String(marker), QLatin1String(actionTitle), DesktopEntry::quotedExecWord(helperPath));
}

QString FileManagerActions::nautilusScript() const
{
    return QStringLiteral("#!/bin/sh\n"
                          "# %1: Tavlon's \"%2\" for the selected items.\n"
                          "exec %3 -- \"$@\"\n")
        .arg(QLatin1String(marker), QLatin1String(actionTitle), shellQuoted(helperPath));
}

QString FileManagerActions::thunarCommand() const { return shellQuoted(helperPath) + QStringLiteral(" -- %F"); }

IntegrationInstaller::State FileManagerActions::status() const
{
    const QString dolphin = readSmallFile(dolphinPath());
    const QString nautilus = readSmallFile(nautilusPath());
    std::optional<ThunarAction> thunar;
    if (const auto bytes = readRegularFile(thunarPath(), maximumThunarFile)) {
        if (const auto actions = readThunarActions(*bytes)) {
            for (const ThunarAction& action : *actions) {
                if (isOurs(action))
                    thunar = action;
            }
        }
    }
    const bool dolphinOk = dolphin == dolphinServiceMenu() && QFileInfo(dolphinPath()).isExecutable();
    const bool nautilusOk = nautilus == nautilusScript() && QFileInfo(nautilusPath()).isExecutable();
    const bool thunarOk = thunar && thunar->value(QStringLiteral("command")) == thunarCommand();
    if (dolphinOk && nautilusOk && thunarOk)
        return IntegrationInstaller::State::installed();
    if (dolphin.contains(QLatin1String(marker)) || nautilus.contains(QLatin1String(marker)) || thunar)
        return IntegrationInstaller::State::outdated(QStringLiteral("Not every file manager calls this installation of Tavlon."));
    return IntegrationInstaller::State::notInstalled();
}

IntegrationInstaller::Result FileManagerActions::install() const
{
    // Thunar first: its file is the user's and may stop the install.
    QList<ThunarAction> actions;
    if (QFileInfo::exists(thunarPath())) {
        const auto bytes = readRegularFile(thunarPath(), maximumThunarFile);
        const auto existing = bytes ? readThunarActions(*bytes) : std::nullopt;
        if (existing) {
            actions = *existing;
        } else {
            // Unreadable: kept aside whole before a new file takes its place.
            const QString aside = thunarPath() + QStringLiteral(".unreadable");
            QFile::remove(aside);
            if (!QFile::rename(thunarPath(), aside))
                return std::unexpected(IntegrationError::fileSystem(
                    QStringLiteral("%1 can't be read, and it could not be set aside; nothing was changed.").arg(thunarPath())));
        }
    }
    ThunarAction ours;
    ours.fields = { { QStringLiteral("icon"), QStringLiteral("tavlon") }, { QStringLiteral("name"), QLatin1String(actionTitle) },
        { QStringLiteral("submenu"), {} }, { QStringLiteral("unique-id"), QLatin1String(thunarID) },
        { QStringLiteral("command"), thunarCommand() },
        { QStringLiteral("description"), QStringLiteral("Compare the two selected items in Tavlon") },
        { QStringLiteral("range"), QStringLiteral("2") }, { QStringLiteral("patterns"), QStringLiteral("*") },
        { QStringLiteral("directories"), {} }, { QStringLiteral("audio-files"), {} }, { QStringLiteral("image-files"), {} },
        { QStringLiteral("other-files"), {} }, { QStringLiteral("text-files"), {} }, { QStringLiteral("video-files"), {} } };
    // Ours takes the place of the first earlier copy of it; every other action stays, in order.
    QList<ThunarAction> merged;
    bool placed = false;
    for (const ThunarAction& action : actions) {
        if (!isOurs(action))
            merged.append(action);
        else if (!placed)
            merged.append(ours);
        placed = placed || isOurs(action);
    }
    if (!placed)
        merged.append(ours);
    actions = merged;
    if (auto written = writeFileAtomically(thunarPath(), writeThunarActions(actions), 0644); !written)
        return std::unexpected(IntegrationError::fileSystem(written.error()));

    if (auto written = writeExecutable(dolphinPath(), dolphinServiceMenu()); !written)
        return written;
    return writeExecutable(nautilusPath(), nautilusScript());
}

void FileManagerActions::uninstall() const
{
    for (const QString& path : { dolphinPath(), nautilusPath() }) {
        if (readSmallFile(path).contains(QLatin1String(marker)))
            QFile::remove(path);
    }
    const auto bytes = readRegularFile(thunarPath(), maximumThunarFile);
    auto actions = bytes ? readThunarActions(*bytes) : std::nullopt;
    if (!actions)
        return;
    if (actions->removeIf(isOurs) > 0)
        (void)writeFileAtomically(thunarPath(), writeThunarActions(*actions), 0644);
}

} // namespace tavlon
