#pragma once

#include "Comparison/ComparisonLoad.h"
#include "Comparison/LanguageDetection.h"
#include "Merge/MergeBaseExcerpt.h"
#include "Merge/MergeFolds.h"
#include "Merge/MergeResultPrepared.h"
#include "Merge/MergeResultRenderer.h"
#include "Merge/MergeSegmentModel.h"
#include "Merge/MergeSideAligner.h"
#include "Merge/MergeSideModel.h"
#include "RowModel/PaneDocument.h"
#include "Settings/SettingChoices.h"

#include <QtCore/QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>

namespace tavlon {

// Everything a loaded merge shows.
struct MergePayload {
    // The base as read; empty once the load kept only what the merge reads of it in `baseExcerpt`.
    TextFile base;
    std::optional<MergeBaseExcerpt> baseExcerpt;
    TextFile local;
    TextFile remote;
    // Moved to the result controller when the merge is shown: read them there after that.
    std::vector<MergeSegmentModel> segments;
    // Side panes in the block arrangement and in the fluid one.
    MergeSideModel sideModel;
    MergeSideModel fluidSideModel;
    // A side's unfolded document in one arrangement, built from that arrangement's rows and the
    // side's text (`local` or `remote`, or where they moved to once loaded: the result's
    // controller) the first time one is asked for. Each holds a side's whole text again as UTF-16:
    // folded panes are decoded straight from the side's text and never need it, only a pane shown
    // without folds and the search of the sides do. Safe to ask from any thread; the document stays
    // as long as the payload.
    // A side's unfolded document lists every fold run of `wholeDocumentRuns` as an open fold: a pane
    // showing every fold open shows the document itself, its rows held once and never copied.
    const PaneDocument& sideDocument(bool fluid, bool remote, const TextFile& side) const;
    bool hasSideDocument(bool fluid, bool remote) const { return lazy(fluid, remote).built.load(); }
    // Makes both sides' unfolded documents in one arrangement (a side whose text is null is left
    // out), the remote one meanwhile on a thread of its own; returns once they are made.
    void makeSideDocuments(bool fluid, const TextFile* local, const TextFile* remote) const;
    const PaneDocument& fluidDocument(bool remote, const TextFile& side) const { return sideDocument(true, remote, side); }
    bool hasFluidDocument(bool remote) const { return hasSideDocument(true, remote); }
    // The rows of the block arrangement's side panes, unfolded.
    std::int64_t blocksRowCount() const
    {
        return static_cast<std::int64_t>(std::max(sideModel.leftRows.size(), sideModel.rightRows.size()));
    }
    // The folds of the unchanged stretches, made for the input's `folding.context`, and whether they
    // start closed: the input's decision, or the default this load settled from the setting.
    MergeFolds folds;
    // The fold runs of the block arrangement, the fluid local and the fluid remote side as the load
    // made them (`folds` moves to the model, which may fold anew): those the unfolded documents list.
    std::vector<CollapseRun> wholeDocumentRuns[3];
    bool collapseUnchanged = false;
    // Side line to the base line it replaced, for the side panes' inline highlights.
    MergeLineMap localToBase;
    MergeLineMap remoteToBase;
    LineEnding defaultEnding = LineEnding::lf;
    std::optional<SyntaxLanguage> language;
    bool syntaxSuppressedForSize = false;
    std::int64_t conflictCount = 0;
    std::int64_t decisionCount = 0;
    std::int64_t additionCount = 0;
    std::int64_t changeCount = 0;
    // The result pane's text, rendered ahead so the main thread does not, and what the result
    // controller makes of it before showing it.
    MergeResultBuild rendered;
    std::optional<MergeResultPrepared> prepared;

private:
    struct LazyDocument {
        std::once_flag once;
        std::atomic<bool> built = false;
        PaneDocument document;
    };
    LazyDocument& lazy(bool fluid, bool remote) const { return documents_[(fluid ? 2 : 0) + (remote ? 1 : 0)]; }
    // Blocks local, blocks remote, fluid local, fluid remote.
    mutable LazyDocument documents_[4];
};

// How a merge load ended: `ready` with a payload, or binary, too large or failed without one.
struct MergeLoadOutcome {
    ComparisonState kind = ComparisonState::ready();
    std::shared_ptr<MergePayload> payload;
};

struct MergeLoadInput {
    QString base;
    QString local;
    QString remote;
    DiffEngine::Algorithm algorithm = DiffEngine::Algorithm::histogram;
    DiffOptions options;
    MergeMarkerLabels labels { "LOCAL", "BASE", "REMOTE" };
    LanguageDetection languages;
    // How the unchanged stretches fold when the load starts. Where the side panes will show no
    // closed fold (folds start open, or nothing folds), their whole block documents are built by
    // the load, off the main thread, rather than when first shown.
    struct Folding {
        // The rows kept next to each change.
        std::int64_t context = 3;
        // Whether folds start closed; none while the model has not decided it (its first load):
        // the load then settles it from `collapseDefault`, and the model takes its answer.
        std::optional<bool> collapse;
        CollapseDefault collapseDefault = CollapseDefault::automatic;
    };
    Folding folding;
    // The side panes show the fluid arrangement (else the block one, which the unified view keeps).
    bool fluidSides = false;
};

namespace MergeLoad {

// Reads, decodes and merges the three inputs and builds everything the merge window shows; for a
// background thread, on values only. Inputs are opened in the order base, local, remote; an open
// or read failure ends the load (before any decoding), an input over the decoding limit is refused
// without being read and reported at its place in the decoding order, the first decoding error
// ends the load. The two diffs of base against each side are computed once and serve the merge,
// the side alignment, the fluid maps and the line maps.
MergeLoadOutcome build(const MergeLoadInput& input);

// The line ending of the first base line that has one; LF when none has.
LineEnding defaultEnding(const TextFile& base);

// Whether a merge's folds start closed by default: `always` folds when something can fold,
// `automatic` when the longer side has at least 800 rows and folding hides a quarter of them.
bool settledCollapse(CollapseDefault rule, bool hasCandidates, std::int64_t rows, std::int64_t hidden);

} // namespace MergeLoad

} // namespace tavlon
