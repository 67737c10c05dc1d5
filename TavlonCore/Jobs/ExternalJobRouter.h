#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

#include "Jobs/JobTicket.h"

namespace tavlon {

class MergeInputStore;
class SessionStore;

// Turns one matched job ticket into a comparison shown through a session store, and tells the
// caller how the ticket is to be answered. Stateless; main thread only (every store operation is).
//
// Per mode: "diff" opens a two-file comparison of left and right (even for two folders) and
// remembers it as an outside comparison; "merge" stages base, local and remote through the merge
// input store, opens the merge with the ticket's id as job id and always waits; "folder" opens a
// folder comparison and marks its session as an external folder session; "review" records and
// opens the repository's changes (working tree unless the ticket names a scope) with the
// ticket's pull request; "pairs" opens the review manifest; "patch" opens the pairs review of a
// file of unified-diff text while it is read in the background, and deletes the file once read
// when it is the launcher's copy. Sessions start watching only for review and
// pairs tickets that ask for it. Paths are used as the ticket gives them: no links resolved, no
// existence checked.
class ExternalJobRouter {
public:
    // How the ticket is answered.
    struct Waiting {
        QUuid sessionID; // park the ticket under this session and answer when it ends
        bool operator==(const Waiting&) const = default;
    };
    struct Finished {
        JobResult::Status status; // shown; answer at once (always merged)
        bool operator==(const Finished&) const = default;
    };
    struct Failed {
        JobResult::Status status; // nothing shown; answer at once and log
        bool operator==(const Failed&) const = default;
    };
    using Outcome = std::variant<Waiting, Finished, Failed>;

    // Starts turning the patch in the file `path` into the before and after trees of a review with
    // its manifest, for the review `reviewID`, titled with `sourceName`, in the background, and
    // returns the path the manifest will have, or why the reading cannot start. `finished` runs on
    // the main thread once the review is written (true) or could not be (false). Supplied by the
    // review layer.
    using PatchMaterializer = std::function<std::expected<QString, QString>(const QString& path,
        const std::optional<QString>& sourceName, const QUuid& reviewID, std::function<void(bool written)> finished)>;

    // A ticket missing a role its mode needs fails without showing, recording or staging
    // anything: aborted for a merge, merged otherwise. A patch ticket fails (merged) when its
    // file is not a regular file or is too large, when no materializer is given, or when the
    // materializer cannot start; the file then stays on disk. A patch that turns out to hold no
    // diff (or cannot be read to its end) is shown as a review that says so; the launcher's copy of
    // the patch is deleted once its review is written.
    static Outcome route(const JobTicket& ticket, SessionStore& store, const MergeInputStore& mergeInputs,
        const PatchMaterializer& materializePatch = {});
};

} // namespace tavlon
