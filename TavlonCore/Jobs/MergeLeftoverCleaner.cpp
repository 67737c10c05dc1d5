#include "Jobs/MergeLeftoverCleaner.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <filesystem>
#include <optional>
#include <system_error>

#include "Support/Log.h"

namespace tavlon {

const QStringList MergeLeftoverCleaner::tags
    = { QStringLiteral("BACKUP"), QStringLiteral("LOCAL"), QStringLiteral("REMOTE"), QStringLiteral("BASE") };

namespace {

struct NameParts {
    QString stem;
    QString extension; // empty when the name has none
};

// The extension is what follows the last "."; a name whose only "." leads it (a hidden file)
// or ends it has no extension.
NameParts splitName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return { name, {} };
    return { name.left(dot), name.mid(dot + 1) };
}

bool isAllNumbers(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const char32_t codePoint : text.toUcs4()) {
        if (!QChar::isNumber(codePoint))
            return false;
    }
    return true;
}

bool isRegularFile(const QString& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path.toStdString(), error);
    return !error && status.type() == std::filesystem::file_type::regular;
}

// The run number of a "<stem>_<TAG>_<number>[.<extension>]" name of the output; none for any
// other name (".orig" included).
std::optional<QString> runNumber(const QString& name, const QString& outputName)
{
    const NameParts output = splitName(outputName);
    if (output.stem.isEmpty())
        return std::nullopt;
    const QString ending = output.extension.isEmpty() ? QString() : QLatin1Char('.') + output.extension;
    for (const QString& tag : MergeLeftoverCleaner::tags) {
        const QString prefix = output.stem + QLatin1Char('_') + tag + QLatin1Char('_');
        if (!name.startsWith(prefix))
            continue;
        QStringView rest = QStringView(name).mid(prefix.size());
        if (!ending.isEmpty()) {
            if (!rest.endsWith(ending))
                continue;
            rest.chop(ending.size());
        }
        if (isAllNumbers(rest))
            return rest.toString();
    }
    return std::nullopt;
}

bool isSameFolder(const QFileInfo& a, const QFileInfo& b)
{
    if (a.absolutePath() == b.absolutePath())
        return true;
    const QString canonical = QFileInfo(a.absolutePath()).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b.absolutePath()).canonicalFilePath();
}

// The run numbers of the tool inputs that lie beside the output with a leftover's name.
QSet<QString> waitingRuns(const QFileInfo& output, const QStringList& toolInputs)
{
    QSet<QString> runs;
    for (const QString& input : toolInputs) {
        const QFileInfo info(input);
        if (!isSameFolder(info, output))
            continue;
        if (const std::optional<QString> run = runNumber(info.fileName(), output.fileName()))
            runs.insert(*run);
    }
    return runs;
}

} // namespace

bool MergeLeftoverCleaner::isLeftoverName(const QString& name, const QString& outputName)
{
    if (splitName(outputName).stem.isEmpty())
        return false;
    return name == outputName + QStringLiteral(".orig") || runNumber(name, outputName).has_value();
}

QStringList MergeLeftoverCleaner::leftovers(const QString& outputPath, const QStringList& toolInputs)
{
    const QFileInfo output(outputPath);
    const QString outputName = output.fileName();
    if (splitName(outputName).stem.isEmpty())
        return {};

    const QSet<QString> keptRuns = waitingRuns(output, toolInputs);
    const QDir folder = output.dir();
    QStringList found;
    const QStringList entries
        = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry == outputName || !isLeftoverName(entry, outputName))
            continue;
        if (const std::optional<QString> run = runNumber(entry, outputName); run && keptRuns.contains(*run))
            continue;
        const QString path = folder.filePath(entry);
        if (isRegularFile(path))
            found.append(path);
    }
    return found;
}

QStringList MergeLeftoverCleaner::sweepLeftovers(
    const QString& outputPath, bool isJobMerge, bool cleansLeftovers, const QStringList& toolInputs)
{
    if (!isJobMerge || !cleansLeftovers)
        return {};

    QStringList removed;
    for (const QString& path : leftovers(outputPath, toolInputs)) {
        QFile file(path);
        if (file.remove()) {
            removed.append(path);
        } else {
            qCDebug(TAVLON_LOG("MergeLeftoverCleaner")).noquote()
                << QStringLiteral("Could not remove leftover %1: %2")
                       .arg(QFileInfo(path).fileName(), file.errorString());
        }
    }
    if (!removed.isEmpty()) {
        qCInfo(TAVLON_LOG("MergeLeftoverCleaner")).noquote() << QStringLiteral("Swept %1 merge leftover(s) for %2")
                                                                    .arg(removed.size())
                                                                    .arg(QFileInfo(outputPath).fileName());
    }
    return removed;
}

} // namespace tavlon
