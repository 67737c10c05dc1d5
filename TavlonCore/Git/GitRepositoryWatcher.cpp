#include "Git/GitRepositoryWatcher.h"
#include "Support/CodePointOrder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "Git/GitProcess.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

constexpr QChar partSeparator(u'\u0001');
constexpr QChar fieldSeparator(u'\u0002');

// "path U+0002 size U+0002 seconds.nanoseconds", or "path U+0002 -" when the item cannot be examined.
QString pathPart(const QString& repository, const QString& path)
{
    QString part = path + fieldSeparator;
    struct stat info { };
    const QByteArray location = QFile::encodeName(repository + QLatin1Char('/') + path);
    if (::stat(location.constData(), &info) != 0)
        return part + QLatin1Char('-');
    return part + QString::number(static_cast<qint64>(info.st_size)) + fieldSeparator
        + QString::number(static_cast<qint64>(info.st_mtim.tv_sec)) + QLatin1Char('.')
        + QString::number(static_cast<qint64>(info.st_mtim.tv_nsec));
}

QString outputText(const GitProcess::Result& result)
{
    return QString::fromUtf8(result.standardOutput);
}

// The operation whose marker is in the git folder; the first marker found decides.
std::optional<RepositoryChange::Operation> operationInProgress(const GitProcess& git)
{
    const GitProcess::Result result = git.run({ QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir") });
    const QString gitFolder = outputText(result).trimmed();
    if (!result.succeeded() || gitFolder.isEmpty())
        return std::nullopt;

    using Operation = RepositoryChange::Operation;
    static const std::array<std::pair<const char*, Operation>, 4> markers = { {
        { "MERGE_HEAD", Operation::merge },
        { "CHERRY_PICK_HEAD", Operation::cherryPick },
        { "rebase-merge", Operation::rebase },
        { "rebase-apply", Operation::rebase },
    } };
    const QDir folder(gitFolder);
    for (const auto& [entry, operation] : markers) {
        if (QFileInfo::exists(folder.filePath(QLatin1String(entry))))
            return operation;
    }
    return std::nullopt;
}

} // namespace

GitRepositoryWatcher::GitRepositoryWatcher(QString repository, GitDiffScope scope, ChangeHandler onChange,
    std::chrono::milliseconds interval, Reader reader, QObject* parent)
    : QObject(parent)
    , repository_(std::move(repository))
    , scope_(std::move(scope))
    , interval_(interval)
    , onChange_(std::move(onChange))
    , reader_(std::move(reader))
{
    if (!reader_)
        reader_ = [](const QString& folder, const GitDiffScope& watched) { return read(folder, watched); };
    sleep_.setSingleShot(true);
    sleep_.setTimerType(Qt::PreciseTimer);
    connect(&sleep_, &QTimer::timeout, this, &GitRepositoryWatcher::poll);
}

// A reading under way is cancelled by the task slot and never delivered; nothing is logged.
GitRepositoryWatcher::~GitRepositoryWatcher() = default;

void GitRepositoryWatcher::start()
{
    if (running_)
        return;
    qCInfo(TAVLON_LOG("GitRepositoryWatcher")).noquote() << QStringLiteral("Watching %1").arg(folderName());
    running_ = true;
    sleep_.start(interval_);
}

void GitRepositoryWatcher::stop()
{
    if (!running_)
        return;
    qCInfo(TAVLON_LOG("GitRepositoryWatcher")).noquote() << QStringLiteral("Stopped watching %1").arg(folderName());
    running_ = false;
    sleep_.stop();
    pending_.reset();
}

void GitRepositoryWatcher::setScope(const GitDiffScope& scope)
{
    if (scope == scope_)
        return;
    scope_ = scope;
    settled_.reset();
    pending_.reset();
}

void GitRepositoryWatcher::poll()
{
    // A loop restarted while the previous loop's reading is still under way: sleep again.
    if (polling_) {
        if (running_)
            sleep_.start(interval_);
        return;
    }
    polling_ = true;
    const GitDiffScope scopeAtStart = scope_;
    reading_.start([reader = reader_, repository = repository_, scopeAtStart](
                       const CancelFlag&) { return reader(repository, scopeAtStart); },
        [this, scopeAtStart](Reading reading) {
            polling_ = false;
            // The next sleep starts once the reading is applied and `onChange` has returned;
            // `onChange` may have stopped the watcher, or even deleted it.
            const QPointer<GitRepositoryWatcher> alive(this);
            apply(reading, scopeAtStart);
            if (alive && running_ && !sleep_.isActive())
                sleep_.start(interval_);
        });
}

void GitRepositoryWatcher::apply(const Reading& reading, const GitDiffScope& scopeAtStart)
{
    if (scope_ != scopeAtStart)
        return;
    if (!settled_) {
        settled_ = reading;
        return;
    }
    if (reading == *settled_) {
        pending_.reset();
        return;
    }
    if (pending_ && *pending_ == reading) {
        confirm(reading);
        return;
    }
    pending_ = reading;
}

void GitRepositoryWatcher::confirm(const Reading& reading)
{
    std::optional<RepositoryChange::Operation> started = reading.operation;
    if (settled_->operation == started)
        started.reset();
    const RepositoryChange change
        = RepositoryChange::derive(settled_->porcelain, reading.porcelain, settled_->head != reading.head, started);
    settled_ = reading;
    pending_.reset();
    qCInfo(TAVLON_LOG("GitRepositoryWatcher")).noquote()
        << QStringLiteral("Repository changed: %1 \u2014 %2").arg(folderName(), change.summary());
    if (onChange_)
        onChange_(change);
}

QString GitRepositoryWatcher::folderName() const
{
    return QFileInfo(QDir::cleanPath(repository_)).fileName();
}

GitRepositoryWatcher::Reading GitRepositoryWatcher::read(
    const QString& repository, const GitDiffScope& scope, ProcessRunner& runner)
{
    const GitProcess git(repository, runner);
    if (!git.preflight())
        return {};

    Reading reading;
    // Every untracked file is listed on its own, as the review lists them: a folder of untracked
    // files would otherwise be one path whose time stays put while the files in it are rewritten.
    reading.porcelain = outputText(git.run({ QStringLiteral("status"), QStringLiteral("--porcelain"),
        QStringLiteral("-z"), QStringLiteral("--untracked-files=all") }));
    reading.head = outputText(git.run({ QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                  QStringLiteral("--quiet"), QStringLiteral("HEAD") }))
                       .trimmed();
    std::optional<QString> refCommit;
    if (scope.kind == GitDiffScope::Kind::vsRef) {
        // The ref comes from a stored review: after "--end-of-options" it can never act as an option.
        refCommit = outputText(git.run({ QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                   QStringLiteral("--quiet"), QStringLiteral("--end-of-options"), scope.ref }))
                        .trimmed();
    }
    reading.operation = operationInProgress(git);
    reading.fingerprint = fingerprint(repository, reading.porcelain, reading.head, refCommit, reading.operation);
    return reading;
}

QString GitRepositoryWatcher::fingerprint(const QString& repository, const QString& porcelain, const QString& head,
    const std::optional<QString>& refCommit, std::optional<RepositoryChange::Operation> operation)
{
    QStringList parts = { porcelain, head };
    if (refCommit)
        parts.append(*refCommit);
    parts.append(operation ? RepositoryChange::rawValue(*operation) : QStringLiteral("-"));

    QStringList paths = listedPaths(porcelain);
    std::sort(paths.begin(), paths.end(), precedesInCodePointOrder);
    for (const QString& path : std::as_const(paths))
        parts.append(pathPart(repository, path));
    return parts.join(partSeparator);
}

QStringList GitRepositoryWatcher::listedPaths(const QString& porcelain)
{
    QStringList paths;
    bool formerPathFollows = false;
    for (const QString& piece : porcelain.split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        // The piece after a rename or copy record is its former path, whole: "My Documents/a.txt"
        // must not lose "My " as if it were status letters.
        if (std::exchange(formerPathFollows, false)) {
            paths.append(piece);
            continue;
        }
        // "XY path" gives its path; any other piece is a path of its own.
        if (piece.size() >= 4 && piece.at(2) == QLatin1Char(' ')) {
            paths.append(piece.mid(3));
            const auto isRenameOrCopy = [](QChar letter) { return letter == u'R' || letter == u'C'; };
            formerPathFollows = isRenameOrCopy(piece.at(0)) || isRenameOrCopy(piece.at(1));
        } else {
            paths.append(piece);
        }
    }
    return paths;
}

} // namespace tavlon
