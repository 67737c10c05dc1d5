#include "Merge/MergeResultController.h"

#include "Merge/MergeResultSerializer.h"
#include "Panes/DiffTextView.h"
#include "Panes/PaneTextEdit.h"
#include "Panes/TextBuffer.h"

#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>

#include <algorithm>

namespace tavlon {

namespace {

QString joinedLines(const QStringList& lines)
{
    QString text;
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 1;
    text.reserve(size);
    for (const QString& line : lines) {
        text += line;
        text += u'\n';
    }
    return text;
}

// One undo step of the controller: segment states before and after, applied as a whole.
class SegmentChangeCommand : public QUndoCommand {
public:
    using States = std::vector<std::pair<std::size_t, MergeResultController::SegmentState>>;

    SegmentChangeCommand(MergeResultController& controller, States before, States after, const QString& name)
        : QUndoCommand(name)
        , controller_(&controller)
        , before_(std::move(before))
        , after_(std::move(after))
    {
        // Undo puts segments back last to first, so each span is still where its change left it.
        std::reverse(before_.begin(), before_.end());
    }

    void redo() override
    {
        if (controller_)
            controller_->applySegmentStates(after_);
    }
    void undo() override
    {
        if (controller_)
            controller_->applySegmentStates(before_);
    }

private:
    QPointer<MergeResultController> controller_;
    States before_;
    States after_;
};

} // namespace

struct MergeResultController::StateChunk {
    std::vector<Resolution> resolutions;
    std::vector<bool> edited;
};

// The controller's state that undoing a typed edit puts back.
struct MergeResultController::Snapshot {
    SegmentSpans spans;
    std::vector<bool> trackerEdited;
    // The segments' states, `stateChunkSize` segments a chunk.
    std::vector<std::shared_ptr<StateChunk>> states;
};

PaneDocument mergeResultDocument(const QString& text, std::optional<std::int64_t> rowCount)
{
    PaneDocument document;
    document.text = text;
    std::int64_t start = 0;
    std::int64_t row = 0;
    const auto length = static_cast<std::int64_t>(text.size());
    // Sized once: grown row by row, a long result's tables would leave their smaller copies behind.
    // Room for rows past the last, as for the text: resolutions and typing add rows in place rather
    // than moving the tables to larger blocks.
    const auto lines = static_cast<std::size_t>(
        rowCount ? *rowCount : text.count(u'\n') + (text.endsWith(u'\n') || text.isEmpty() ? 0 : 1));
    const std::size_t room = lines + lines / 32 + 1024;
    document.charStartOffsets.reserve(room);
    document.rows.reserve(room);
    document.lineEndings.reserve(room);
    while (start < length) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const std::int64_t end = feed < 0 ? length : feed;
        document.charStartOffsets.push_back(start);
        document.rows.push_back(DisplayRow::source(row++, RowKind::context));
        document.lineEndings.push_back(LineEnding::lf);
        document.maxLineLength = std::max(document.maxLineLength, end - start);
        start = end + 1;
    }
    return document;
}

namespace {

// Every row but a last one without a line feed ends with one.
std::int64_t resultRowCount(const PaneDocument& document)
{
    return document.rowCount() - (!document.text.isEmpty() && !document.text.endsWith(u'\n') ? 1 : 0);
}

// Where a text ends, for the segments that start there.
struct TextEnd {
    std::int64_t length = 0;
    bool endsWithLineFeed = false;
    // Rows with a start in the text: the row past the last one.
    std::int64_t startedRows = 0;

    static TextEnd of(const PaneDocument& document)
    {
        return { std::int64_t(document.text.size()), document.text.endsWith(u'\n'),
            std::int64_t(document.charStartOffsets.size()) };
    }
    static TextEnd of(const TextBuffer& buffer)
    {
        const std::int64_t length = buffer.length();
        return { length, length > 0 && buffer.at(length - 1) == u'\n', buffer.startedRowCount() };
    }
    // A segment that starts at the end of a text ending with a line feed (lines removed at the very
    // end of the file) starts past the last row, as no row begins there; the row holding the end is
    // the last line's, which belongs to the segment before.
    bool startsPastTheLastRow(std::int64_t location) const { return endsWithLineFeed && location >= length; }
};

// The rows segments start on, from the rows holding their first characters (see `TextEnd`).
void placeSegmentsAtTheEnd(std::vector<std::int64_t>& rows, std::span<const std::int64_t> locations, const TextEnd& end)
{
    for (std::size_t i = std::min(rows.size(), locations.size()); i > 0 && end.startsPastTheLastRow(locations[i - 1]); --i)
        rows[i - 1] = end.startedRows;
}

} // namespace

MergeResultPrepared prepareMergeResult(const std::vector<MergeSegmentModel>& segments, const MergeResultBuild& rendered)
{
    MergeResultPrepared prepared;
    prepared.document = mergeResultDocument(rendered.text, rendered.rowCount);
    prepared.sideOffsets = MergeResultRenderer::sideOffsets(segments);
    std::vector<std::int64_t> locations;
    locations.reserve(rendered.spans.size());
    for (const TextRange& range : rendered.spans)
        locations.push_back(range.location);
    prepared.segmentRowStarts = rowsAtOffsets(prepared.document.charStartOffsets, locations);
    placeSegmentsAtTheEnd(prepared.segmentRowStarts, locations, TextEnd::of(prepared.document));
    prepared.layouts = MergeRegionLayout::layouts(segments, prepared.segmentRowStarts, resultRowCount(prepared.document));
    prepared.decisionLayouts = decisionLayoutsOf(segments, prepared.layouts);
    return prepared;
}

std::vector<MergeDecisionLayout> decisionLayoutsOf(
    const std::vector<MergeSegmentModel>& segments, const std::vector<MergeRegionLayout>& regions)
{
    std::vector<MergeDecisionLayout> layouts;
    layouts.reserve(regions.size() / 2 + 1);
    for (std::size_t i = 0; i < segments.size() && i < regions.size(); ++i) {
        if (regions[i].decisionID)
            layouts.push_back(decisionLayoutOf(segments[i], regions[i]));
    }
    return layouts;
}

MergeDecisionLayout decisionLayoutOf(const MergeSegmentModel& segment, const MergeRegionLayout& region)
{
    return { region.decisionID.value_or(0), region.rows, segment.localRange, segment.remoteRange, region.role,
        region.resolved, region.kind.isConflict(), region.contributesLocal, region.contributesRemote };
}

MergeResultController::MergeResultController(Inputs inputs, QObject* parent)
    : QObject(parent)
    , segments_(std::move(inputs.segments))
    , base_(std::move(inputs.base))
    , baseExcerpt_(std::move(inputs.baseExcerpt))
    , local_(std::move(inputs.local))
    , remote_(std::move(inputs.remote))
    , labels_(std::move(inputs.labels))
    , defaultEnding_(inputs.defaultEnding)
    , encoding_(inputs.encoding)
    , hadBOM_(inputs.hadBOM)
    , offsets_(inputs.rendered && inputs.prepared && inputs.prepared->sideOffsets.size() == segments_.size()
              ? std::move(inputs.prepared->sideOffsets)
              : MergeResultRenderer::sideOffsets(segments_))
    , tracker_(SegmentSpans {})
{
    const bool prepared = inputs.rendered && inputs.prepared
        && inputs.prepared->segmentRowStarts.size() == inputs.rendered->spans.size()
        && inputs.prepared->layouts.size() == segments_.size();
    MergeResultBuild build = inputs.rendered ? std::move(*inputs.rendered)
                                             : MergeResultRenderer::render(segments_, texts());
    tracker_ = SegmentSpanTracker(SegmentSpans { std::move(build.spans) });
    tracker_.onEdit = [this](const std::vector<std::size_t>& touched) { handEdited(touched); };
    if (prepared) {
        document_ = std::move(inputs.prepared->document);
        rowStarts_ = std::move(inputs.prepared->segmentRowStarts);
        rowStartsKnown_ = true;
        cachedLayouts_ = std::make_shared<std::vector<MergeRegionLayout>>(std::move(inputs.prepared->layouts));
        ++layoutsMade_;
        cachedDecisionLayouts_ = std::move(inputs.prepared->decisionLayouts);
        decisionLayoutsFrom_ = layoutsMade_;
    } else {
        document_ = mergeResultDocument(build.text, build.rowCount);
    }
    layoutsCurrent_ = cachedLayouts_ != nullptr;
    rowsMovedFrom_ = segments_.size();
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        if (const auto id = segments_[i].kind.decisionID()) {
            segmentOfDecision_.try_emplace(*id, i);
            placeOfDecision_.try_emplace(*id, decisionSegments_.size());
            decisionSegments_.push_back(i);
        }
        unresolvedCount_ += segments_[i].isResolved() ? 0 : 1;
    }
    // An open conflict shows its placeholder: its length is known without making the text again.
    placeholderLengths_.resize(segments_.size());
    for (std::size_t i = 0; i < segments_.size() && i < tracker_.spans.ranges.size(); ++i)
        if (!segments_[i].isResolved())
            placeholderLengths_[i] = tracker_.spans.range(i).length;
}

MergeResultController::~MergeResultController()
{
    if (view_) {
        view_->onTextEdited = nullptr;
        view_->captureEditState = nullptr;
        view_->restoreEditState = nullptr;
    }
}

// --- questions -------------------------------------------------------------------------------------

const PaneDocument& MergeResultController::document() const
{
    return view_ ? *view_->document() : document_;
}

const QString& MergeResultController::text() const
{
    return document().text;
}

std::vector<std::int64_t> MergeResultController::conflictIDs() const
{
    std::vector<std::int64_t> ids;
    for (const auto& segment : segments_) {
        if (const auto id = segment.kind.conflictID())
            ids.push_back(*id);
    }
    return ids;
}

std::vector<std::int64_t> MergeResultController::decisionIDs() const
{
    std::vector<std::int64_t> ids;
    for (const auto& segment : segments_) {
        if (const auto id = segment.kind.decisionID())
            ids.push_back(*id);
    }
    return ids;
}

bool MergeResultController::isUnresolvedConflict(std::size_t index) const
{
    return index < segments_.size() && !segments_[index].isResolved();
}

bool MergeResultController::isOpenConflict(std::int64_t decisionID) const
{
    const auto index = segmentIndex(decisionID);
    return index && segments_[*index].kind.isConflict() && !segments_[*index].isResolved();
}

std::optional<std::size_t> MergeResultController::segmentIndex(std::int64_t decisionID) const
{
    const auto found = segmentOfDecision_.find(decisionID);
    return found == segmentOfDecision_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

std::optional<std::size_t> MergeResultController::decisionIndex(std::int64_t decisionID) const
{
    const auto found = placeOfDecision_.find(decisionID);
    return found == placeOfDecision_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

std::optional<Resolution> MergeResultController::currentResolution(std::int64_t decisionID) const
{
    const auto index = segmentIndex(decisionID);
    if (!index)
        return std::nullopt;
    const auto& segment = segments_[*index];
    return segment.edited ? Resolution::custom("") : segment.resolution;
}

std::pair<bool, std::optional<Resolution>> MergeResultController::autoInfo(std::int64_t decisionID) const
{
    const auto index = segmentIndex(decisionID);
    if (!index)
        return { false, std::nullopt };
    const auto& segment = segments_[*index];
    return { segment.kind.isAutoMerged(), segment.autoResolution };
}

std::optional<QString> MergeResultController::baseText(std::int64_t decisionID) const
{
    const auto index = segmentIndex(decisionID);
    if (!index)
        return std::nullopt;
    QStringList lines;
    const LineRange range = segments_[*index].baseRange;
    const MergeTexts texts = this->texts();
    for (std::int64_t line = range.lowerBound; line < range.upperBound; ++line) {
        const MergeLineSource source = texts.baseLine(line);
        lines.append(mergeLineText(*source.file, source.line));
    }
    return lines.join(u'\n');
}

std::int64_t MergeResultController::rowCount() const
{
    if (!cachedRowCount_) {
        // Every row but a last one without a line feed ends with one. Asked after every key: read
        // through the view's buffer, which never gathers its text for it.
        if (view_) {
            const TextBuffer& buffer = view_->buffer();
            const std::int64_t length = buffer.length();
            cachedRowCount_ = buffer.rowCount() - (length > 0 && buffer.at(length - 1) != u'\n' ? 1 : 0);
        } else {
            cachedRowCount_ = resultRowCount(document_);
        }
    }
    return *cachedRowCount_;
}

std::int64_t MergeResultController::rowAt(std::int64_t index) const
{
    return view_ ? view_->buffer().rowAt(index) : document_.rowAt(index);
}

std::int64_t MergeResultController::segmentRowStart(std::size_t index) const
{
    // The row a segment starts on: the line feeds before it, plus the first row (past the last row
    // at the end of the text, see `TextEnd`).
    const std::int64_t location = tracker_.spans.ranges[index].location;
    const TextEnd end = view_ ? TextEnd::of(view_->buffer()) : TextEnd::of(document_);
    return end.startsPastTheLastRow(location) ? end.startedRows : rowAt(location);
}

std::vector<MergeRegionLayout> MergeResultController::regionLayoutsFromScratch() const
{
    std::vector<std::int64_t> rowStarts;
    rowStarts.reserve(tracker_.spans.ranges.size());
    for (std::size_t i = 0; i < tracker_.spans.ranges.size(); ++i)
        rowStarts.push_back(segmentRowStart(i));
    return MergeRegionLayout::layouts(segments_, rowStarts, rowCount());
}

const std::vector<MergeRegionLayout>& MergeResultController::regionLayouts() const
{
    if (cachedLayouts_ && layoutsCurrent_)
        return *cachedLayouts_;
    const auto& ranges = tracker_.spans.ranges;
    if (!rowStartsKnown_ || rowStarts_.size() != ranges.size()) {
        // The segments lie in order: one sweep over the row starts finds them all.
        std::vector<std::int64_t> locations;
        locations.reserve(ranges.size());
        for (const TextRange& range : ranges)
            locations.push_back(range.location);
        rowStarts_ = view_ ? view_->buffer().rowsAt(locations) : rowsAtOffsets(document_.charStartOffsets, locations);
        placeSegmentsAtTheEnd(rowStarts_, locations, view_ ? TextEnd::of(view_->buffer()) : TextEnd::of(document_));
        rowStartsKnown_ = true;
        // Nothing of the kept layouts is known to hold.
        cachedLayouts_.reset();
    } else {
        for (const std::size_t index : staleRowStarts_)
            if (index < ranges.size()) {
                rowStarts_[index] = segmentRowStart(index);
                rowsMovedFrom_ = std::min(rowsMovedFrom_, index);
            }
        // The segments at the very end start on a row the text's last line feed decides: read again.
        const std::int64_t length = view_ ? view_->buffer().length() : std::int64_t(document_.text.size());
        for (std::size_t i = ranges.size(); i > 0 && ranges[i - 1].location >= length - 1; --i) {
            rowStarts_[i - 1] = segmentRowStart(i - 1);
            rowsMovedFrom_ = std::min(rowsMovedFrom_, i - 1);
        }
    }
    staleRowStarts_.clear();
    const std::int64_t rows = rowCount();
    if (cachedLayouts_ && cachedLayouts_->size() == segments_.size() && rowStarts_.size() == segments_.size()) {
        // Brought up to date in place: the rows of the segments from the first that moved (and
        // the end of the one before it), the whole layout of the segments whose state changed.
        std::vector<MergeRegionLayout>& layouts = *cachedLayouts_;
        const std::size_t count = layouts.size();
        const std::size_t from = rowsMovedFrom_ > 0 ? std::min(rowsMovedFrom_ - 1, count) : 0;
        for (std::size_t i = from; i < count; ++i) {
            const std::int64_t start = rowStarts_[i];
            const std::int64_t end = i + 1 < count ? rowStarts_[i + 1] : rows;
            layouts[i].rows = { start, std::max(start, end) };
        }
        for (const std::size_t index : restyled_)
            if (index < count)
                layouts[index] = MergeRegionLayout::of(segments_[index], layouts[index].rows);
        if (cachedDecisionLayouts_ && decisionLayoutsFrom_ == layoutsMade_
            && cachedDecisionLayouts_->size() == decisionSegments_.size()) {
            // The decisions' layouts follow theirs (a segment's side lines never change).
            std::vector<DecisionLayout>& decisions = *cachedDecisionLayouts_;
            const auto first = std::ranges::lower_bound(decisionSegments_, from);
            for (auto at = first; at != decisionSegments_.end(); ++at)
                decisions[std::size_t(at - decisionSegments_.begin())].resultRows = layouts[*at].rows;
            for (const std::size_t index : restyled_) {
                if (index >= count || !layouts[index].decisionID)
                    continue;
                const std::size_t place = placeOfDecision_.at(*layouts[index].decisionID);
                decisions[place] = decisionLayoutOf(segments_[index], layouts[index]);
            }
            decisionLayoutsFrom_ = layoutsMade_ + 1;
        }
    } else {
        cachedLayouts_ = std::make_shared<std::vector<MergeRegionLayout>>(MergeRegionLayout::layouts(segments_, rowStarts_, rows));
    }
    restyled_.clear();
    rowsMovedFrom_ = segments_.size();
    layoutsCurrent_ = true;
    ++layoutsMade_;
    return *cachedLayouts_;
}

void MergeResultController::followRowStarts(const TextEdit& edit)
{
    if (!rowStartsKnown_)
        return;
    const auto& ranges = tracker_.spans.ranges;
    if (ranges.size() != rowStarts_.size()) {
        rowStartsKnown_ = false;
        return;
    }
    // Segments starting before the edit keep their rows; those starting after what it replaced
    // move by its change of rows; those starting within it or at its edges are read again (where
    // a segment at an edge goes is the spans' choice: undo puts a boundary back after what it
    // inserts).
    const std::int64_t end = edit.position + edit.removed;
    const auto first = std::ranges::lower_bound(ranges, edit.position, {}, &TextRange::location);
    rowsMovedFrom_ = std::min(rowsMovedFrom_, static_cast<std::size_t>(first - ranges.begin()));
    for (auto at = first; at != ranges.end(); ++at) {
        const auto index = static_cast<std::size_t>(at - ranges.begin());
        if (at->location > end)
            rowStarts_[index] += edit.rowDelta();
        else
            staleRowStarts_.push_back(index);
    }
}

const std::vector<MergeResultController::DecisionLayout>& MergeResultController::decisionLayouts() const
{
    // Asked by every refresh of the connections and the change map: made again only when the
    // layouts they come from were (a segment's side lines never change).
    const auto& regions = regionLayouts();
    if (cachedDecisionLayouts_ && decisionLayoutsFrom_ == layoutsMade_)
        return *cachedDecisionLayouts_;
    cachedDecisionLayouts_ = decisionLayoutsOf(segments_, regions);
    decisionLayoutsFrom_ = layoutsMade_;
    return *cachedDecisionLayouts_;
}

std::vector<RowRange> MergeResultController::unresolvedConflictRows() const
{
    std::vector<RowRange> rows;
    for (const auto& region : regionLayouts()) {
        if (region.kind.isConflict() && !region.resolved)
            rows.push_back(region.rows);
    }
    return rows;
}

std::optional<RowRange> MergeResultController::rows(std::int64_t decisionID) const
{
    const auto index = segmentIndex(decisionID);
    const auto& layouts = regionLayouts();
    if (!index || *index >= layouts.size())
        return std::nullopt;
    return layouts[*index].rows;
}

std::expected<std::string, TextEncodeError> MergeResultController::outputData() const
{
    const MergeResultSerializer::Input input { segments_, texts(), labels_, defaultEnding_,
        [this](std::size_t index) { return segmentText(index); } };
    return MergeResultSerializer::serialize(input, encoding_, hadBOM_);
}

QString MergeResultController::segmentText(std::size_t index) const
{
    // Read where the text lies: gathering the view's text in one string would move its whole tail
    // (and the next edit move it back) for every segment asked for.
    const TextRange& range = tracker_.spans.range(index);
    if (view_)
        return view_->buffer().mid(range.location, range.length);
    return document_.text.mid(range.location, range.length);
}

QString MergeResultController::renderedText(const MergeSegmentModel& segment, std::size_t index) const
{
    return joinedLines(MergeResultRenderer::resultLines(segment, texts(), offsets_[index]));
}

MergeResultController::SegmentState MergeResultController::stateOf(std::size_t index) const
{
    return { segmentText(index), segments_[index].resolution, segments_[index].edited };
}

// --- changes ---------------------------------------------------------------------------------------

void MergeResultController::replaceSegment(std::size_t index, const Resolution& resolution, const QString& actionName)
{
    if (index >= segments_.size())
        return;
    MergeSegmentModel target = segments_[index];
    target.resolution = resolution;
    change({ { index, { renderedText(target, index), resolution, false } } }, actionName);
}

void MergeResultController::resolve(std::int64_t decisionID, const Resolution& resolution)
{
    if (const auto index = segmentIndex(decisionID))
        replaceSegment(*index, resolution, tr("Resolve Conflict"));
}

void MergeResultController::resolveAllUnresolved(const Resolution& resolution)
{
    std::vector<std::pair<std::size_t, SegmentState>> after;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        if (!isUnresolvedConflict(i))
            continue;
        MergeSegmentModel target = segments_[i];
        target.resolution = resolution;
        after.push_back({ i, { renderedText(target, i), resolution, false } });
    }
    change(std::move(after), tr("Resolve Conflict"));
}

void MergeResultController::revertAll()
{
    std::vector<std::pair<std::size_t, SegmentState>> after;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const MergeSegmentModel& segment = segments_[i];
        const Resolution goal = segment.autoResolution.value_or(Resolution::unresolved());
        if (segment.resolution == goal && !segment.edited)
            continue;
        MergeSegmentModel target = segment;
        target.resolution = goal;
        target.edited = false;
        after.push_back({ i, { renderedText(target, i), goal, false } });
    }
    change(std::move(after), tr("Revert Merge"));
}

void MergeResultController::restoreAutoMerge(std::int64_t decisionID)
{
    const auto index = segmentIndex(decisionID);
    if (!index || !segments_[*index].autoResolution)
        return;
    replaceSegment(*index, *segments_[*index].autoResolution, tr("Restore Auto-merge"));
}

void MergeResultController::clearRegion(std::int64_t decisionID)
{
    const auto index = segmentIndex(decisionID);
    if (!index)
        return;
    replaceSegment(*index, segments_[*index].autoResolution.value_or(Resolution::unresolved()), tr("Clear Region"));
}

void MergeResultController::addLines(const std::vector<ComposedLine>& lines, std::int64_t decisionID, bool appending)
{
    const auto index = segmentIndex(decisionID);
    if (!index || lines.empty())
        return;
    std::vector<ComposedLine> composed;
    const Resolution& current = segments_[*index].resolution;
    if (appending && current.kind() == Resolution::Kind::composed)
        composed = std::get<Resolution::Composed>(current.value).lines;
    composed.insert(composed.end(), lines.begin(), lines.end());
    replaceSegment(*index, Resolution::composed(std::move(composed)),
        appending ? tr("Add Merged Lines") : tr("Merge Selected Lines"));
}

void MergeResultController::change(std::vector<std::pair<std::size_t, SegmentState>> after, const QString& actionName)
{
    if (after.empty())
        return;
    if (QUndoStack* stack = undoStack()) {
        std::vector<std::pair<std::size_t, SegmentState>> before;
        before.reserve(after.size());
        for (const auto& [index, state] : after)
            before.push_back({ index, stateOf(index) });
        stack->push(new SegmentChangeCommand(*this, std::move(before), std::move(after), actionName));
        return;
    }
    applySegmentStates(after);
}

void MergeResultController::applySegmentStates(const std::vector<std::pair<std::size_t, SegmentState>>& states)
{
    // The segments in text order; of two states for one segment the later one holds.
    std::vector<const std::pair<std::size_t, SegmentState>*> order;
    order.reserve(states.size());
    for (const auto& entry : states) {
        if (entry.first < segments_.size())
            order.push_back(&entry);
    }
    std::ranges::stable_sort(order, {}, [](const auto* entry) { return entry->first; });
    // Unique from the back keeps the last of equal entries, at the end of the vector.
    const auto kept = std::unique(
        order.rbegin(), order.rend(), [](const auto* a, const auto* b) { return a->first == b->first; });
    order.erase(order.begin(), kept.base());
    if (!order.empty())
        replaceSegmentTexts(order);
    for (const auto* entry : order) {
        const auto& [index, state] = *entry;
        setSegmentState(index, state.resolution, state.edited);
        tracker_.setEdited(state.edited, index);
    }
    modelChanged();
}

void MergeResultController::replaceSegmentTexts(const std::vector<const std::pair<std::size_t, SegmentState>*>& order)
{
    // All of a group's segments are rewritten as one change of separate ranges, one a segment: the
    // text between them moves once, the row table is rewritten once and the view lays out only the
    // rewritten rows. Listeners of `onTextEdit` hear that one change with a part per rewritten
    // segment, so folds between them stay where they are.
    std::vector<TextReplacement> ranges;
    ranges.reserve(order.size());
    std::vector<std::int64_t> lengths;
    lengths.reserve(order.size());
    for (const auto* entry : order) {
        const TextRange& range = tracker_.spans.range(entry->first);
        ranges.push_back({ range.location, range.end(), normalizedLineBreaks(entry->second.text) });
        lengths.push_back(ranges.back().text.size());
    }

    replacingSegments_ = true;
    const TextEdit edit = view_ ? view_->applyEdits(std::move(ranges)) : replacePaneText(document_, ranges);
    if (!view_)
        textEdited(edit);
    replacingSegments_ = false;

    if (onTextEdit)
        onTextEdit(edit);
    // Each rewritten segment takes its new length; the segments after it move with it.
    std::int64_t shift = 0;
    std::size_t next = 0;
    for (std::size_t i = order.front()->first; i < tracker_.spans.ranges.size(); ++i) {
        TextRange& range = tracker_.spans.ranges[i];
        range.location += shift;
        if (next < order.size() && order[next]->first == i) {
            const std::int64_t length = lengths[next++];
            shift += length - range.length;
            range.length = length;
        }
    }
}

// --- typing ----------------------------------------------------------------------------------------

void MergeResultController::textEdited(const TextEdit& edit)
{
    ++stateChanges_;
    followRowStarts(edit);
    if (view_ && onViewTextEdit)
        onViewTextEdit(edit);
    if (replacingSegments_) {
        // The controller's own rewrite: spans and listeners are brought along by the rewrite.
        cachedRowCount_.reset();
        layoutsCurrent_ = false;
        return;
    }
    if (onTextEdit)
        onTextEdit(edit);
    cachedRowCount_.reset();
    layoutsCurrent_ = false;
    tracker_.textDidChange(edit.position, edit.removed, edit.added);
}

void MergeResultController::handEdited(const std::vector<std::size_t>& touched)
{
    if (tracker_.suppressMarkingOwner)
        return;
    for (const std::size_t index : touched) {
        if (index >= segments_.size())
            continue;
        const MergeSegmentModel& segment = segments_[index];
        if (tracker_.edited[index] && !segment.edited)
            setSegmentState(index, segment.kind.isConflict() ? Resolution::custom("") : segment.resolution, true);
        // Typing a conflict back to exactly its placeholder makes it open again, so it is
        // counted and saved with markers rather than taken for resolved.
        if (segment.edited && segment.kind.isConflict() && showsPlaceholder(index)) {
            setSegmentState(index, Resolution::unresolved(), false);
            tracker_.setEdited(false, index);
        }
    }
    modelChanged();
}

bool MergeResultController::showsPlaceholder(std::size_t index) const
{
    // Asked after every key typed into a conflict: the text is made and compared only when its
    // length is the placeholder's, and compared where it lies (the view's text is never gathered).
    MergeSegmentModel open = segments_[index];
    open.resolution = Resolution::unresolved();
    open.edited = false;
    const TextRange& range = tracker_.spans.range(index);
    std::optional<std::int64_t>& length = placeholderLengths_[index];
    if (length && *length != range.length)
        return false;
    const QString placeholder = renderedText(open, index);
    length = placeholder.size();
    if (placeholder.size() != range.length)
        return false;
    if (view_)
        return view_->buffer().holdsAt(range.location, placeholder);
    return QStringView(document_.text).mid(range.location, range.length) == placeholder;
}

void MergeResultController::invalidate()
{
    cachedLayouts_.reset();
    layoutsCurrent_ = false;
}

void MergeResultController::restyle(std::size_t index) const
{
    restyled_.push_back(index);
    layoutsCurrent_ = false;
}

void MergeResultController::setSegmentState(std::size_t index, Resolution resolution, bool edited)
{
    MergeSegmentModel& segment = segments_[index];
    unresolvedCount_ -= segment.isResolved() ? 0 : 1;
    segment.resolution = std::move(resolution);
    segment.edited = edited;
    unresolvedCount_ += segment.isResolved() ? 0 : 1;
    ++stateChanges_;
    keepState(index);
    restyle(index);
}

void MergeResultController::modelChanged()
{
    ++stateChanges_;
    if (onModelChange)
        onModelChange();
    if (onCountsChanged)
        onCountsChanged();
}

// --- the view --------------------------------------------------------------------------------------

QUndoStack* MergeResultController::undoStack() const
{
    return view_ ? view_->undoStack() : nullptr;
}

void MergeResultController::attachView(DiffTextView* view, std::function<void(std::shared_ptr<PaneDocument>)> show)
{
    if (view_ == view)
        return;
    detachView();
    if (!view)
        return;
    // No one else holds the text: the view's first edit opens its gap in it rather than in a copy.
    auto document = std::make_shared<PaneDocument>(std::move(document_));
    document_ = PaneDocument {};
    const PaneDocument* handed = document.get();
    if (show)
        show(std::move(document));
    else
        view->takeDocument(std::move(document));
    view_ = view;
    QPointer<MergeResultController> self(this);
    view->onTextEdited = [self](const TextEdit& edit, DiffTextView::EditOrigin) {
        if (self)
            self->textEdited(edit);
    };
    view->captureEditState = [self]() -> std::shared_ptr<const void> { return self ? self->captureState() : nullptr; };
    view->restoreEditState = [self](const std::shared_ptr<const void>& state) {
        if (self)
            self->restoreState(state);
    };
    // A view showing the very text handed to it, untouched, starts its rows where the text did:
    // what was read of the rows holds.
    if (view->document().get() == handed)
        return;
    invalidate();
    rowStartsKnown_ = false;
    cachedRowCount_.reset();
}

void MergeResultController::detachView()
{
    if (!view_)
        return;
    document_ = *view_->document();
    view_->onTextEdited = nullptr;
    view_->captureEditState = nullptr;
    view_->restoreEditState = nullptr;
    view_ = nullptr;
}

void MergeResultController::keepState(std::size_t index) const
{
    // The chunk holding the segment, copied first when a snapshot holds it too.
    if (stateChunks_.empty())
        return;
    std::shared_ptr<StateChunk>& chunk = stateChunks_[index / stateChunkSize];
    if (chunk.use_count() > 1)
        chunk = std::make_shared<StateChunk>(*chunk);
    chunk->resolutions[index % stateChunkSize] = segments_[index].resolution;
    chunk->edited[index % stateChunkSize] = segments_[index].edited;
}

std::shared_ptr<const void> MergeResultController::captureState() const
{
    // Nothing changed since the last one (a typed step's state after it is the next one's before).
    if (lastSnapshot_ && lastSnapshotAt_ == stateChanges_)
        return lastSnapshot_;
    if (stateChunks_.empty()) {
        for (std::size_t first = 0; first < segments_.size(); first += stateChunkSize) {
            auto chunk = std::make_shared<StateChunk>();
            const std::size_t end = std::min(segments_.size(), first + stateChunkSize);
            chunk->resolutions.reserve(end - first);
            chunk->edited.reserve(end - first);
            for (std::size_t i = first; i < end; ++i) {
                chunk->resolutions.push_back(segments_[i].resolution);
                chunk->edited.push_back(segments_[i].edited);
            }
            stateChunks_.push_back(std::move(chunk));
        }
    }
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->spans = tracker_.spans;
    snapshot->trackerEdited = tracker_.edited;
    snapshot->states = stateChunks_;
    lastSnapshot_ = snapshot;
    lastSnapshotAt_ = stateChanges_;
    return snapshot;
}

void MergeResultController::restoreState(const std::shared_ptr<const void>& state)
{
    const auto* snapshot = static_cast<const Snapshot*>(state.get());
    if (!snapshot || snapshot->states.size() != (segments_.size() + stateChunkSize - 1) / stateChunkSize)
        return;
    ++stateChanges_;
    // Segments the restored spans place elsewhere than the edits took them start on rows read again.
    if (snapshot->spans.ranges.size() != tracker_.spans.ranges.size())
        rowStartsKnown_ = false;
    else
        for (std::size_t i = 0; i < snapshot->spans.ranges.size(); ++i)
            if (snapshot->spans.ranges[i].location != tracker_.spans.ranges[i].location)
                staleRowStarts_.push_back(i);
    // Segments starting on other rows lay out again, whether or not any segment's state changes.
    if (!rowStartsKnown_ || !staleRowStarts_.empty())
        layoutsCurrent_ = false;
    tracker_.spans = snapshot->spans;
    tracker_.edited = snapshot->trackerEdited;
    for (std::size_t chunk = 0; chunk < snapshot->states.size(); ++chunk) {
        // A chunk the controller still shares with the snapshot holds the states there are.
        if (chunk < stateChunks_.size() && stateChunks_[chunk] == snapshot->states[chunk])
            continue;
        const StateChunk& states = *snapshot->states[chunk];
        for (std::size_t at = 0; at < states.resolutions.size(); ++at) {
            const std::size_t i = chunk * stateChunkSize + at;
            if (segments_[i].edited != states.edited[at] || segments_[i].resolution != states.resolutions[at])
                setSegmentState(i, states.resolutions[at], states.edited[at]);
        }
        if (chunk < stateChunks_.size())
            stateChunks_[chunk] = snapshot->states[chunk];
    }
    modelChanged();
}

} // namespace tavlon
