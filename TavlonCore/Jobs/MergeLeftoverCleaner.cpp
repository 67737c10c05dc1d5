#include "Jobs/MergeLeftoverCleaner.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <optional>

#include <sys/stat.h>

#include "Git/GitProcess.h"
#include "Support/Log.h"
#include "Support/Trash.h"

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

// The regular file at `path` (never followed through a link), with the identity it has now.
std::optional<MergeLeftoverCleaner::Sweep::Found> regularFile(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return MergeLeftoverCleaner::Sweep::Found { path, quint64(status.st_dev), quint64(status.st_ino) };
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

QList<MergeLeftoverCleaner::Sweep::Found> findLeftovers(const QString& outputPath, const QStringList& toolInputs)
{
    const QFileInfo output(outputPath);
    const QString outputName = output.fileName();
    if (splitName(outputName).stem.isEmpty())
        return {};

    const QSet<QString> keptRuns = waitingRuns(output, toolInputs);
    const QDir folder = output.dir();
    QList<MergeLeftoverCleaner::Sweep::Found> found;
    const QStringList entries
        = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry == outputName || !MergeLeftoverCleaner::isLeftoverName(entry, outputName))
            continue;
        if (const std::optional<QString> run = runNumber(entry, outputName); run && keptRuns.contains(*run))
            continue;
        if (auto file = regularFile(folder.filePath(entry)))
            found.append(std::move(*file));
    }
    return found;
}

// Whether git would take `folder` to lie in a work tree: a ".git" folder or file in it or in a
// folder above it.
bool liesInWorkTree(const QString& folder)
{
    QDir directory(QDir(folder).absolutePath());
    do {
        if (QFileInfo::exists(directory.filePath(QStringLiteral(".git"))))
            return true;
    } while (directory.cdUp());
    return false;
}

// The names among `names` (entries of `folder`) that the index of the folder's work tree holds, at
// any stage; none when the folder lies in no work tree; nothing known when git could not tell.
std::optional<QSet<QString>> trackedNames(const QString& folder, const QStringList& names, const QString& gitProgram)
{
    if (names.isEmpty() || !liesInWorkTree(folder))
        return QSet<QString>();
    QStringList arguments { QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--") };
    arguments += names;
    const GitProcess::Result listed = GitProcess(folder, SystemProcessRunner::shared(), gitProgram).run(arguments);
    if (!listed.succeeded()) {
        qCDebug(TAVLON_LOG("MergeLeftoverCleaner")).noquote()
            << QStringLiteral("Kept every leftover in %1: git could not list the files it tracks: %2")
                   .arg(folder, listed.standardError.trimmed());
        return std::nullopt;
    }
    // Paths relative to the folder: for its own entries, their names.
    QSet<QString> tracked;
    for (const QByteArray& path : listed.standardOutput.split('\0')) {
        if (!path.isEmpty())
            tracked.insert(QFile::decodeName(path));
    }
    return tracked;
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
    QStringList paths;
    for (const Sweep::Found& file : findLeftovers(outputPath, toolInputs))
        paths.append(file.path);
    return paths;
}

MergeLeftoverCleaner::Sweep MergeLeftoverCleaner::prepareSweep(const QString& outputPath, bool isJobMerge,
    bool cleansLeftovers, const QStringList& toolInputs, const QString& gitProgram)
{
    if (!isJobMerge || !cleansLeftovers)
        return { outputPath, {}, gitProgram };
    return { outputPath, findLeftovers(outputPath, toolInputs), gitProgram };
}

QStringList MergeLeftoverCleaner::finishSweep(const Sweep& sweep)
{
    if (sweep.found.isEmpty())
        return {};
    const QString folder = QFileInfo(sweep.outputPath).absolutePath();
    QStringList names;
    for (const Sweep::Found& file : sweep.found)
        names.append(QFileInfo(file.path).fileName());
    const std::optional<QSet<QString>> tracked = trackedNames(folder, names, sweep.gitProgram);
    if (!tracked)
        return {};

    QStringList removed;
    for (const Sweep::Found& file : sweep.found) {
        const QString name = QFileInfo(file.path).fileName();
        // A file git tracks is the user's, whatever its name.
        if (tracked->contains(name))
            continue;
        const std::optional<Sweep::Found> now = regularFile(file.path);
        if (!now || now->device != file.device || now->inode != file.inode)
            continue;
        if (auto trashed = moveToTrash(file.path); trashed) {
            removed.append(file.path);
        } else {
            qCDebug(TAVLON_LOG("MergeLeftoverCleaner")).noquote()
                << QStringLiteral("Could not remove leftover %1: %2").arg(name, trashed.error());
        }
    }
    if (!removed.isEmpty()) {
        qCInfo(TAVLON_LOG("MergeLeftoverCleaner")).noquote() << QStringLiteral("Swept %1 merge leftover(s) for %2")
                                                                    .arg(removed.size())
                                                                    .arg(QFileInfo(sweep.outputPath).fileName());
    }
    return removed;
}

QStringList MergeLeftoverCleaner::sweepLeftovers(const QString& outputPath, bool isJobMerge, bool cleansLeftovers,
    const QStringList& toolInputs, const QString& gitProgram)
{
    return finishSweep(prepareSweep(outputPath, isJobMerge, cleansLeftovers, toolInputs, gitProgram));
}

} // namespace tavlon
