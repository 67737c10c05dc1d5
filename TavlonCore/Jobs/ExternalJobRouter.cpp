#include "Jobs/ExternalJobRouter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "Jobs/JobsFolder.h"
#include "Jobs/MergeInputStore.h"
#include "Review/PatchReview.h"
#include "Sessions/FileURL.h"
#include "Sessions/SessionStore.h"
#include "Support/ApplicationFolders.h"
#include "Support/Log.h"
#include "Support/PrivateFiles.h"

namespace tavlon {

namespace {

using Mode = JobTicket::Mode;
using Role = JobTicket::Role;
using Outcome = ExternalJobRouter::Outcome;

const char* const logName = "JobIntake";

// A ticket path as a request names it: absolute, "/" appended for an existing folder.
std::optional<QString> rolePath(const JobTicket& ticket, Role role)
{
    const std::optional<QString> path = ticket.path(role);
    if (!path)
        return std::nullopt;
    return fileURLPath(*path);
}

// Shows the request where the store's destination hook says, with both sides named by the user
// unless told otherwise.
QUuid show(SessionStore& store, const ComparisonRequest& request, const ComparisonLabels& labels, bool startsWatching,
    const SideOrigins& origins = SideOrigins::userNamed())
{
    return store.openUnrecorded(request, labels, startsWatching, origins);
}

// A side that is the empty stand-in (the launcher's form of the "/dev/null" git's difftool names
// for the missing side of an added or a deleted file) is shown as no file, not as a file of the user's.
SideOrigins pairOrigins(const QString& left, const QString& right)
{
    SideOrigins origins = SideOrigins::userNamed();
    if (ApplicationFolders::isEmptyPlaceholder(left))
        origins.left = SideOrigin::placeholder;
    if (ApplicationFolders::isEmptyPlaceholder(right))
        origins.right = SideOrigin::placeholder;
    return origins;
}

Outcome answer(const JobTicket& ticket, const QUuid& sessionID)
{
    if (ticket.wait)
        return ExternalJobRouter::Waiting { sessionID };
    return ExternalJobRouter::Finished { JobResult::Status::merged };
}

Outcome failed(JobResult::Status status = JobResult::Status::merged)
{
    return ExternalJobRouter::Failed { status };
}

Outcome routePair(const JobTicket& ticket, SessionStore& store, const ComparisonLabels& labels)
{
    const auto left = rolePath(ticket, Role::left);
    const auto right = rolePath(ticket, Role::right);
    if (!left || !right)
        return failed();
    if (ticket.mode == Mode::diff) {
        const ComparisonRequest request = ComparisonRequest::fileDiff(*left, *right);
        const QUuid session = show(store, request, labels, false, pairOrigins(*left, *right));
        store.rememberExternal(request, labels);
        return answer(ticket, session);
    }
    const QUuid session = show(store, ComparisonRequest::folderDiff(*left, *right), labels, false);
    store.markExternalFolderSession(session);
    return answer(ticket, session);
}

Outcome routeMerge(
    const JobTicket& ticket, SessionStore& store, const MergeInputStore& mergeInputs, const ComparisonLabels& labels)
{
    const auto base = rolePath(ticket, Role::base);
    const auto local = rolePath(ticket, Role::local);
    const auto remote = rolePath(ticket, Role::remote);
    const auto output = rolePath(ticket, Role::output);
    if (!base || !local || !remote || !output)
        return failed(JobResult::Status::aborted);

    const auto [stagedBase, stagedLocal, stagedRemote] = mergeInputs.stageInputs(*base, *local, *remote, ticket.id);
    const QUuid session = show(
        store, ComparisonRequest::merge(stagedBase, stagedLocal, stagedRemote, *output, ticket.id), labels, false);
    // The tool's own files: git still needs them after the answer, whatever was staged.
    store.markJobMergeSession(session, { *base, *local, *remote });
    // The recents keep the paths the tool named; the staged copies go when the session closes.
    store.rememberExternal(ComparisonRequest::merge(*base, *local, *remote, *output, ticket.id), labels);
    return ExternalJobRouter::Waiting { session };
}

Outcome routeReview(const JobTicket& ticket, SessionStore& store, const ComparisonLabels& labels)
{
    const auto repository = rolePath(ticket, Role::left);
    if (!repository)
        return failed();
    const ComparisonRequest request = ComparisonRequest::gitChanges(
        *repository, ticket.reviewScope.value_or(GitDiffScope::workingTree()), ticket.pullRequest);
    store.recents().recordRecent(request, labels, false);
    return answer(ticket, show(store, request, labels, ticket.watch.value_or(false)));
}

Outcome routePairs(const JobTicket& ticket, SessionStore& store, const ComparisonLabels& labels)
{
    const auto manifest = rolePath(ticket, Role::left);
    if (!manifest)
        return failed();
    return answer(ticket, show(store, ComparisonRequest::pairsReview(*manifest), labels, ticket.watch.value_or(false)));
}

// Why a patch file cannot be read, told without reading it: not a regular file, or too large.
std::optional<QString> patchRefusal(const QString& path)
{
    const auto descriptor = openRegularFile(path);
    if (!descriptor)
        return descriptor.error();
    struct stat info { };
    const bool measured = ::fstat(*descriptor, &info) == 0;
    ::close(*descriptor);
    if (!measured)
        return QStringLiteral("Could not be measured");
    if (info.st_size > PatchReview::maximumPatchSize)
        return QStringLiteral("Larger than %1 bytes").arg(PatchReview::maximumPatchSize);
    return std::nullopt;
}

// The launcher copies every patch it is given into a file of its own in the jobs directory. Only such a
// copy is deleted once read: a ticket naming any other file must not make the application delete it.
bool isLauncherPatchCopy(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath())
        == QDir::cleanPath(defaultJobsFolder());
}

Outcome routePatch(const JobTicket& ticket, SessionStore& store, const ComparisonLabels& labels,
    const ExternalJobRouter::PatchMaterializer& materializePatch)
{
    const auto input = ticket.path(Role::left);
    if (!input)
        return failed();
    // A patch is outside input: a regular file of a bounded size, never a FIFO or a device. Only
    // looked at here; it is read in the background while its review shows how far the reading got.
    if (const auto refusal = patchRefusal(*input)) {
        qCWarning(TAVLON_LOG(logName)).noquote() << QStringLiteral("Could not read the patch %1: %2").arg(*input, *refusal);
        return failed();
    }
    if (!materializePatch) {
        qCWarning(TAVLON_LOG(logName)).noquote()
            << QStringLiteral("Cannot open the patch %1: patch review is not available").arg(*input);
        return failed();
    }
    const bool launcherCopy = isLauncherPatchCopy(*input);
    const auto manifest = materializePatch(*input, ticket.labelTitle, ticket.id, [path = *input, launcherCopy](bool written) {
        if (written && launcherCopy)
            QFile::remove(path);
    });
    if (!manifest) {
        qCWarning(TAVLON_LOG(logName)).noquote()
            << QStringLiteral("Could not open the patch %1: %2").arg(*input, manifest.error());
        return failed();
    }
    return answer(ticket, show(store, ComparisonRequest::pairsReview(fileURLPath(*manifest)), labels, false));
}

} // namespace

Outcome ExternalJobRouter::route(const JobTicket& ticket, SessionStore& store, const MergeInputStore& mergeInputs,
    const PatchMaterializer& materializePatch)
{
    const ComparisonLabels labels = ComparisonLabels::make(ticket.labelLeft, ticket.labelRight, ticket.labelTitle);
    switch (ticket.mode) {
    case Mode::diff:
    case Mode::folder:
        return routePair(ticket, store, labels);
    case Mode::merge:
        return routeMerge(ticket, store, mergeInputs, labels);
    case Mode::review:
        return routeReview(ticket, store, labels);
    case Mode::pairs:
        return routePairs(ticket, store, labels);
    case Mode::patch:
        return routePatch(ticket, store, labels, materializePatch);
    }
    return failed();
}

} // namespace tavlon
