/*
 * Flattens the document's three segment variants into one model type, copying ranges and
 * resolutions, so the editor can change its models without touching the document.
 */
#include "Merge/MergeSegmentModel.h"

namespace tavlon {

std::vector<MergeSegmentModel> MergeSegmentModel::models(const MergeDocument& document)
{
    std::vector<MergeSegmentModel> models;
    models.reserve(document.segments.size());
    for (const MergeSegment& segment : document.segments) {
        MergeSegmentModel model;
        if (const auto* unchanged = segment.asUnchanged()) {
            model.baseRange = unchanged->baseRange;
            // The kind keeps its default, unchanged. The matching side lines are found later
            // through `MergeSideOffsets`.
            model.localRange = model.remoteRange = LineRange {};
        } else if (const auto* region = segment.asAutoMerged()) {
            model.kind = MergeRegionKind::autoMerged(region->side, region->id);
            model.baseRange = region->baseRange;
            model.localRange = region->localRange;
            model.remoteRange = region->remoteRange;
            model.resolution = region->resolution;
            // Kept beside `resolution`, so the automatic choice stays known after the current one
            // changes.
            model.autoResolution = region->autoResolution;
            model.isAddition = region->baseRange.isEmpty();
            model.bothSides = region->bothSidesChangedIdentically;
        } else if (const auto* conflict = segment.asConflict()) {
            model.kind = MergeRegionKind::conflict(conflict->id);
            model.baseRange = conflict->baseRange;
            model.localRange = conflict->localRange;
            model.remoteRange = conflict->remoteRange;
            model.resolution = conflict->resolution;
            // `autoResolution` stays empty and `bothSides` false for conflicts.
            model.isAddition = conflict->baseRange.isEmpty();
        }
        // Runs for each segment whatever its variant, so model and document indices agree.
        models.push_back(std::move(model));
    }
    return models;
}

} // namespace tavlon
