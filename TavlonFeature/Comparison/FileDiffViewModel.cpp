#include "Comparison/FileDiffViewModel.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <span>
#include <string>
#include <vector>

#include "Git/GitPathBytes.h"
#include "Sessions/FileURL.h"
#include "Settings/DiffSettings.h"
#include "Support/Log.h"
#include "Support/MemoryRelease.h"

namespace tavlon {

namespace {

const QLoggingCategory& log()
{
    return TAVLON_LOG("FileDiffViewModel");
}

} // namespace

FileDiffViewModel::FileDiffViewModel(const ComparisonSession& session, DiffSettings& settings,
    std::optional<QUuid> owningSessionID, LanguageDetection languages, QObject* parent)
    : QObject(parent)
    , session_(session)
    , owningSessionID_(owningSessionID.value_or(session.id))
    , settings_(settings)
    , languages_(std::move(languages))
    , whitespace_(settings.whitespace())
    , loadSlot_(this)
    , viewMode_(settings.viewMode())
{
    const auto [left, right] = session.request.sideURLs();
    originalLeftURL_ = left;
    originalRightURL_ = right;
    installSearch();
}

FileDiffViewModel::~FileDiffViewModel() = default;

// --- Simple setters ---

void FileDiffViewModel::setWhitespace(DiffOptions::Whitespace whitespace)
{
    const DiffOptions::Whitespace previous = whitespace_;
    assign(whitespace_, whitespace, Field::whitespace);
    if (previous != whitespace)
        load();
}

void FileDiffViewModel::setAlgorithm(DiffEngine::Algorithm algorithm)
{
    const DiffEngine::Algorithm previous = algorithm_;
    assign(algorithm_, algorithm, Field::algorithm);
    if (previous != algorithm)
        load();
}

void FileDiffViewModel::setBlockToRestoreAfterLoad(std::optional<std::int64_t> block)
{
    assign(blockToRestoreAfterLoad_, block, Field::blockToRestoreAfterLoad);
}

void FileDiffViewModel::setDidStartLoading(bool started)
{
    assign(didStartLoading_, started, Field::didStartLoading);
}

void FileDiffViewModel::setDirty(bool dirty, DiffPane pane)
{
    setSideDirty(sideOf(pane), dirty);
}

void FileDiffViewModel::setSideDirty(Side side, bool dirty)
{
    // Whatever edits a side while it is written (typing, an undo, a change taken from the other
    // side) is not in the file: the save leaves the side unsaved.
    if (dirty && savingSide_ == side)
        changedWhileSaving_ = true;
    if (side == Side::left)
        assign(isOriginalLeftDirty_, dirty, Field::isOriginalLeftDirty);
    else
        assign(isOriginalRightDirty_, dirty, Field::isOriginalRightDirty);
}

void FileDiffViewModel::setSideChangedOnDisk(Side side, bool changed)
{
    if (side == Side::left)
        assign(leftChangedOnDisk_, changed, Field::leftChangedOnDisk);
    else
        assign(rightChangedOnDisk_, changed, Field::rightChangedOnDisk);
}

void FileDiffViewModel::setPendingData(
    std::optional<QByteArray> data, DiffPane pane, std::optional<TextFile::Form> form)
{
    SideEdits& side = edits(sideOf(pane));
    side.pendingData = std::move(data);
    side.form = form;
    side.pendingText.reset();
    side.pendingTextFile.reset();
    side.captureError.reset();
}

void FileDiffViewModel::dropEdits(Side side)
{
    edits(side) = SideEdits {};
}

void FileDiffViewModel::setPaneContentProvider(PaneContentProvider provider, QObject* owner)
{
    paneContentProvider_ = std::move(provider);
    paneContentOwner_ = owner;
}

void FileDiffViewModel::clearPaneContentProvider(QObject* owner)
{
    if (paneContentOwner_.data() != owner)
        return;
    paneContentProvider_ = nullptr;
    paneSnapshotProvider_ = nullptr;
    paneSaved = nullptr;
    paneContentOwner_ = nullptr;
}

std::int64_t FileDiffViewModel::changeBlockCount() const
{
    return alignment_ ? static_cast<std::int64_t>(alignment_->blocks.size()) : 0;
}

// --- Loading ---

void FileDiffViewModel::captureEditedText()
{
    if (didCaptureSinceLoad_ || state_.kind() != State::Kind::ready || !paneContentProvider_)
        return;
    const auto capture = [this](DiffPane pane, const std::shared_ptr<const TextFile>& file) {
        const Side side = sideOf(pane);
        if (!isSideDirty(side) || !file || edits(side).appliedNotShown)
            return;
        const QStringList lines = paneContentProvider_(pane);
        std::vector<std::string> utf8;
        utf8.reserve(static_cast<std::size_t>(lines.size()));
        for (const QString& line : lines)
            utf8.push_back(line.toStdString());
        std::expected<std::string, TextEncodeError> bytes = file->encode(std::span<const std::string>(utf8));
        if (bytes) {
            setPendingData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())), pane, file->form());
            return;
        }
        // The side's encoding cannot hold what was typed. The text itself is kept, so that the
        // loads compare it and it stays in the pane; a save of the side is refused until the
        // text fits again (or it is saved as a copy in UTF-8).
        qCWarning(log()).noquote() << "The edited text of" << lastPathComponent(fileURL(pane))
                                   << "cannot be written in its encoding; it is kept as text";
        SideEdits& held = edits(side);
        held.pendingData.reset();
        held.pendingText = lines;
        held.pendingTextFile = file;
        held.captureError = std::move(bytes.error());
    };
    capture(DiffPane::left, leftFile_);
    capture(DiffPane::right, rightFile_);
    didCaptureSinceLoad_ = true;
}

void FileDiffViewModel::load()
{
    if (!std::exchange(lookedForInterruptedSaves_, true)) {
        lookForInterruptedSaves(originalLeftURL_, paneOf(Side::left));
        lookForInterruptedSaves(originalRightURL_, paneOf(Side::right));
    }
    captureEditedText();
    // While a side holds edits, a clean side whose file changed is compared as it was read, even
    // when the watcher has not reported the change yet.
    holdChangedSides();
    assign(editedSinceLastCompare_, false, Field::editedSinceLastCompare);

    // The sides as the panes will show them once this load is applied.
    const bool swapped = isSwapped_;
    const SideEdits& leftPane = edits(swapped ? Side::right : Side::left);
    const SideEdits& rightPane = edits(swapped ? Side::left : Side::right);
    ComparisonLoadInput input;
    input.leftPath = leftURL();
    input.rightPath = rightURL();
    input.leftPending = leftPane.comparedBytes();
    input.rightPending = rightPane.comparedBytes();
    input.leftPendingForm = leftPane.form;
    input.rightPendingForm = rightPane.form;
    if (leftPane.pendingText)
        input.leftPendingText = ComparisonLoadInput::PendingText { *leftPane.pendingText, leftPane.pendingTextFile };
    if (rightPane.pendingText)
        input.rightPendingText = ComparisonLoadInput::PendingText { *rightPane.pendingText, rightPane.pendingTextFile };
    input.whitespace = whitespace_;
    input.algorithm = algorithm_;
    input.languageOverride = languageOverride_;
    input.languages = languages_;
    input.layout = viewMode_;
    const bool isLong = fileSize(input.leftPath) + fileSize(input.rightPath) > comparisonProgressThreshold;
    // A long comparison that folds its unchanged runs is shown folded: the load builds no
    // documents, and the model decodes only the rows the folds leave.
    input.foldedOnly = isLong
        && (didResolveCollapse_ ? collapseUnchanged_ : settings_.collapseUnchanged() != CollapseDefault::never);
    // Its plans and folded documents are made by the load too, for the folds as they are now.
    if (input.foldedOnly) {
        ComparisonLoadInput::Folding folding;
        folding.context = settings_.collapseContext();
        if (didResolveCollapse_)
            folding.collapse = collapseUnchanged_;
        folding.collapseDefault = settings_.collapseUnchanged();
        folding.overriddenFolds = overriddenFolds_;
        input.folding = std::move(folding);
    }

    // A comparison that is already shown stays `ready` while it is compared again, so that its
    // panes stay editable and keep their undo history until the new documents arrive.
    if (state_.kind() != State::Kind::ready)
        assign(state_, State::loading(), Field::state);
    assign(showsProgress_, isLong, Field::showsProgress);
    assign(currentBlockIndex_, std::optional<std::int64_t>(), Field::currentBlockIndex);

    QElapsedTimer clock;
    clock.start();
    // The names as the log's one line shows them.
    const QString leftName = GitPathBytes::shown(QFileInfo(input.leftPath).fileName());
    const QString rightName = GitPathBytes::shown(QFileInfo(input.rightPath).fileName());
    loadSlot_.start(
        [input = std::move(input)](
            const CancelFlag& cancel) { return ComparisonLoad::compute(input, [cancel] { return cancel->load(); }); },
        [this, swapped, clock, leftName, rightName](ComparisonLoadOutcome outcome) {
            finishLoad(std::move(outcome), swapped, clock.nsecsElapsed(), leftName, rightName);
        });
    assign(isLoading_, true, Field::loadTask);
}

void FileDiffViewModel::finishLoad(ComparisonLoadOutcome outcome, bool swapped, qint64 elapsedNanoseconds,
    const QString& leftName, const QString& rightName)
{
    // A pane was edited after this load took its text: applying the result would load older
    // documents over the newer typing. Compare again from the text as it is now.
    if (editedSinceLastCompare_) {
        qCDebug(log()).noquote() << "A pane was edited during the comparison; comparing again";
        load();
        return;
    }
    qCInfo(log()).noquote()
        << QStringLiteral("Loaded %1 vs %2 in %3 ms").arg(leftName, rightName).arg(elapsedNanoseconds / 1e6, 0, 'f', 1);
    assign(isLoading_, false, Field::loadTask);
    // From here on the panes show the sides this load compared, each with its own file's blame.
    if (std::exchange(panesSwapped_, swapped) != swapped)
        exchangePublishedBlame();
    applyLoadOutcome(std::move(outcome));
    // The panes may show other text now (edits compared, a change applied): blame follows it. An
    // unchanged request reads nothing.
    loadBlame();
    // What the load's threads freed (the diff's working memory, read buffers) and the documents
    // of the comparison this one replaced stay in the allocator's heaps otherwise: ~10 MB for a
    // 400,000-line pair, held for as long as the comparison is open.
    releaseFreedMemory();
    emit loadApplied();
}

void FileDiffViewModel::applyLoadOutcome(ComparisonLoadOutcome outcome)
{
    assign(isSyntaxSuppressedForSize_, outcome.syntaxSuppressedForSize, Field::isSyntaxSuppressedForSize);
    didCaptureSinceLoad_ = false;

    if (outcome.kind.kind() != State::Kind::ready) {
        clearComparison();
        const bool failed = outcome.kind.kind() == State::Kind::failed;
        assign(state_, std::move(outcome.kind), Field::state);
        if (failed)
            assign(pendingChangeReveal_, std::optional<ChangeEdge>(), Field::pendingChangeReveal);
    } else {
        assign(builtFromEditedText_, leftEdits_.holdsEdits() || rightEdits_.holdsEdits(), Field::builtFromEditedText);
        // The panes are given documents of the pending bytes now, an applied change's among them.
        leftEdits_.appliedNotShown = false;
        rightEdits_.appliedNotShown = false;
        replace(fileDiff_, std::move(outcome.diff), Field::fileDiff);
        replace(alignment_, std::move(outcome.alignment), Field::alignment);
        replace(rawLeftDocument_, std::move(outcome.left), Field::rawLeftDocument);
        replace(rawRightDocument_, std::move(outcome.right), Field::rawRightDocument);
        replace(fluidMap_, std::move(outcome.fluidMap), Field::fluidMap);
        fluidOutline_ = std::move(outcome.fluidOutline);
        unifiedOutline_ = std::move(outcome.unifiedOutline);
        replace(rawFluidLeftDocument_, std::move(outcome.fluidLeft), Field::rawFluidLeftDocument);
        replace(rawFluidRightDocument_, std::move(outcome.fluidRight), Field::rawFluidRightDocument);
        replace(unifiedMap_, std::move(outcome.unifiedMap), Field::unifiedMap);
        replace(rawUnifiedDocument_, std::move(outcome.unifiedDocument), Field::rawUnifiedDocument);
        if (outcome.beforeFile != leftFile_)
            leftFileNumber_ = ++textNumbers_;
        if (outcome.afterFile != rightFile_)
            rightFileNumber_ = ++textNumbers_;
        replace(leftFile_, std::move(outcome.beforeFile), Field::leftFile);
        replace(rightFile_, std::move(outcome.afterFile), Field::rightFile);
        longPairs_ = std::move(outcome.longPairs);
        documentLanguage_ = outcome.language;
        // The load was started for the layout shown then; the one shown now may be another. Only
        // the shown layout's documents are kept. A load that built none leaves them to the
        // rebuild below, which decodes only what the folds leave where every pane folds.
        if (!outcome.foldedOnly)
            buildLayoutDocuments(viewMode_);
        for (const Field field : releaseLayoutDocumentsExcept(viewMode_))
            emit changed(field);
        // The fluid documents hold the fluid rows: the map would hold them twice.
        if (rawFluidLeftDocument_ && rawFluidRightDocument_ && fluidMap_)
            replace(fluidMap_, {}, Field::fluidMap);

        if (alignment_ && leftFile_ && rightFile_)
            replace(rawHighlighter_,
                std::make_shared<InlineHighlighter>(whitespace_, leftFile_, rightFile_, alignment_, longPairs_),
                Field::rawHighlighter);
        // The unified span source reads the unified map: it comes with the map.
        replace(rawUnifiedHighlighter_,
            unifiedMap_ && leftFile_ && rightFile_
                ? std::make_shared<UnifiedInlineHighlighter>(whitespace_, leftFile_, rightFile_, unifiedMap_, longPairs_)
                : nullptr,
            Field::rawUnifiedHighlighter);

        // The plans the load made, where it made them for the context set now (the model makes
        // them otherwise), and its folded documents where they fit the folds shown now.
        std::optional<FoldedLayout> folded = std::move(outcome.folded);
        if (folded && folded->context != settings_.collapseContext())
            folded.reset();
        updateCollapsePlans(folded ? &folded->plans : nullptr);
        rebuildDocuments(folded ? &*folded : nullptr);

        if (!didResolveWrap_) {
            assign(didResolveWrap_, true, Field::didResolveWrap);
            std::optional<bool> prose;
            if (documentLanguage_)
                prose = languages_.prose(*documentLanguage_);
            setSoftWrap(settings_.wrapsByDefault(prose));
        }

        replace(modelGeneration_, modelGeneration_ + 1, Field::modelGeneration);
        assign(state_, State::ready(), Field::state);

        const std::int64_t blocks = changeBlockCount();
        if (blockToRestoreAfterLoad_) {
            const std::int64_t restore = *blockToRestoreAfterLoad_;
            setBlockToRestoreAfterLoad(std::nullopt);
            if (blocks > 0)
                selectBlock(std::min(restore, blocks - 1), false);
        } else if (!currentBlockIndex_ && blocks > 0) {
            selectBlock(0, false);
        }

        if (pendingCommentReveal_) {
            const PendingReveal reveal = *pendingCommentReveal_;
            assign(pendingCommentReveal_, std::optional<PendingReveal>(), Field::pendingCommentReveal);
            revealLine(reveal.line, reveal.pane);
        }
        if (pendingChangeReveal_) {
            const ChangeEdge edge = *pendingChangeReveal_;
            assign(pendingChangeReveal_, std::optional<ChangeEdge>(), Field::pendingChangeReveal);
            if (blocks > 0)
                selectBlock(edge == ChangeEdge::first ? 0 : blocks - 1, true);
        }
    }
    assign(showsProgress_, false, Field::showsProgress);
}

void FileDiffViewModel::buildLayoutMap(DiffViewMode mode)
{
    if (!fileDiff_ || !alignment_)
        return;
    if (mode == DiffViewMode::fluid && !fluidMap_)
        fluidMap_ = std::make_shared<const FluidMap>(*fileDiff_, alignment_->hunks());
    if (mode == DiffViewMode::unified && !unifiedMap_) {
        unifiedMap_ = std::make_shared<const UnifiedMap>(*fileDiff_, alignment_->hunks());
        if (leftFile_ && rightFile_)
            rawUnifiedHighlighter_
                = std::make_shared<UnifiedInlineHighlighter>(whitespace_, leftFile_, rightFile_, unifiedMap_, longPairs_);
        rebuildUnifiedHighlighter();
    }
}

void FileDiffViewModel::clearComparison()
{
    replace(fileDiff_, {}, Field::fileDiff);
    replace(alignment_, {}, Field::alignment);
    documentLanguage_.reset();
    replace(rawLeftDocument_, {}, Field::rawLeftDocument);
    replace(rawRightDocument_, {}, Field::rawRightDocument);
    replace(rawFluidLeftDocument_, {}, Field::rawFluidLeftDocument);
    replace(rawFluidRightDocument_, {}, Field::rawFluidRightDocument);
    replace(rawUnifiedDocument_, {}, Field::rawUnifiedDocument);
    replace(leftDocument_, {}, Field::leftDocument);
    replace(rightDocument_, {}, Field::rightDocument);
    replace(fluidLeftDocument_, {}, Field::fluidLeftDocument);
    replace(fluidRightDocument_, {}, Field::fluidRightDocument);
    replace(unifiedDocument_, {}, Field::unifiedDocument);
    replace(fluidMap_, {}, Field::fluidMap);
    replace(unifiedMap_, {}, Field::unifiedMap);
    fluidOutline_ = {};
    unifiedOutline_ = {};
    replace(leftFile_, {}, Field::leftFile);
    replace(rightFile_, {}, Field::rightFile);
    longPairs_.reset();
    replace(rawHighlighter_, {}, Field::rawHighlighter);
    replace(highlighter_, {}, Field::highlighter);
    replace(rawUnifiedHighlighter_, {}, Field::rawUnifiedHighlighter);
    replace(unifiedHighlighter_, {}, Field::unifiedHighlighter);
    assign(plans_, CollapsePlans {}, Field::plans);
    assign(activePlans_, CollapsePlans {}, Field::activePlans);
    setBlockToRestoreAfterLoad(std::nullopt);
    replace(modelGeneration_, modelGeneration_ + 1, Field::modelGeneration);
}

} // namespace tavlon
