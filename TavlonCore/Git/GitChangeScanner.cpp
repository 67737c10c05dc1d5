#include "Git/GitChangeScanner.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Git/GitBlobReader.h"
#include "Git/GitErrors.h"
#include "Git/GitLineEndings.h"
#include "Git/GitNameStatus.h"
#include "Git/GitPathBytes.h"
#include "Git/GitStatus.h"
#include "Support/ApplicationFolders.h"

namespace tavlon {

QString GitChangeScanFailure::description() const
{
    if (const GitScanFileError* file = fileError())
        return QStringLiteral("Couldn't write %1: %2").arg(file->path, file->message);
    const GitChangeScanError& git = std::get<GitChangeScanError>(reason);
    switch (git.kind) {
    case GitChangeScanError::Kind::gitFailed:
        return QStringLiteral("%1 failed: %2").arg(git.command, git.standardError.trimmed());
    case GitChangeScanError::Kind::notARepository:
        return QStringLiteral("This folder isn't a git repository.");
    case GitChangeScanError::Kind::gitUnavailable:
        return QStringLiteral("git could not be run.");
    }
    return {};
}

namespace {

using Failure = GitChangeScanFailure;

Failure gitFailure(GitChangeScanError error)
{
    return Failure { std::move(error) };
}

Failure fileFailure(const QString& path, const QString& message)
{
    return Failure { GitScanFileError { path, message } };
}

// Roots that a scan of this process is writing into or pruning. A second scan of the same root
// waits, so that its pruning cannot remove the files the first one is writing.
class RootReservation {
public:
    explicit RootReservation(QString key)
        : key_(std::move(key))
    {
        std::unique_lock lock(mutex());
        condition().wait(lock, [this] { return !busy().contains(key_); });
        busy().insert(key_);
    }
    ~RootReservation()
    {
        {
            std::lock_guard lock(mutex());
            busy().remove(key_);
        }
        condition().notify_all();
    }
    RootReservation(const RootReservation&) = delete;
    RootReservation& operator=(const RootReservation&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::condition_variable& condition()
    {
        static std::condition_variable instance;
        return instance;
    }
    static QSet<QString>& busy()
    {
        static QSet<QString> instance;
        return instance;
    }

    QString key_;
};

QString normalised(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A path git reported must stay below the side folder; a tree from elsewhere (a fetched branch) can
// hold names that would climb out of it.
bool staysBelow(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."));
}

// The working-tree bytes of a path, named by its bytes (a name need not be UTF-8): a symbolic link
// reads as its target text, as git compares it; anything that cannot be read is empty.
struct WorkTreeFile {
    QByteArray bytes;
    bool isRegular = false; // only a regular file's line endings are converted
};

WorkTreeFile workingTreeBytes(const QByteArray& native)
{
    struct stat info { };
    if (::lstat(native.constData(), &info) != 0)
        return {};
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(qMax<qsizetype>(info.st_size, 0) + 256, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        return { length < 0 ? QByteArray() : target.first(length), false };
    }
    if (!S_ISREG(info.st_mode))
        return {};
    const int descriptor = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return {};
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return {};
    }
    return { file.readAll(), true };
}

// A folder itself, not a symbolic link to one: git records such a link as its target text.
bool isFolder(const QByteArray& native)
{
    struct stat info { };
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The NUL-separated paths of a listing, empty pieces dropped, bytes that are not UTF-8 kept.
QStringList pathFields(const QByteArray& output)
{
    return GitNameStatus::fields(output, GitPathBytes::decode);
}

// Where the sides of a change go below "old" and "new". A path that is UTF-8 keeps its place; one
// with bytes that are not (a name the file system cannot show as text) goes to its displayed form,
// with U+FFFD for each such byte, or, should that name be taken, to a numbered name beside it. A
// path that is also a folder of another path (a file turned into a folder: "a" deleted, "a/b"
// added) cannot be a file there, and takes a numbered name too. Each change has a file of its own
// on each side: where two changes have one path on a side (a staged rename of "a" and a new
// untracked "a" both have "a" as their old side), the later one's side takes a numbered name. The
// places depend only on the list of changes, so a rescan of the same changes finds the same files.
class SidePlaces {
public:
    // The old and the new path of each change, in the order of the changes.
    explicit SidePlaces(const QList<std::pair<QString, QString>>& changes)
    {
        QStringList paths;
        for (const auto& [oldPath, path] : changes)
            paths << oldPath << path;
        QSet<QString> taken;
        for (const QString& path : std::as_const(paths)) {
            if (!GitPathBytes::hasRawBytes(path))
                taken.insert(path);
        }
        for (const QString& path : std::as_const(paths)) {
            if (!GitPathBytes::hasRawBytes(path) || places_.contains(path))
                continue;
            const QString place = numbered(GitPathBytes::displayed(path), taken);
            taken.insert(place);
            places_.insert(path, place);
        }
        QSet<QString> folders;
        for (const QString& path : std::as_const(paths)) {
            const QString here = place(path);
            for (qsizetype slash = here.indexOf(QLatin1Char('/')); slash > 0;
                 slash = here.indexOf(QLatin1Char('/'), slash + 1))
                folders.insert(here.left(slash));
        }
        taken.unite(folders);
        QSet<QString> moved;
        for (const QString& path : std::as_const(paths)) {
            const QString here = place(path);
            if (!folders.contains(here) || moved.contains(path))
                continue;
            const QString elsewhere = numbered(here, taken);
            taken.insert(elsewhere);
            places_.insert(path, elsewhere);
            moved.insert(path);
        }

        oldPlaces_.reserve(changes.size());
        newPlaces_.reserve(changes.size());
        QSet<QString> usedOld;
        QSet<QString> usedNew;
        const auto own = [&](const QString& path, QSet<QString>& used) {
            QString here = place(path);
            if (used.contains(here)) {
                here = numbered(here, taken);
                taken.insert(here);
            }
            used.insert(here);
            return here;
        };
        for (const auto& [oldPath, path] : changes) {
            oldPlaces_.append(own(oldPath, usedOld));
            newPlaces_.append(own(path, usedNew));
        }
    }
    // The places of the old and the new side of the change at `index`.
    const QString& oldPlace(qsizetype index) const { return oldPlaces_.at(index); }
    const QString& newPlace(qsizetype index) const { return newPlaces_.at(index); }

private:
    QString place(const QString& path) const { return places_.value(path, path); }

    // `shown`, or the first of "name (2).ext", "name (3).ext", ... that is not taken.
    static QString numbered(const QString& shown, const QSet<QString>& taken)
    {
        QString place = shown;
        const qsizetype slash = shown.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = shown.indexOf(QLatin1Char('.'), slash + 2);
        for (int number = 2; taken.contains(place); ++number) {
            const QString suffix = QStringLiteral(" (%1)").arg(number);
            place = dot < 0 ? shown + suffix : shown.left(dot) + suffix + shown.mid(dot);
        }
        return place;
    }

    QHash<QString, QString> places_;
    QStringList oldPlaces_;
    QStringList newPlaces_;
};

// The clean conversion of the work-tree sides: asked of git once per scan, and only once a side
// holds a CR LF (most scans never need it).
class LineEndingRules {
public:
    LineEndingRules(const GitProcess& git, QStringList paths, CancelFlag cancel)
        : git_(git)
        , paths_(std::move(paths))
        , cancel_(std::move(cancel))
    {
    }

    // The bytes git compares for the work-tree file at `path`.
    QByteArray cleaned(const QString& path, QByteArray bytes)
    {
        if (!bytes.contains("\r\n"))
            return bytes;
        load();
        const GitLineEndings::Clean kind = kinds_.value(GitPathBytes::encode(path),
            GitLineEndings::clean({}, {}, {}, setting_));
        auto converted = GitLineEndings::cleaned(bytes, kind, [&] { return indexVersion(path); });
        return converted ? std::move(*converted) : std::move(bytes);
    }

private:
    void load()
    {
        if (loaded_)
            return;
        loaded_ = true;
        const GitProcess::Result config
            = git_.run({ QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("core.autocrlf") });
        setting_ = GitLineEndings::autoCrlf(config.succeeded() ? std::optional(config.standardOutput) : std::nullopt);
        QByteArray input;
        for (const QString& path : std::as_const(paths_))
            input += GitPathBytes::encode(path) + '\0';
        const GitProcess::Result attributes = git_.run({ QStringLiteral("check-attr"), QStringLiteral("-z"),
                                                          QStringLiteral("--stdin"), QStringLiteral("text"),
                                                          QStringLiteral("crlf"), QStringLiteral("eol") },
            { .input = input });
        if (!attributes.succeeded())
            return;
        // "<path> NUL <attribute> NUL <value> NUL", three for each path in the order asked.
        struct Values {
            QByteArray text;
            QByteArray crlf;
            QByteArray eol;
        };
        QHash<QByteArray, Values> values;
        const QList<QByteArray> fields = attributes.standardOutput.split('\0');
        for (qsizetype i = 0; i + 2 < fields.size(); i += 3) {
            Values& entry = values[fields[i]];
            if (fields[i + 1] == "text")
                entry.text = fields[i + 2];
            else if (fields[i + 1] == "crlf")
                entry.crlf = fields[i + 2];
            else if (fields[i + 1] == "eol")
                entry.eol = fields[i + 2];
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            kinds_.insert(it.key(), GitLineEndings::clean(it->text, it->crlf, it->eol, setting_));
    }

    // The index version of a path, read only for the automatic kind: stage 0, or for an unmerged
    // path our side of the merge (stage 2), which is what git itself reads then.
    std::optional<QByteArray> indexVersion(const QString& path)
    {
        if (!index_)
            index_ = std::make_unique<GitBlobReader>(git_, cancel_);
        for (const char* stage : { ":0:", ":2:" }) {
            index_->request(stage + GitPathBytes::encode(path));
            auto read = index_->read();
            if (read)
                return std::move(*read);
            if (read.error().kind != GitBlobReadError::Kind::missing)
                break;
        }
        return std::nullopt;
    }

    const GitProcess& git_;
    QStringList paths_;
    CancelFlag cancel_;
    bool loaded_ = false;
    GitLineEndings::AutoCrlf setting_ = GitLineEndings::AutoCrlf::off;
    QHash<QByteArray, GitLineEndings::Clean> kinds_;
    std::unique_ptr<GitBlobReader> index_;
};

// A submodule is recorded as a commit id, which "show" cannot print. Its side reads as git's own diff
// shows it, "Subproject commit <id>", so that a changed submodule does not fail the whole scan.
// `revision` empty means the index.
std::optional<QByteArray> submoduleText(const GitProcess& git, const QString& revision, const QString& path)
{
    const QStringList arguments = revision.isEmpty()
        ? QStringList { QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z"),
              QStringLiteral("--"), path }
        : QStringList { QStringLiteral("ls-tree"), QStringLiteral("-z"), QStringLiteral("--end-of-options"), revision,
              QStringLiteral("--"), path };
    const GitProcess::Result listed = git.run(arguments);
    if (!listed.succeeded())
        return std::nullopt;
    // "160000 commit <id>\t<path>" (ls-tree) or "160000 <id> 0\t<path>" (ls-files).
    const QList<QByteArray> words = listed.standardOutput.left(listed.standardOutput.indexOf('\t')).split(' ');
    if (words.size() < 2 || words[0] != "160000")
        return std::nullopt;
    const QByteArray id = revision.isEmpty() ? words[1] : words.value(2);
    if (id.isEmpty())
        return std::nullopt;
    return "Subproject commit " + id + "\n";
}

// The commit a checked-out submodule folder is at, in the same form; none for an ordinary folder.
std::optional<QByteArray> workingSubmoduleText(const QString& folder, ProcessRunner& runner, const QString& envTool)
{
    if (!QFileInfo::exists(folder + QStringLiteral("/.git")))
        return std::nullopt;
    const GitProcess::Result head
        = GitProcess(folder, runner, envTool).run({ QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
    if (!head.succeeded())
        return std::nullopt;
    return "Subproject commit " + head.standardOutput.trimmed() + "\n";
}

class SideWriter {
public:
    explicit SideWriter(QString root)
        : root_(std::move(root))
    {
    }

    // Writes `content` to the file unless it already holds exactly these bytes; answers whether it wrote.
    std::expected<bool, Failure> write(const QString& filePath, const QByteArray& content)
    {
        const QFileInfo info(filePath);
        if (info.isFile() && info.size() == content.size()) {
            QFile existing(filePath);
            if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
                return false;
        }
        if (auto made = makeRoot(); !made)
            return std::unexpected(made.error());
        // Thousands of files share a few folders: each is made once per scan.
        const QString folder = info.absolutePath();
        if (!madeFolders_.contains(folder)) {
            if (!QDir().mkpath(folder) && !(removeStaleFiles(folder) && QDir().mkpath(folder)))
                return std::unexpected(fileFailure(folder, QStringLiteral("The folder could not be created.")));
            madeFolders_.insert(folder);
        }
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // A folder where this scan writes a file is left from an earlier scan (a side's place
            // is never a folder of another side), and only the pruning at the end would remove it.
            struct stat item { };
            const bool staleFolder
                = ::lstat(QFile::encodeName(filePath).constData(), &item) == 0 && S_ISDIR(item.st_mode);
            if (!staleFolder || !QDir(filePath).removeRecursively()
                || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return std::unexpected(fileFailure(filePath, file.errorString()));
        }
        if (file.write(content) != content.size() || !file.flush())
            return std::unexpected(fileFailure(filePath, file.errorString()));
        return true;
    }

private:
    // A file of an earlier scan that stands where this scan needs a folder (a file that has since
    // become a folder) goes; answers whether one went. The places of one scan never clash so.
    bool removeStaleFiles(const QString& folder) const
    {
        const QString root = normalised(root_);
        bool removed = false;
        for (QString at = normalised(folder); at.size() > root.size() && at.startsWith(root + QLatin1Char('/'));
             at = QFileInfo(at).path()) {
            struct stat item { };
            if (::lstat(QFile::encodeName(at).constData(), &item) == 0 && !S_ISDIR(item.st_mode))
                removed = ::unlink(QFile::encodeName(at).constData()) == 0 || removed;
        }
        return removed;
    }

    // The root holds copies of the repository's files: it is private to the user (0700) like every
    // temporary folder of ours, made before anything is written into it.
    std::expected<void, Failure> makeRoot()
    {
        if (rootMade_)
            return {};
        const QFileInfo info(root_);
        if (!info.exists()) {
            if (!QDir().mkpath(info.absolutePath()))
                return std::unexpected(
                    fileFailure(info.absolutePath(), QStringLiteral("The folder could not be created.")));
            if (::mkdir(QFile::encodeName(root_).constData(), 0700) != 0 && errno != EEXIST)
                return std::unexpected(fileFailure(root_, QString::fromLocal8Bit(std::strerror(errno))));
        }
        rootMade_ = true;
        return {};
    }

    QString root_;
    bool rootMade_ = false;
    QSet<QString> madeFolders_;
};

void prune(const QString& root, const QSet<QString>& kept)
{
    const QString cleanRoot = normalised(root);
    if (!QFileInfo(cleanRoot).isDir())
        return;
    QStringList folders;
    QDirIterator items(
        cleanRoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (items.hasNext()) {
        const QString path = QDir::cleanPath(items.next());
        const QFileInfo info = items.fileInfo();
        if (info.isDir() && !info.isSymLink()) {
            folders.append(path);
            continue;
        }
        if (!kept.contains(path))
            QFile::remove(path);
    }
    std::ranges::stable_sort(folders, [](const QString& a, const QString& b) { return a.count(u'/') > b.count(u'/'); });
    for (const QString& folder : std::as_const(folders)) {
        if (QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            QDir().rmdir(folder);
    }
}

} // namespace

GitChangeScanner::GitChangeScanner(QString repository, ProcessRunner& runner, QString envTool)
    : repository_(std::move(repository))
    , runner_(&runner)
    , envTool_(std::move(envTool))
{
}

QStringList GitChangeScanner::listingArguments(const GitDiffScope& scope)
{
    // The raw listing names both sides' objects, so their bytes are read by id in one batch.
    QStringList arguments { QStringLiteral("diff"), QStringLiteral("--raw"), QStringLiteral("--no-abbrev"),
        QStringLiteral("-M"), QStringLiteral("-z") };
    switch (scope.kind) {
    case GitDiffScope::Kind::workingTree:
        arguments << QStringLiteral("HEAD");
        break;
    case GitDiffScope::Kind::staged:
        arguments << QStringLiteral("--cached") << QStringLiteral("HEAD");
        break;
    // Refs come from outside (tickets, user input): never let one read as an option.
    case GitDiffScope::Kind::vsRef:
        arguments << QStringLiteral("--end-of-options") << scope.ref;
        break;
    case GitDiffScope::Kind::range:
        arguments << QStringLiteral("--end-of-options") << scope.base + QStringLiteral("..") + scope.head;
        break;
    }
    // Revisions only: a file named like a ref must not make the argument ambiguous.
    arguments << QStringLiteral("--");
    return arguments;
}

namespace {

// Where the bytes of one side come from.
struct SidePlan {
    enum class Source {
        empty,      // no such side (added, untracked, deleted)
        object,     // a blob the listing named, read through the batch reader
        submodule,  // a submodule's commit, shown as git's diff shows it
        workTree,   // the file in the working tree
        byName,     // a side the listing named no object for (an unmerged path): "git show" by name
    };
    Source source = Source::empty;
    QByteArray object;  // object, submodule
    QString revision;   // byName; empty for the index
    QString path;       // byName
};

SidePlan oldSidePlan(const GitRawRecord& raw, const QString& revision)
{
    const GitChangeStatus status = raw.record.status;
    if (status == GitChangeStatus::added || status == GitChangeStatus::untracked)
        return {};
    // An unmerged path that the old side never had (added by the other branch, deleted by ours).
    if (raw.oldMode == GitRawRecord::noMode)
        return {};
    if (GitRawRecord::isSubmodule(raw.oldMode) && !GitRawRecord::isNone(raw.oldObject))
        return { SidePlan::Source::submodule, raw.oldObject, {}, {} };
    if (raw.oldObject.isEmpty() || GitRawRecord::isNone(raw.oldObject))
        return { SidePlan::Source::byName, {}, revision, raw.record.oldPath.value_or(raw.record.path) };
    return { SidePlan::Source::object, raw.oldObject, {}, {} };
}

SidePlan newSidePlan(const GitRawRecord& raw, const GitDiffScope& scope)
{
    if (raw.record.status == GitChangeStatus::deleted)
        return {};
    if (scope.kind == GitDiffScope::Kind::workingTree || scope.kind == GitDiffScope::Kind::vsRef)
        return { SidePlan::Source::workTree, {}, {}, {} };
    // An unmerged path has no staged version (nothing at stage 0): its index side is the work
    // tree's file, which is what staging the resolution will record.
    if (scope.kind == GitDiffScope::Kind::staged && raw.newMode == GitRawRecord::noMode)
        return { SidePlan::Source::workTree, {}, {}, {} };
    if (GitRawRecord::isSubmodule(raw.newMode) && !GitRawRecord::isNone(raw.newObject))
        return { SidePlan::Source::submodule, raw.newObject, {}, {} };
    if (raw.newObject.isEmpty() || GitRawRecord::isNone(raw.newObject))
        return { SidePlan::Source::byName, {}, scope.kind == GitDiffScope::Kind::range ? scope.head : QString(),
            raw.record.path };
    return { SidePlan::Source::object, raw.newObject, {}, {} };
}

bool isCancelled(const CancelFlag& cancel)
{
    return cancel && cancel->load();
}

} // namespace

std::expected<GitChangeSet, GitChangeScanFailure> GitChangeScanner::scan(
    const GitDiffScope& scope, const std::optional<QString>& givenRoot, const CancelFlag& cancel) const
{
    std::optional<RootReservation> reservation;
    if (givenRoot)
        reservation.emplace(normalised(*givenRoot));

    const GitProcess git(repository_, *runner_, envTool_);
    if (auto checked = git.preflight(); !checked)
        return std::unexpected(gitFailure(gitPreflightError<GitChangeScanError>(checked.error())));

    const QStringList listing = listingArguments(scope);
    const GitProcess::Result listed = git.run(listing);
    if (!listed.succeeded())
        return std::unexpected(
            gitFailure(GitChangeScanError::gitFailed(GitProcess::commandText(listing), listed.standardError)));
    QList<GitRawRecord> records = GitNameStatus::parseRaw(listed.standardOutput);

    const bool workingTree = scope.kind == GitDiffScope::Kind::workingTree;
    if (workingTree) {
        const GitProcess::Result others = git.run({ QStringLiteral("ls-files"), QStringLiteral("--others"),
            QStringLiteral("--exclude-standard"), QStringLiteral("-z") });
        if (!others.succeeded())
            return std::unexpected(gitFailure(
                GitChangeScanError::gitFailed(QStringLiteral("git ls-files --others"), others.standardError)));
        for (const QString& path : pathFields(others.standardOutput))
            records.append(GitRawRecord { { GitChangeStatus::untracked, path, std::nullopt }, {}, {}, {}, {} });

        // One record per path: a later record takes the place of an earlier one with the same path.
        QList<GitRawRecord> unique;
        QHash<QString, qsizetype> positions;
        for (GitRawRecord& raw : records) {
            const auto seen = positions.constFind(raw.record.path);
            if (seen != positions.cend()) {
                unique[*seen] = std::move(raw);
            } else {
                positions.insert(raw.record.path, unique.size());
                unique.append(std::move(raw));
            }
        }
        records = std::move(unique);
    }

    QString root;
    if (givenRoot) {
        root = *givenRoot;
    } else {
        const auto temporary = ApplicationFolders::privateTemporaryDirectory();
        if (!temporary)
            return std::unexpected(fileFailure(QDir::tempPath(), temporary.error()));
        root = *temporary + QStringLiteral("/tavlon-gitreview-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    const QString oldFolder = root + QStringLiteral("/old/");
    const QString newFolder = root + QStringLiteral("/new/");

    QHash<QString, StagingState> staging;
    if (workingTree) {
        // Every untracked file is listed one by one, so that files in untracked folders have a state too.
        const GitProcess::Result status = git.run({ QStringLiteral("status"), QStringLiteral("--porcelain"),
            QStringLiteral("-z"), QStringLiteral("--untracked-files=all") });
        if (status.succeeded())
            staging = GitStatus::stagingByPath(status.standardOutput);
    }

    QString oldRevision = QStringLiteral("HEAD");
    if (scope.kind == GitDiffScope::Kind::vsRef)
        oldRevision = scope.ref;
    else if (scope.kind == GitDiffScope::Kind::range)
        oldRevision = scope.base;

    // Every path is checked before anything is read or written.
    QList<std::pair<SidePlan, SidePlan>> plans;
    plans.reserve(records.size());
    for (const GitRawRecord& raw : std::as_const(records)) {
        const GitNameStatusRecord& record = raw.record;
        const QString oldPath = record.oldPath.value_or(record.path);
        if (!staysBelow(oldPath) || !staysBelow(record.path)) {
            const QString& bad = staysBelow(oldPath) ? record.path : oldPath;
            return std::unexpected(fileFailure(bad, QStringLiteral("The path leaves the repository.")));
        }
        plans.append(std::pair { oldSidePlan(raw, oldRevision), newSidePlan(raw, scope) });
    }

    QList<std::pair<QString, QString>> sidePaths;
    QStringList workTreePaths;
    for (qsizetype index = 0; index < records.size(); ++index) {
        const GitNameStatusRecord& record = records[index].record;
        sidePaths.append({ record.oldPath.value_or(record.path), record.path });
        if (plans[index].second.source == SidePlan::Source::workTree)
            workTreePaths << record.path;
    }
    const SidePlaces places(sidePaths);
    LineEndingRules lineEndings(git, workTreePaths, cancel);

    // One reader for the whole scan; its requests run ahead of the reads so git never waits for us.
    GitBlobReader reader(git, cancel);
    for (const auto& [oldPlan, newPlan] : std::as_const(plans)) {
        for (const SidePlan* plan : { &oldPlan, &newPlan }) {
            if (plan->source == SidePlan::Source::object)
                reader.request(plan->object);
        }
    }

    const auto cancelled = [&]() -> Failure {
        // Nobody will own a fresh folder of a scan that was given up.
        if (!givenRoot)
            QDir(root).removeRecursively();
        return gitFailure(GitChangeScanError::gitFailed(GitBlobReader::commandText(), QStringLiteral("cancelled")));
    };

    std::unique_ptr<GitBlobReader> nameReader;
    auto show = [&](const QString& revision, const QString& path) -> std::expected<QByteArray, Failure> {
        // The index is read at stage 0 by name: ":" + "1:foo" would read stage 1 of "foo".
        const QString object = revision.isEmpty() ? QStringLiteral(":0:") + path : revision + QLatin1Char(':') + path;
        if (GitPathBytes::hasRawBytes(path)) {
            // A name that is not UTF-8 cannot be an argument: it goes to git's standard input as bytes.
            if (!nameReader)
                nameReader = std::make_unique<GitBlobReader>(git, cancel);
            nameReader->request(GitPathBytes::encode(object));
            auto read = nameReader->read();
            if (read)
                return std::move(*read);
            if (read.error().kind == GitBlobReadError::Kind::cancelled)
                return std::unexpected(cancelled());
            return std::unexpected(gitFailure(GitChangeScanError::gitFailed(
                GitBlobReader::commandText() + QLatin1Char(' ') + GitPathBytes::displayed(object), read.error().message)));
        }
        const QStringList arguments { QStringLiteral("show"), QStringLiteral("--end-of-options"), object };
        GitProcess::Result shown = git.run(arguments);
        if (!shown.succeeded()) {
            if (auto submodule = submoduleText(git, revision, path))
                return std::move(*submodule);
            return std::unexpected(
                gitFailure(GitChangeScanError::gitFailed(GitProcess::commandText(arguments), shown.standardError)));
        }
        return std::move(shown.standardOutput);
    };

    auto content = [&](const SidePlan& plan, const QString& path) -> std::expected<QByteArray, Failure> {
        switch (plan.source) {
        case SidePlan::Source::empty:
            return QByteArray();
        case SidePlan::Source::object: {
            auto read = reader.read();
            if (read)
                return std::move(*read);
            if (read.error().kind == GitBlobReadError::Kind::cancelled)
                return std::unexpected(cancelled());
            return std::unexpected(gitFailure(GitChangeScanError::gitFailed(
                GitBlobReader::commandText() + QLatin1Char(' ') + read.error().object, read.error().message)));
        }
        case SidePlan::Source::submodule:
            return "Subproject commit " + plan.object + "\n";
        case SidePlan::Source::workTree: {
            const QByteArray native = GitPathBytes::nativePath(repository_, path);
            if (isFolder(native))
                return workingSubmoduleText(repository_ + QLatin1Char('/') + path, *runner_, envTool_)
                    .value_or(QByteArray());
            // What git compares: the file after its line endings are converted as "git add" would.
            WorkTreeFile file = workingTreeBytes(native);
            return file.isRegular ? lineEndings.cleaned(path, std::move(file.bytes)) : std::move(file.bytes);
        }
        case SidePlan::Source::byName:
            return show(plan.revision, plan.path);
        }
        return QByteArray();
    };

    GitChangeSet result;
    result.repository = repository_;
    result.scope = scope;
    result.materializationRoot = root;
    SideWriter writer(root);
    QSet<QString> kept;

    for (qsizetype index = 0; index < records.size(); ++index) {
        if (isCancelled(cancel))
            return std::unexpected(cancelled());
        const GitNameStatusRecord& record = records[index].record;
        const auto& [oldPlan, newPlan] = plans[index];
        const QString oldPath = record.oldPath.value_or(record.path);

        auto oldContent = content(oldPlan, oldPath);
        if (!oldContent)
            return std::unexpected(oldContent.error());
        const QString leftFile = oldFolder + places.oldPlace(index);
        const auto leftWritten = writer.write(leftFile, *oldContent);
        if (!leftWritten)
            return std::unexpected(leftWritten.error());
        oldContent->clear();

        const auto newContent = content(newPlan, record.path);
        if (!newContent)
            return std::unexpected(newContent.error());
        const QString rightFile = newFolder + places.newPlace(index);
        const auto rightWritten = writer.write(rightFile, *newContent);
        if (!rightWritten)
            return std::unexpected(rightWritten.error());

        GitFileChange change;
        change.path = record.path;
        change.oldPath = record.oldPath;
        change.status = record.status;
        change.leftURL = leftFile;
        change.rightURL = rightFile;
        change.groupPath = record.path;
        if (const auto state = staging.constFind(record.path); state != staging.cend())
            change.staging = *state;
        if (*leftWritten || *rightWritten)
            result.revisedIDs.insert(change.id());
        kept.insert(normalised(leftFile));
        kept.insert(normalised(rightFile));
        result.changes.append(std::move(change));
    }

    if (givenRoot)
        prune(root, kept);
    return result;
}

} // namespace tavlon
