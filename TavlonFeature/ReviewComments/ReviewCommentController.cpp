/*
 * Keeps a pull request's review draft in memory and on disk, shares it between the controllers
 * open on it, and carries a submission to a pool thread and back. An edit changes draft_ and goes
 * through persist, which marks the path index stale, announces the change, saves, and copies the
 * draft to the other controllers with the same draft key. submit locks the ids it sends in a
 * process-wide table and runs the submit function on the pool; finishSubmission, back on the main
 * thread, unlocks them, settles the files and hands the outcome to each controller. Lookups by
 * path use an index rebuilt on the first question after a change.
 */
#include "ReviewComments/ReviewCommentController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <algorithm>

#include "Support/Log.h"
#include "Support/WorkPool.h"

namespace tavlon {

namespace {

// Every live controller, so that a submission whose controller closed meanwhile can still bring a
// later controller of the same pull request up to date.
QList<QPointer<ReviewCommentController>>& liveControllers()
{
    static QList<QPointer<ReviewCommentController>> controllers;
    return controllers;
}

// The ids of the comments that each running submission sends, by the draft file it was sent from.
// Kept apart from the controllers: a submission goes on when the window that started it closes,
// and a window opened meanwhile must not send the same comments again.
QHash<QString, QSet<QUuid>>& sendingIDs()
{
    // An entry means that a run is going on for that draft file, even when its set of ids is
    // empty. The main thread alone reads and writes the table, so it has no lock.
    static QHash<QString, QSet<QUuid>> ids;
    return ids;
}

QString draftKeyOf(const ReviewDraftStore& store, const PullRequestContext& pullRequest)
{
    // The path depends on the drafts directory as well as the pull request, so controllers whose
    // stores use different directories share neither drafts nor locks.
    return QDir(store.draftsDirectory()).filePath(ReviewDraftStore::fileName(pullRequest, QStringLiteral(".json")));
}

qint64 firstLine(const DraftComment& comment)
{
    return comment.startLine.value_or(comment.line);
}

} // namespace

ReviewCommentController::ReviewCommentController(
    const PullRequestContext& pullRequest, ReviewDraftStore store, SubmitFunction submit, QObject* parent)
    : QObject(parent)
    , pullRequest_(pullRequest)
    , store_(std::move(store))
    , submitFunction_(std::move(submit))
{
    if (!submitFunction_) {
        // Captures the pull request by value, because the function is copied into the pool task
        // and may run after this controller is gone.
        submitFunction_ = [pullRequest](const ReviewDraft& draft) {
            return GitHubReviewSubmitter::makeDefault(pullRequest).submitReview(draft);
        };
    }
    draft_ = store_.loadDraft(pullRequest_).value_or(ReviewDraft {});
    lastSubmitted_ = store_.loadReceipt(pullRequest_);
    draftKey_ = draftKeyOf(store_, pullRequest_);
    // Opened while another window of the pull request sends its review: that run is this one's too.
    if (sendingIDs().contains(draftKey_))
        submissionState_ = SubmissionState::submitting();
    // From here on, edits saved by another controller of the same draft reach this one too.
    liveControllers().append(this);
}

ReviewCommentController::~ReviewCommentController()
{
    // This has to happen here, while the QPointers still point to this object. QObject's own
    // destructor clears them, and a cleared pointer would no longer match and would stay in the
    // list.
    liveControllers().removeAll(this);
}

QList<QPointer<ReviewCommentController>> ReviewCommentController::controllersOf(const QString& draftKey)
{
    // The result is a copy, so a signal handler may open or close a window while a caller loops
    // over it. A controller destroyed on the way turns null in the copy, which is why callers test
    // each pointer again.
    QList<QPointer<ReviewCommentController>> found;
    for (const QPointer<ReviewCommentController>& controller : liveControllers())
        if (controller && controller->draftKey_ == draftKey)
            found.append(controller);
    return found;
}

// --- Fields ---------------------------------------------------------------------------------------

void ReviewCommentController::setDraft(const ReviewDraft& draft)
{
    if (draft == draft_)
        return;
    draft_ = draft;
    // The index holds positions in the old comment list, which may now point at other comments or
    // past the end.
    indexIsCurrent_ = false;
    Q_EMIT changed(Field::draft);
}

void ReviewCommentController::setDrawerOpen(bool open)
{
    if (open == isDrawerOpen_)
        return;
    isDrawerOpen_ = open;
    Q_EMIT changed(Field::isDrawerOpen);
}

void ReviewCommentController::setOnJump(std::function<void(const DraftComment&)> action)
{
    // Two std::function objects can't be compared, so there is no check for an unchanged value as
    // in the other setters.
    onJump_ = std::move(action);
    Q_EMIT changed(Field::onJump);
}

void ReviewCommentController::setOnSubmitted(std::function<void()> action)
{
    onSubmitted_ = std::move(action);
    Q_EMIT changed(Field::onSubmitted);
}

void ReviewCommentController::setSubmissionState(const SubmissionState& state)
{
    if (state == submissionState_)
        return;
    submissionState_ = state;
    Q_EMIT changed(Field::submissionState);
}

void ReviewCommentController::bumpGeneration()
{
    ++commentsGeneration_;
    Q_EMIT changed(Field::commentsGeneration);
}

// --- Questions ------------------------------------------------------------------------------------

const ReviewCommentController::PathIndex* ReviewCommentController::index(const QString& path) const
{
    if (!indexIsCurrent_) {
        // Clearing also drops the line lists cached in the entries. With comments on a.cpp left,
        // b.cpp right and a.cpp right, a.cpp ends up with count 2, left [0] and right [2].
        index_.clear();
        for (int i = 0; i < draft_.comments.size(); ++i) {
            const DraftComment& comment = draft_.comments[i];
            PathIndex& entry = index_[comment.path];
            ++entry.count;
            (comment.side == ReviewSide::left ? entry.left : entry.right).append(i);
        }
        indexIsCurrent_ = true;
    }
    // Looks the path up without inserting it, so null means that it has no comments. The pointer
    // holds until the next rebuild.
    const auto found = index_.constFind(path);
    return found == index_.cend() ? nullptr : &found.value();
}

int ReviewCommentController::commentCount(const QString& path) const
{
    const PathIndex* entry = index(path);
    return entry ? entry->count : 0;
}

QList<DraftComment> ReviewCommentController::comments(const QString& path, ReviewSide side) const
{
    QList<DraftComment> found;
    if (const PathIndex* entry = index(path))
        for (int i : side == ReviewSide::left ? entry->left : entry->right)
            found.append(draft_.comments[i]);
    return found;
}

std::optional<DraftComment> ReviewCommentController::comment(const QString& path, ReviewSide side, qint64 line) const
{
    if (const PathIndex* entry = index(path)) {
        for (int i : side == ReviewSide::left ? entry->left : entry->right) {
            const DraftComment& candidate = draft_.comments[i];
            // Both ends belong to the range: a comment from 10 to 12 matches 10, 11 and 12. With
            // the start after the end, nothing matches.
            if (firstLine(candidate) <= line && line <= candidate.line)
                return candidate;
        }
    }
    return std::nullopt;
}

const std::vector<std::int64_t>& ReviewCommentController::commentedLines(const QString& path, ReviewSide side) const
{
    // Static because the method returns a reference, which must outlive the call. A reference to a
    // cached list holds only until the index is rebuilt, so callers shouldn't keep it across a
    // change of the draft.
    static const std::vector<std::int64_t> none;
    const PathIndex* entry = index(path);
    if (!entry)
        return none;
    auto& cached = side == ReviewSide::left ? entry->leftLines : entry->rightLines;
    if (!cached) {
        std::vector<std::int64_t> lines;
        for (int i : side == ReviewSide::left ? entry->left : entry->right) {
            const DraftComment& comment = draft_.comments[i];
            // A range upside down covers nothing.
            for (qint64 line = firstLine(comment); line <= comment.line; ++line)
                lines.push_back(line - 1);
        }
        // Comments come in draft order and may overlap. Ranges 12 to 13 and 10 to 12 give 11, 12,
        // 9, 10, 11, which becomes 9, 10, 11, 12.
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        cached = std::move(lines);
    }
    return *cached;
}

QString ReviewCommentController::validationMessage(ReviewDraft::Problem::Kind problem)
{
    using Kind = ReviewDraft::Problem::Kind;
    switch (problem) {
    case Kind::emptyCommentBody: return QStringLiteral("A comment is empty \u2014 write something in it or delete it.");
    case Kind::invalidCommentRange: return QStringLiteral("A comment's line range is invalid.");
    case Kind::requestChangesNeedsSummary: return QStringLiteral("Request Changes needs a summary explaining what to change.");
    case Kind::empty: return QStringLiteral("Add a comment or a summary before submitting.");
    }
    return {};
}

QStringList ReviewCommentController::validationMessages() const
{
    QStringList messages;
    for (const ReviewDraft::Problem& problem : draft_.validate())
        messages.append(validationMessage(problem.kind));
    return messages;
}

bool ReviewCommentController::canSubmit() const
{
    // Judges the draft alone. A running submission doesn't make this false; submit checks for one
    // itself.
    return draft_.validate().isEmpty();
}

bool ReviewCommentController::isCommentLocked(const QUuid& id) const
{
    // Uses constFind because operator[] would add an entry for the key, and submit takes an
    // existing entry for a running submission.
    const auto sending = sendingIDs().constFind(draftKey_);
    return sending != sendingIDs().cend() && sending->contains(id);
}

// --- Edits ----------------------------------------------------------------------------------------

void ReviewCommentController::persist(bool commentsChanged)
{
    // The edit methods change draft_ in place and bypass setDraft, so the index is marked stale
    // here, before listeners of the signal ask their questions.
    indexIsCurrent_ = false;
    Q_EMIT changed(Field::draft);
    if (commentsChanged)
        bumpGeneration();
    // An edit clears a shown outcome; a running submission stays what it is.
    if (submissionState_.kind == SubmissionState::Kind::succeeded
        || submissionState_.kind == SubmissionState::Kind::failed)
        setSubmissionState(SubmissionState::idle());
    store_.saveDraft(draft_, pullRequest_);
    // Every other window of the pull request shows what was saved, so that its next save keeps it.
    for (const QPointer<ReviewCommentController>& other : controllersOf(draftKey_)) {
        if (!other || other == this)
            continue;
        // setDraft neither saves nor passes the draft on, so the copying ends here. Calling
        // persist on the other controller would save again and come back to this one.
        other->setDraft(draft_);
        if (commentsChanged)
            other->bumpGeneration();
    }
}

DraftComment ReviewCommentController::addComment(
    const QString& path, ReviewSide side, qint64 line, std::optional<qint64> startLine, const QString& body)
{
    // The range is stored as given; submit refuses the draft as long as validate reports a
    // problem. The caller gets a copy, so later changes go through the id.
    DraftComment comment { QUuid::createUuid(), path, side, line, startLine, body };
    draft_.comments.append(comment);
    persist(true);
    return comment;
}

bool ReviewCommentController::updateComment(const QUuid& id, const QString& body)
{
    // The running submission sends the old body, and its success removes the comment by id, so a
    // new body written now would be lost.
    if (isCommentLocked(id))
        return false;
    const auto found = std::find_if(
        draft_.comments.begin(), draft_.comments.end(), [&](const DraftComment& comment) { return comment.id == id; });
    if (found == draft_.comments.end())
        return false;
    found->body = body;
    persist(true);
    return true;
}

bool ReviewCommentController::deleteComment(const QUuid& id)
{
    // The comment is already on its way to GitHub; deleting it here wouldn't keep it from being
    // posted.
    if (isCommentLocked(id))
        return false;
    const qsizetype removed = draft_.comments.removeIf([&](const DraftComment& comment) { return comment.id == id; });
    if (removed == 0)
        return false;
    persist(true);
    return true;
}

void ReviewCommentController::setSummary(const QString& summary)
{
    // An unchanged summary returns before persist, so it neither saves nor clears a shown outcome.
    if (summary == draft_.summary)
        return;
    draft_.summary = summary;
    // The comments are the same, so the generation stays where it is, here and in the other
    // controllers.
    persist(false);
}

void ReviewCommentController::setVerdict(ReviewVerdict verdict)
{
    if (verdict == draft_.verdict)
        return;
    draft_.verdict = verdict;
    persist(false);
}

// --- Actions --------------------------------------------------------------------------------------

void ReviewCommentController::jump(const DraftComment& comment)
{
    if (onJump_)
        onJump_(comment);
}

void ReviewCommentController::resetSubmission()
{
    setSubmissionState(SubmissionState::idle());
}

void ReviewCommentController::submit()
{
    // Both checks count: resetSubmission can set the shown state back to idle during a run, while
    // the table keeps the key until finishSubmission removes it.
    if (submissionState_.kind == SubmissionState::Kind::submitting || sendingIDs().contains(draftKey_))
        return;
    if (!draft_.validate().isEmpty())
        return;
    const ReviewDraft sent = draft_;
    // operator[] creates the entry even when the review has no comments, so a review with just a
    // summary also blocks a second run.
    QSet<QUuid>& locked = sendingIDs()[draftKey_];
    for (const DraftComment& comment : sent.comments)
        locked.insert(comment.id);
    for (const QPointer<ReviewCommentController>& controller : controllersOf(draftKey_))
        if (controller)
            controller->setSubmissionState(SubmissionState::submitting());

    // The task works on copies, since the controller may be destroyed while the submit function
    // blocks. The starter pointer is only carried along here and is first used back on the main
    // thread.
    workPool()->start([starter = QPointer<ReviewCommentController>(this), sent,
                                             submit = submitFunction_, store = store_, pullRequest = pullRequest_,
                                             key = draftKey_] {
        const auto outcome = submit(sent);
        QObject* application = QCoreApplication::instance();
        if (!application)
            return;
        // Posted to the application object, not to the controller: Qt discards calls queued for a
        // destroyed object, and the outcome must be recorded even if the review was closed.
        QMetaObject::invokeMethod(
            application, [=] { finishSubmission(starter, key, store, pullRequest, sent, outcome); },
            Qt::QueuedConnection);
    });
}

void ReviewCommentController::finishSubmission(const QPointer<ReviewCommentController>& starter,
    const QString& draftKey, const ReviewDraftStore& store,
    const PullRequestContext& pullRequest, const ReviewDraft& sent,
    const std::expected<SubmittedReview, ReviewSubmitError>& outcome)
{
    // Unlocks before the controllers announce the outcome, so a listener reacting to it can
    // already edit the comments or submit again.
    sendingIDs().remove(draftKey);
    const QList<QPointer<ReviewCommentController>> controllers = controllersOf(draftKey);
    if (!outcome) {
        qCCritical(TAVLON_LOG("ReviewCommentController")).noquote()
            << QStringLiteral("Review submit failed: %1").arg(failureMessage(outcome.error()));
        // A failure touches neither the draft nor its file, so the same comments can be sent
        // again.
        for (const QPointer<ReviewCommentController>& controller : controllers)
            if (controller)
                controller->setSubmissionState(SubmissionState::failed(failureMessage(outcome.error())));
        return;
    }
    // The windows of the pull request hold the draft as saved; with none open (the review closed
    // meanwhile), the file is brought up to date all the same, so that the sent comments are never
    // posted again.
    const ReviewDraft current = starter ? starter->draft_
        : controllers.isEmpty()         ? store.loadDraft(pullRequest).value_or(ReviewDraft {})
                                        : controllers.first()->draft_;
    // Runs once for all controllers and before they are told, so the receipt and the draft file
    // are dealt with by the time listeners hear of the success.
    const auto [record, remainder] = recordSubmission(store, pullRequest, current, sent, *outcome);
    for (const QPointer<ReviewCommentController>& controller : controllers)
        if (controller)
            controller->applyOutcome(record, remainder, *outcome);
}

void ReviewCommentController::applyOutcome(
    const SubmittedReviewRecord& record, const ReviewDraft& remainder, const SubmittedReview& answer)
{
    if (lastSubmitted_ != record) {
        lastSubmitted_ = record;
        Q_EMIT changed(Field::lastSubmitted);
    }
    // setDraft and not persist, because recordSubmission has already handled the file. The
    // generation isn't moved by setDraft, so it is bumped separately.
    setDraft(remainder);
    bumpGeneration();
    setSubmissionState(SubmissionState::succeeded(answer));
    // Called last, when the receipt, the draft and the state already show the outcome.
    if (onSubmitted_)
        onSubmitted_();
}

// --- Rules ----------------------------------------------------------------------------------------

ReviewDraft ReviewCommentController::remainderAfterSubmission(const ReviewDraft& current, const ReviewDraft& sent)
{
    // Comments are matched by id. If A and B were sent and C was added meanwhile, C alone stays.
    QSet<QUuid> sentIDs;
    for (const DraftComment& comment : sent.comments)
        sentIDs.insert(comment.id);
    ReviewDraft remainder;
    for (const DraftComment& comment : current.comments)
        if (!sentIDs.contains(comment.id))
            remainder.comments.append(comment);
    // A changed summary is kept whole, not just the part that was added. An unchanged one went out
    // with the review and starts blank again.
    if (current.summary != sent.summary)
        remainder.summary = current.summary;
    if (current.verdict != sent.verdict)
        remainder.verdict = current.verdict;
    return remainder;
}

std::pair<SubmittedReviewRecord, ReviewDraft> ReviewCommentController::recordSubmission(const ReviewDraftStore& store,
    const PullRequestContext& pullRequest, const ReviewDraft& current, const ReviewDraft& sent,
    const SubmittedReview& answer)
{
    // Verdict and count come from what was sent, not from the current draft: with 3 comments sent
    // and 5 there now, the receipt says 3.
    const SubmittedReviewRecord record { answer.htmlURL, sent.verdict, qint64(sent.comments.size()),
        QDateTime::currentDateTimeUtc() };
    ReviewDraft remainder = remainderAfterSubmission(current, sent);
    // Without its receipt the file is the only trace of the review: it stays as it was.
    if (!store.saveReceipt(record, pullRequest))
        qCCritical(TAVLON_LOG("ReviewCommentController")).noquote()
            << QStringLiteral("Kept the review draft of %1 #%2: its receipt could not be written")
                   .arg(pullRequest.repo)
                   .arg(pullRequest.number);
    else if (remainder == ReviewDraft {})
        store.deleteDraft(pullRequest);
    else
        store.saveDraft(remainder, pullRequest);
    return { record, std::move(remainder) };
}

QString ReviewCommentController::failureMessage(const ReviewSubmitError& error)
{
    using Kind = ReviewSubmitError::Kind;
    switch (error.kind) {
    case Kind::ghNotFound: return error.text;
    case Kind::lineOutsideDiff: {
        const QString sentence = QStringLiteral(
            "One or more comments are on a line GitHub doesn't count as part of this pull request's diff. Move them "
            "onto changed lines and try again.");
        return error.text.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + error.text;
    }
    case Kind::invalidDraft: return QStringLiteral("This review isn't ready to submit yet.");
    case Kind::apiError: {
        // A negative status: gh never answered (it could not run, or the repository was refused).
        if (error.status < 0)
            return QStringLiteral("Couldn't submit the review: ") + error.text;
        // Without a usable text the message ends after the status, so no colon is left with
        // nothing behind it.
        if (isBlankReviewText(error.text))
            return QStringLiteral("GitHub returned an error (HTTP %1).").arg(error.status);
        // The text is filled in last, so a %1 or %2 inside it isn't taken for a placeholder.
        // Status 422 with "Invalid line" ends in "(HTTP 422): Invalid line".
        return QStringLiteral("GitHub returned an error (HTTP %1): %2").arg(error.status).arg(error.text.trimmed());
    }
    case Kind::notAuthenticated:
        return QStringLiteral(
            "You're not signed in to the GitHub CLI. Run \u201Cgh auth login\u201D in a terminal, then try again.");
    case Kind::cannotApproveOwnPR:
        return QStringLiteral(
            "GitHub won't let you approve your own pull request. Choose Comment or Request Changes instead.");
    }
    return QStringLiteral("Couldn't submit the review.");
}

// --- Unsent composer text -------------------------------------------------------------------------

std::optional<QString> ReviewCommentController::unsentComposerText(const ComposerKey& key) const
{
    // There is at most one entry per key, because keepUnsentComposerText drops the old one before
    // it appends.
    for (const auto& [stored, text] : unsentComposerTexts_)
        if (stored == key)
            return text;
    return std::nullopt;
}

void ReviewCommentController::keepUnsentComposerText(const ComposerKey& key, const QString& text)
{
    dropUnsentComposerText(key);
    unsentComposerTexts_.append({ key, text });
}

void ReviewCommentController::dropUnsentComposerText(const ComposerKey& key)
{
    unsentComposerTexts_.removeIf([&](const auto& entry) { return entry.first == key; });
}

} // namespace tavlon
