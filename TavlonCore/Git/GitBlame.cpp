#include "Git/GitBlame.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <algorithm>
#include <limits>

#include "Git/GitCommit.h"
#include "Git/GitProcess.h"

namespace tavlon {

namespace {

// An optionally signed run of ASCII digits that fits in 64 bits.
std::optional<qint64> parseInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 magnitude = 0;
    const quint64 limit
        = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c.unicode() - u'0';
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                            : -qint64(magnitude);
    return qint64(magnitude);
}

struct RecordHeader {
    QString sha;
    qint64 finalLine = 0;
};

// "<40 hex> <original line> <final line> [<group size>]"
std::optional<RecordHeader> parseHeader(const QString& line)
{
    const QList<QStringView> pieces = QStringView(line).split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 3 || !GitCommit::isFullSHA(pieces.at(0)))
        return std::nullopt;
    const std::optional<qint64> finalLine = parseInteger(pieces.at(2));
    if (!finalLine)
        return std::nullopt;
    return RecordHeader { pieces.at(0).toString(), *finalLine };
}

QString trimmedOfAngleBrackets(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBracket = [](QChar c) { return c == u'<' || c == u'>'; };
    while (start < end && isBracket(text.at(start)))
        ++start;
    while (end > start && isBracket(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

GitCommit commitFromFields(const QString& sha, const QHash<QString, QString>& fields)
{
    GitCommit commit;
    commit.sha = sha;
    commit.shortSHA = sha.left(8);
    commit.authorName = fields.value(QStringLiteral("author"), QStringLiteral("Unknown"));
    commit.authorEmail = trimmedOfAngleBrackets(fields.value(QStringLiteral("author-mail")));
    commit.authorDate = GitCommit::dateFromSeconds(fields.value(QStringLiteral("author-time")));
    commit.subject = fields.value(QStringLiteral("summary"));
    return commit;
}

} // namespace

GitBlame::GitBlame(QString repository, ProcessRunner& runner)
    : repository_(std::move(repository))
    , runner_(&runner)
{
}

BlameResult GitBlame::parse(const QString& porcelain)
{
    const QStringList textLines = porcelain.split(QLatin1Char('\n'));
    QList<RecordHeader> records;
    QHash<QString, QHash<QString, QString>> fieldsByHash;
    std::optional<QString> current;

    for (const QString& text : textLines) {
        if (text.startsWith(QLatin1Char('\t'))) {
            current.reset(); // a line of file content ends the record
            continue;
        }
        if (std::optional<RecordHeader> header = parseHeader(text)) {
            current = header->sha;
            records.append(std::move(*header));
            continue;
        }
        if (!current)
            continue;
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        const QString key = space < 0 ? text : text.left(space);
        if (key.isEmpty())
            continue;
        // git prints a commit's key lines at its first record only; a table exists for exactly the
        // hashes that were described.
        fieldsByHash[*current].insert(key, space < 0 ? QString() : text.mid(space + 1));
    }

    // Every final line has a header line of its own, so a real blame never names a line beyond the
    // count of output lines; a larger number is damage and must not size the result.
    qint64 count = 0;
    for (const RecordHeader& record : records)
        count = std::max(count, record.finalLine);
    count = std::min<qint64>(count, textLines.size());

    BlameResult result;
    result.lines.fill(BlameLine { BlameLine::uncommittedSHA(), 0 }, count);
    for (const RecordHeader& record : records) {
        if (record.finalLine >= 1 && record.finalLine <= count)
            result.lines[record.finalLine - 1] = BlameLine { record.sha, int(record.finalLine) };
    }
    for (auto table = fieldsByHash.cbegin(); table != fieldsByHash.cend(); ++table)
        result.commits.insert(table.key(), commitFromFields(table.key(), table.value()));
    return result;
}

std::expected<BlameResult, GitBlameError> GitBlame::run(
    const QString& path, const std::optional<QString>& revision, const std::optional<QByteArray>& contents) const
{
    const GitProcess git(repository_, *runner_);
    if (auto checked = git.preflight(); !checked)
        return std::unexpected(gitPreflightError<BlameError>(checked.error()));

    // Names and summaries in UTF-8, the form they are read in, whatever output encoding the
    // repository's settings name.
    QStringList arguments = { QStringLiteral("blame"), QStringLiteral("--porcelain"), QStringLiteral("--encoding=UTF-8") };
    if (revision) {
        // "blame" takes no "--end-of-options", so a revision from outside is first turned into a
        // commit hash; a revision such as "--output=x" is then only ever a name git refuses.
        const GitProcess::Result resolved = git.run({ QStringLiteral("rev-parse"), QStringLiteral("--verify"),
            QStringLiteral("--end-of-options"), *revision + QStringLiteral("^{commit}") });
        if (!resolved.succeeded())
            return std::unexpected(BlameError::gitFailed(resolved.standardError));
        arguments << QString::fromUtf8(resolved.standardOutput).trimmed();
    }
    GitRunOptions options;
    if (contents && !revision) {
        arguments << QStringLiteral("--contents") << QStringLiteral("-");
        options.input = *contents;
    }
    arguments << QStringLiteral("--") << path;

    const GitProcess::Result result = git.run(arguments, options);
    if (!result.succeeded())
        return std::unexpected(BlameError::gitFailed(result.standardError));
    return parse(QString::fromUtf8(result.standardOutput));
}

} // namespace tavlon
