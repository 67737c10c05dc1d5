#include "Jobs/MergeGitContext.h"
#include "Support/RawValueEnum.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>

#include "Git/GitProcess.h"
#include "Support/Log.h"
#include "Support/PrivateFiles.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

template <> struct RawValueTable<MergeGitContext::Operation> {
    static constexpr std::array<RawValueCase<MergeGitContext::Operation>, 3> cases { {
        { MergeGitContext::Operation::merge, "merge" },
        { MergeGitContext::Operation::rebase, "rebase" },
        { MergeGitContext::Operation::cherryPick, "cherryPick" },
    } };
};

namespace {

// Runs git through `program` in one folder, with paging, prompts and optional locks off.
class GitRunner {
public:
    GitRunner(QString program, QString workingDirectory)
        : program_(std::move(program))
        , workingDirectory_(std::move(workingDirectory))
    {
    }

    const QString& workingDirectory() const { return workingDirectory_; }

    // Standard output as text; nothing when git could not start, failed, or printed nothing.
    std::optional<QString> run(const QStringList& arguments) const
    {
        ProcessRequest request;
        request.program = program_;
        request.arguments = QStringList { QStringLiteral("git"), QStringLiteral("-C"), workingDirectory_ } + arguments;
        request.workingDirectory = workingDirectory_;
        // The output's folder names the repository, as for the application's git layer: a
        // GIT_DIR or GIT_WORK_TREE the application inherited must not point git at another one.
        request.removedEnvironment = GitProcess::repositoryPinningVariables;
        request.environment = {
            { QStringLiteral("GIT_PAGER"), QStringLiteral("cat") },
            { QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0") },
            { QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0") },
        };
        SystemProcessRunner runner;
        const ProcessResult result = runner.run(request);
        if (!result.succeeded())
            return std::nullopt;
        const QString text = QString::fromUtf8(result.standardOutput);
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }

    std::optional<QString> trimmed(const QStringList& arguments) const
    {
        const auto text = run(arguments);
        if (!text)
            return std::nullopt;
        const QString result = text->trimmed();
        if (result.isEmpty())
            return std::nullopt;
        return result;
    }

    bool resolves(const QString& ref) const
    {
        return run({ QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), ref })
            .has_value();
    }

private:
    QString program_;
    QString workingDirectory_;
};

// git's name for a commit, cut before the first "~" or "^": feature~2 is feature. A commit that
// no ref holds (a merge of a bare hash or of a deleted branch, a commit a rebase has just made)
// has no name: without --no-undefined git would print the word "undefined" and succeed, which
// would then read as a branch of that name.
std::optional<QString> branchName(const GitRunner& git, const QString& ref)
{
    const auto name = git.trimmed(
        { QStringLiteral("name-rev"), QStringLiteral("--name-only"), QStringLiteral("--no-undefined"), ref });
    if (!name)
        return std::nullopt;
    static const QRegularExpression ancestry(QStringLiteral("[~^]"));
    const qsizetype cut = name->indexOf(ancestry);
    const QString result = cut < 0 ? *name : name->left(cut);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

MergeGitContext::Commit readCommit(const GitRunner& git, const QString& ref)
{
    const QChar unitSeparator(0x1F);
    const QString format = QStringLiteral("--format=")
        + QStringList { QStringLiteral("%h"), QStringLiteral("%aN"), QStringLiteral("%at"), QStringLiteral("%s") }.join(
            unitSeparator);
    // In UTF-8 whatever i18n.logOutputEncoding or i18n.commitEncoding say, and without the
    // signature check that log.showSignature would print ahead of the fields. The author as the
    // repository's mailmap names them ("%aN"), as git's log and blame and the commit list do.
    const auto text = git.run({ QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--no-color"),
        QStringLiteral("--no-show-signature"), QStringLiteral("--encoding=UTF-8"), QStringLiteral("--abbrev=8"), format,
        ref });
    if (!text)
        return {};
    const QStringList parts = text->trimmed().split(unitSeparator);
    if (parts.size() != 4)
        return {};

    MergeGitContext::Commit commit;
    commit.shortSHA = parts[0];
    commit.authorName = parts[1];
    bool isNumber = false;
    const double seconds = parts[2].toDouble(&isNumber);
    if (isNumber)
        commit.authorDate = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
    if (!parts[3].isEmpty())
        commit.subject = parts[3];
    return commit;
}

// The most of MERGE_MSG that is read. git writes a few lines (and a list of the conflicted
// paths); a larger file is no message of git's.
constexpr qint64 mergeMessageLimit = 16 * 1024 * 1024;

// The first line of MERGE_MSG with any character in it; nothing when the file cannot be read or
// is not valid UTF-8. The git folder is outside input: only a regular file within the limit is
// read, so that a FIFO never blocks the lookup and a link to a device never fills memory.
std::optional<QString> firstMessageLine(const QString& path)
{
    const auto bytes = readRegularFile(path, mergeMessageLimit);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    for (const QString& line : text.split(lineBreaks, Qt::SkipEmptyParts))
        return line;
    return std::nullopt;
}

} // namespace

QString MergeGitContext::rawValue(Operation operation)
{
    return tavlon::rawValue(operation);
}

std::optional<MergeGitContext::Operation> MergeGitContext::operationFromRawValue(const QString& text)
{
    return fromRawValue<Operation>(text);
}

QString MergeGitContext::conflictTitle(Operation operation)
{
    switch (operation) {
    case Operation::merge:
        return QStringLiteral("Conflict during Merge");
    case Operation::rebase:
        return QStringLiteral("Conflict during Rebase");
    case Operation::cherryPick:
        return QStringLiteral("Conflict during Cherry-pick");
    }
    return {};
}

QString MergeGitContext::progressVerb(Operation operation)
{
    switch (operation) {
    case Operation::merge:
        return QStringLiteral("Merging");
    case Operation::rebase:
        return QStringLiteral("Rebasing");
    case Operation::cherryPick:
        return QStringLiteral("Cherry-picking");
    }
    return {};
}

std::optional<QString> MergeGitContext::localCaption() const
{
    if (!currentBranch)
        return std::nullopt;
    return QStringLiteral("Version from ") + *currentBranch;
}

std::optional<QString> MergeGitContext::incomingCaption() const
{
    if (!sourceBranch)
        return std::nullopt;
    return QStringLiteral("Version from ") + *sourceBranch;
}

std::optional<MergeGitContext> MergeGitContext::load(const QString& outputPath, const QString& program)
{
    const GitRunner git(program, QFileInfo(outputPath).path());

    if (git.trimmed({ QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree") }) != QStringLiteral("true"))
        return std::nullopt;
    const auto gitDirText = git.trimmed({ QStringLiteral("rev-parse"), QStringLiteral("--git-dir") });
    if (!gitDirText)
        return std::nullopt;
    const QDir gitDirectory(QDir(git.workingDirectory()).filePath(*gitDirText));

    Operation operation;
    QString incomingRef;
    if (git.resolves(QStringLiteral("MERGE_HEAD"))) {
        operation = Operation::merge;
        incomingRef = QStringLiteral("MERGE_HEAD");
    } else if (git.resolves(QStringLiteral("CHERRY_PICK_HEAD"))) {
        operation = Operation::cherryPick;
        incomingRef = QStringLiteral("CHERRY_PICK_HEAD");
    } else {
        // A rebase is in progress while its folder exists, as git status decides. REBASE_HEAD
        // alone is no rebase: git leaves it behind when a rebase ends, and a later conflict (a
        // stash pop, say) would be taken for a rebase of that old commit. git am keeps its state
        // in rebase-apply too, marked by "applying": that is no rebase either.
        const bool hasRebaseHead = git.resolves(QStringLiteral("REBASE_HEAD"));
        const bool rebasing = QFileInfo::exists(gitDirectory.filePath(QStringLiteral("rebase-merge")))
            || (QFileInfo::exists(gitDirectory.filePath(QStringLiteral("rebase-apply")))
                && !QFileInfo::exists(gitDirectory.filePath(QStringLiteral("rebase-apply/applying"))));
        if (!rebasing)
            return std::nullopt;
        operation = Operation::rebase;
        incomingRef = hasRebaseHead ? QStringLiteral("REBASE_HEAD") : QStringLiteral("HEAD");
    }

    MergeGitContext context;
    context.operation = operation;
    context.currentBranch = git.trimmed({ QStringLiteral("symbolic-ref"), QStringLiteral("--short"),
        QStringLiteral("--quiet"), QStringLiteral("HEAD") });
    if (!context.currentBranch)
        context.currentBranch
            = git.trimmed({ QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD") });

    context.sourceBranch = branchName(git, incomingRef);
    if (operation == Operation::merge)
        context.description = firstMessageLine(gitDirectory.filePath(QStringLiteral("MERGE_MSG")));

    context.head = readCommit(git, QStringLiteral("HEAD"));
    context.incoming = readCommit(git, incomingRef);

    qCInfo(TAVLON_LOG("MergeGitContext")).noquote()
        << QStringLiteral("Merge context: op=%1 branch=%2 source=%3")
               .arg(rawValue(operation), context.currentBranch.value_or(QStringLiteral("?")),
                   context.sourceBranch.value_or(QStringLiteral("?")));
    return context;
}

size_t qHash(const MergeGitContext::Commit& commit, size_t hashSeed)
{
    const auto text = [](const std::optional<QString>& value) { return value ? qHash(*value) + 1 : 0; };
    return qHashMulti(hashSeed, text(commit.shortSHA), text(commit.authorName),
        commit.authorDate ? commit.authorDate->toMSecsSinceEpoch() + 1 : 0, text(commit.subject));
}

size_t qHash(const MergeGitContext& context, size_t hashSeed)
{
    const auto text = [](const std::optional<QString>& value) { return value ? qHash(*value) + 1 : 0; };
    return qHashMulti(hashSeed, int(context.operation), text(context.currentBranch), text(context.sourceBranch),
        text(context.description), qHash(context.head), qHash(context.incoming));
}

} // namespace tavlon
