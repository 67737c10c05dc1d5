#include "Git/GitCommitLog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

#include "Git/GitBlobReader.h"
#include "Git/GitPathBytes.h"
#include "Git/GitProcess.h"

namespace tavlon {

namespace {

// Ends every field of the log's format. git keeps no NUL in a name, an address or a message, so
// unlike any printable or control character it can never be part of a field.
constexpr QChar fieldEnd(0);
constexpr int fieldCount = 8;

QString trimmedOfNewlines(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == u'\n' || text.at(start) == u'\r'))
        ++start;
    return text.mid(start);
}

} // namespace

GitCommitLog::GitCommitLog(QString repository, ProcessRunner& runner)
    : repository_(std::move(repository))
    , runner_(&runner)
{
}

const QString& GitCommitLog::formatText()
{
    // The author as the repository's mailmap names them ("%aN", "%aE"): how git's log, show and
    // blame name them, blame's commits here included.
    static const QString text = [] {
        const QStringList placeholders
            = { QStringLiteral("%H"), QStringLiteral("%h"), QStringLiteral("%aN"), QStringLiteral("%aE"),
                  QStringLiteral("%at"), QStringLiteral("%P"), QStringLiteral("%s"), QStringLiteral("%b") };
        return placeholders.join(QStringLiteral("%x00")) + QStringLiteral("%x00");
    }();
    return text;
}

QStringList GitCommitLog::logArguments(const QStringList& extraArguments, int maxCount, int skip)
{
    QStringList arguments = { QStringLiteral("log"), QStringLiteral("--no-color"), QStringLiteral("--abbrev=8"),
        QStringLiteral("--format=") + formatText(), QStringLiteral("--encoding=UTF-8"),
        QStringLiteral("--no-show-signature") };
    // The output is read as UTF-8 whatever output encoding the repository's settings name, and holds
    // no verdicts on signatures that a "log.showSignature" setting would print among the commits.
    if (maxCount >= 1)
        arguments << QStringLiteral("--max-count=") + QString::number(maxCount);
    if (skip >= 1)
        arguments << QStringLiteral("--skip=") + QString::number(skip);
    arguments += extraArguments;
    return arguments;
}

QList<GitCommit> GitCommitLog::parseLog(const QString& output)
{
    // Every commit is eight fields, each ended by a NUL; git ends the commit with a line break,
    // which therefore begins the next commit's hash. A message holding any other character, the
    // separators of other listings included, stays one field.
    const QStringList fields = output.split(fieldEnd);
    QList<GitCommit> commits;
    for (qsizetype at = 0; at + fieldCount < fields.size(); at += fieldCount) {
        const QString sha = trimmedOfNewlines(fields.at(at));
        if (sha.isEmpty())
            continue;
        GitCommit commit;
        commit.sha = sha;
        commit.shortSHA = fields.at(at + 1);
        commit.authorName = fields.at(at + 2);
        commit.authorEmail = fields.at(at + 3);
        commit.authorDate = GitCommit::dateFromSeconds(fields.at(at + 4));
        commit.parents = fields.at(at + 5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        commit.subject = fields.at(at + 6);
        commit.body = fields.at(at + 7).trimmed();
        commits.append(std::move(commit));
    }
    return commits;
}

std::expected<QList<GitCommit>, GitLogError> GitCommitLog::log(
    const QStringList& extraArguments, int maxCount, int skip) const
{
    return log(extraArguments, maxCount, skip, std::nullopt);
}

std::expected<QList<GitCommit>, GitLogError> GitCommitLog::log(
    const QStringList& extraArguments, int maxCount, int skip, const std::optional<QByteArray>& input) const
{
    const GitProcess git(repository_, *runner_);
    if (auto checked = git.preflight(); !checked)
        return std::unexpected(gitPreflightError<LogError>(checked.error()));
    const QStringList arguments = logArguments(extraArguments, maxCount, skip);
    const GitProcess::Result result = git.run(arguments, { .input = input });
    if (!result.succeeded())
        return std::unexpected(LogError::gitFailed(GitProcess::commandText(arguments), result.standardError));
    return parseLog(QString::fromUtf8(result.standardOutput));
}

std::expected<QList<GitCommit>, GitLogError> GitCommitLog::commits(
    const QString& base, const QString& head, int maxCount, int skip) const
{
    // Revisions come from tickets and the review; after "--end-of-options" none can become an option.
    return log({ QStringLiteral("--end-of-options"), base + QStringLiteral("..") + head }, maxCount, skip);
}

std::optional<QString> GitCommitLog::resolveCommit(const QString& revision) const
{
    const GitProcess git(repository_, *runner_);
    if (!git.preflight())
        return std::nullopt;
    const GitProcess::Result result = git.run({ QStringLiteral("rev-parse"), QStringLiteral("--verify"),
        QStringLiteral("--quiet"), QStringLiteral("--end-of-options"), revision + QStringLiteral("^{commit}") });
    if (!result.succeeded())
        return std::nullopt;
    const QString hash = QString::fromLatin1(result.standardOutput).trimmed();
    const bool isHash = (hash.size() == 40 || hash.size() == 64)
        && std::ranges::all_of(hash, [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
    if (!isHash)
        return std::nullopt;
    return hash;
}

std::expected<GitCommitLog::RangeSummary, GitLogError> GitCommitLog::rangeSummary(
    const QString& base, const QString& head) const
{
    const GitProcess git(repository_, *runner_);
    if (auto checked = git.preflight(); !checked)
        return std::unexpected(gitPreflightError<LogError>(checked.error()));
    const QStringList arguments { QStringLiteral("log"), QStringLiteral("--format=%at"),
        QStringLiteral("--no-show-signature"), QStringLiteral("--end-of-options"), base + QStringLiteral("..") + head };
    const GitProcess::Result result = git.run(arguments);
    if (!result.succeeded())
        return std::unexpected(LogError::gitFailed(GitProcess::commandText(arguments), result.standardError));
    // One line per commit. A line may be empty (git gives no time for a date before 1970), so the
    // output is not trimmed: only the line break ending the last line is taken off.
    QByteArray lines = result.standardOutput;
    if (lines.isEmpty())
        return RangeSummary {};
    if (lines.endsWith('\n'))
        lines.chop(1);
    RangeSummary summary;
    summary.count = lines.count('\n') + 1;
    summary.oldestAuthorDate
        = GitCommit::dateFromSeconds(QString::fromLatin1(lines.sliced(lines.lastIndexOf('\n') + 1)));
    return summary;
}

std::expected<QList<GitCommit>, GitLogError> GitCommitLog::fileHistory(
    const QString& path, int maxCount, int skip, const std::optional<QString>& from) const
{
    // The starting commit comes last among the options; after "--end-of-options" it cannot read as one.
    QStringList start;
    if (from)
        start = { QStringLiteral("--end-of-options"), *from };
    QStringList arguments = QStringList { QStringLiteral("--follow") } + start + QStringList { QStringLiteral("--"), path };
    std::optional<QByteArray> input;
    if (GitPathBytes::hasRawBytes(path) && !path.contains(QLatin1Char('\n'))) {
        // No argument carries bytes that are not UTF-8: the name goes to git's standard input as
        // git gave it, after "--", where "--stdin" reads the paths that limit the log.
        arguments = QStringList { QStringLiteral("--follow"), QStringLiteral("--stdin") } + start;
        input = "--\n" + GitPathBytes::encode(path) + '\n';
    }
    if (skip < 1)
        return log(arguments, maxCount, 0, input);
    // With "--follow" git's "--skip" counts every commit of the walk, also those that did not touch
    // the file (the file's changes are looked for only after the walk has skipped), so a later page
    // would begin inside the commits already listed and could repeat them forever. The commits
    // before the page are therefore read as well and dropped here.
    auto listed = log(arguments, maxCount >= 1 ? maxCount + skip : 0, 0, input);
    if (listed)
        listed->remove(0, std::min<qsizetype>(skip, listed->size()));
    return listed;
}

std::expected<std::optional<GitCommit>, GitLogError> GitCommitLog::commit(const QString& revision) const
{
    auto listed = log({ QStringLiteral("--end-of-options"), revision }, 1, 0);
    if (!listed)
        return std::unexpected(listed.error());
    if (listed->isEmpty())
        return std::optional<GitCommit>();
    return std::optional<GitCommit>(listed->first());
}

std::expected<QList<GitNameStatusRecord>, GitLogError> GitCommitLog::changedFiles(const QString& hash) const
{
    // "--root": a root commit lists its files as added also where the settings hide a root's diff;
    // "--no-show-signature": no verdict on a signature comes before the listing.
    const GitProcess git(repository_, *runner_);
    if (auto checked = git.preflight(); !checked)
        return std::unexpected(gitPreflightError<LogError>(checked.error()));
    const GitProcess::Result result
        = git.run({ QStringLiteral("show"), QStringLiteral("--name-status"), QStringLiteral("--format="),
            QStringLiteral("-M"), QStringLiteral("-z"), QStringLiteral("--root"), QStringLiteral("--no-show-signature"),
            QStringLiteral("--end-of-options"), hash });
    if (!result.succeeded())
        return std::unexpected(
            LogError::gitFailed(QStringLiteral("git show --name-status ") + hash, result.standardError));
    // Names keep their bytes: the commit card quotes one that is not UTF-8 as git does, apart from
    // every other name.
    return GitNameStatus::parse(result.standardOutput, GitPathBytes::decode);
}

std::expected<QString, GitFileContentsError> GitCommitLog::fileContents(
    const QString& hash, const QString& path, const QString& destination) const
{
    const GitProcess git(repository_, *runner_);
    if (auto checked = git.preflight(); !checked)
        return std::unexpected(GitFileContentsError::git(gitPreflightError<LogError>(checked.error())));
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder))
        return std::unexpected(
            GitFileContentsError::fileSystem(folder, QStringLiteral("The folder could not be created.")));
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(GitFileContentsError::fileSystem(destination, file.errorString()));

    // The name goes to git's standard input, never its command line; the bytes go to the file as
    // they arrive, so a large revision is never held whole.
    const QString objectName = hash + QLatin1Char(':') + path;
    GitBlobReader reader(git);
    reader.request(GitPathBytes::encode(objectName));
    bool written = true;
    const auto read = reader.read([&](QByteArrayView piece) {
        written = file.write(piece.constData(), piece.size()) == piece.size();
        return written;
    });
    if (read && file.flush())
        file.close();
    if (!read || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(destination);
        if (!written || read)
            return std::unexpected(GitFileContentsError::fileSystem(destination, reason));
        return std::unexpected(GitFileContentsError::git(LogError::gitFailed(
            GitBlobReader::commandText() + QLatin1Char(' ') + objectName, read.error().message)));
    }
    return destination;
}

} // namespace tavlon
