/*
 * Lists one work tree's index through git: `list` runs the process and maps failures to errors,
 * while `parse` works on the output bytes alone.
 */
#include "Git/GitTrackedFiles.h"

#include <QtCore/QSet>

#include "Git/GitProcess.h"

namespace tavlon {

// Only the runner's address is kept, so the runner must outlive this object.
GitTrackedFiles::GitTrackedFiles(QString repository, ProcessRunner& runner)
    : repository_(std::move(repository))
    , runner_(&runner)
{
}

QStringList GitTrackedFiles::parse(const QByteArray& output)
{
    QStringList paths;
    QSet<QString> listed;
    for (const QByteArray& piece : output.split('\0')) {
        // The NUL ending the last record leaves an empty piece after it.
        if (piece.isEmpty())
            continue;
        const QString record = QString::fromUtf8(piece);
        // The first TAB ends the fields; -z leaves names unquoted, so a later TAB belongs to the
        // path.
        const qsizetype tab = record.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        const QList<QStringView> fields = QStringView(record).left(tab).split(u' ', Qt::SkipEmptyParts);
        if (fields.isEmpty() || fields.first() == u"160000") // 160000: a submodule
            continue;
        const QString path = record.mid(tab + 1);
        // The stage 1, 2 and 3 records of a conflicted file name it once, at its first record.
        if (path.isEmpty() || listed.contains(path))
            continue;
        listed.insert(path);
        paths.append(path);
    }
    return paths;
}

std::expected<QStringList, GitTrackedFilesError> GitTrackedFiles::list() const
{
    const GitProcess git(repository_, *runner_);
    if (auto checked = git.preflight(); !checked)
        return std::unexpected(gitPreflightError<ListError>(checked.error()));
    const GitProcess::Result result
        = git.run({ QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z") });
    // Output from a failed run is dropped, so a partial list is never returned.
    if (!result.succeeded())
        return std::unexpected(ListError::gitFailed(result.standardError));
    return parse(result.standardOutput);
}

} // namespace tavlon
