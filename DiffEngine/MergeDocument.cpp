/*
 * Answers questions about a finished merge and edits how its regions are resolved. Each query
 * walks `segments` from the start and keeps no tally, so an edit shows up in the next call. Edits
 * address a region by its id and change its `resolution` alone; ranges and segment kinds stay as
 * the merge set them. Comparing custom resolutions goes through ICU, so that differently encoded
 * but equivalent text counts as equal.
 */
#include "MergeDocument.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace tavlon {

namespace {

// The cast matters where `char` is signed: bytes from 0x80 up would be negative there and pass as
// ASCII.
bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// String equality as the rest of the application has it: canonically equivalent text is equal.
bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // NFC leaves ASCII as it is, so two differing ASCII texts cannot be equivalent. Both sides
    // must be ASCII for this shortcut: the Kelvin sign U+212A, for one, normalizes to a plain "K".
    if (isASCII(a) && isASCII(b))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return false;
    // "e" followed by U+0301 and the single U+00E9 both become U+00E9 here. ICU calls do nothing
    // once `status` holds a failure, so one check after both is enough; a failure counts as
    // unequal.
    const icu::UnicodeString left = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size()))), status);
    const icu::UnicodeString right = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size()))), status);
    return U_SUCCESS(status) && left == right;
}

} // namespace

// The defaulted comparison of `Resolution` reaches this through its variant, and so do those of
// the regions and decisions that hold one.
bool Resolution::Custom::operator==(const Custom& other) const
{
    return canonicallyEqual(text, other.text);
}

AutoMergedRegion::AutoMergedRegion(std::int64_t id, LineRange baseRange, LineRange localRange, LineRange remoteRange,
    MergeSide side, bool bothSidesChangedIdentically, std::optional<Resolution> resolution,
    std::optional<Resolution> autoResolution)
    : id(id)
    , baseRange(baseRange)
    , localRange(localRange)
    , remoteRange(remoteRange)
    , side(side)
    , bothSidesChangedIdentically(bothSidesChangedIdentically)
{
    // The parameters hide the members of the same name, hence `this->`. The automatic choice must
    // be set first, as the current resolution falls back on it: with side `remote` and neither
    // given, both become `takeRemote`.
    this->autoResolution = autoResolution
        ? std::move(*autoResolution)
        : (side == MergeSide::local ? Resolution::takeLocal() : Resolution::takeRemote());
    this->resolution = resolution ? std::move(*resolution) : this->autoResolution;
}

std::vector<ConflictRegion> MergeDocument::conflicts() const
{
    std::vector<ConflictRegion> result;
    for (const MergeSegment& segment : segments)
        if (const ConflictRegion* conflict = segment.asConflict())
            result.push_back(*conflict);
    return result;
}

std::vector<AutoMergedRegion> MergeDocument::autoMergedRegions() const
{
    std::vector<AutoMergedRegion> result;
    for (const MergeSegment& segment : segments)
        if (const AutoMergedRegion* region = segment.asAutoMerged())
            result.push_back(*region);
    return result;
}

std::vector<MergeDecision> MergeDocument::decisions() const
{
    std::vector<MergeDecision> result;
    for (const MergeSegment& segment : segments) {
        // The empty automatic resolution is what makes `MergeDecision::isConflict` true.
        if (const ConflictRegion* conflict = segment.asConflict())
            result.push_back({ conflict->id, conflict->baseRange, conflict->localRange, conflict->remoteRange,
                conflict->resolution, std::nullopt, false });
        else if (const AutoMergedRegion* region = segment.asAutoMerged())
            result.push_back({ region->id, region->baseRange, region->localRange, region->remoteRange,
                region->resolution, region->autoResolution, region->bothSidesChangedIdentically });
    }
    return result;
}

std::int64_t MergeDocument::decisionCount() const
{
    // `kind()` is the variant's index, so the enumerators must keep the order of the variant's
    // alternatives.
    return std::count_if(segments.begin(), segments.end(),
        [](const MergeSegment& s) { return s.kind() != MergeSegment::Kind::unchanged; });
}

namespace {

// Null for an unchanged segment, so that `additionCount` and `changeCount` skip it and together
// add up to `decisionCount`. An empty range such as [5, 5) counts as an addition, [5, 7) as a
// change.
const LineRange* decisionBaseRange(const MergeSegment& segment)
{
    if (const ConflictRegion* conflict = segment.asConflict())
        return &conflict->baseRange;
    if (const AutoMergedRegion* region = segment.asAutoMerged())
        return &region->baseRange;
    return nullptr;
}

} // namespace

std::int64_t MergeDocument::additionCount() const
{
    return std::count_if(segments.begin(), segments.end(), [](const MergeSegment& s) {
        const LineRange* range = decisionBaseRange(s);
        return range && range->isEmpty();
    });
}

std::int64_t MergeDocument::changeCount() const
{
    return std::count_if(segments.begin(), segments.end(), [](const MergeSegment& s) {
        const LineRange* range = decisionBaseRange(s);
        return range && !range->isEmpty();
    });
}

std::int64_t MergeDocument::unresolvedCount() const
{
    // An automatically merged region set to `unresolved` is not counted.
    return std::count_if(segments.begin(), segments.end(), [](const MergeSegment& s) {
        const ConflictRegion* conflict = s.asConflict();
        return conflict && conflict->resolution.kind() == Resolution::Kind::unresolved;
    });
}

bool MergeDocument::isConflictFree() const
{
    return std::none_of(segments.begin(), segments.end(),
        [](const MergeSegment& s) { return s.kind() == MergeSegment::Kind::conflict; });
}

// The pointer leads into `segments` and holds only until that vector is changed.
Resolution* MergeDocument::resolutionOf(std::int64_t id)
{
    for (MergeSegment& segment : segments) {
        if (ConflictRegion* conflict = segment.asConflict(); conflict && conflict->id == id)
            return &conflict->resolution;
        if (AutoMergedRegion* region = segment.asAutoMerged(); region && region->id == id)
            return &region->resolution;
    }
    return nullptr;
}

void MergeDocument::resolve(std::int64_t id, Resolution resolution)
{
    if (Resolution* target = resolutionOf(id))
        *target = std::move(resolution);
}

void MergeDocument::restoreAutoMerge(std::int64_t id)
{
    for (MergeSegment& segment : segments) {
        if (const ConflictRegion* conflict = segment.asConflict(); conflict && conflict->id == id)
            return; // the first region with this id is a conflict: it has no automatic choice
        if (AutoMergedRegion* region = segment.asAutoMerged(); region && region->id == id) {
            // Copied, not moved, so that the region can be restored again after later edits.
            region->resolution = region->autoResolution;
            return;
        }
    }
}

void MergeDocument::appendComposedLines(const std::vector<ComposedLine>& lines, std::int64_t id)
{
    Resolution* target = resolutionOf(id);
    if (!target)
        return;
    // Picks add up only on a composed resolution: two lines plus one give three. Any other kind is
    // replaced, so after `takeLocal` the local lines are not carried over.
    if (auto* composed = std::get_if<Resolution::Composed>(&target->value))
        composed->lines.insert(composed->lines.end(), lines.begin(), lines.end());
    else
        *target = Resolution::composed(lines);
}

} // namespace tavlon
