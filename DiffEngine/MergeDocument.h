#pragma once

// A three-way merge of a base text with two edited texts, local and remote: the regions that
// merged by themselves, the conflicts, how each is resolved, and the merged text with conflict
// markers. Plain values throughout: copying a document copies its segments and texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiffError.h"
#include "DiffTypes.h"
#include "LineEnding.h"
#include "TextFile.h"

namespace tavlon {

// A half-open range [lowerBound, upperBound) of zero-based line indices. An empty range marks the
// position in front of line `lowerBound` (where the other texts' lines stand).
struct LineRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    std::int64_t count() const { return upperBound - lowerBound; }
    bool isEmpty() const { return upperBound == lowerBound; }
    bool operator==(const LineRange&) const = default;
};

// The side whose lines an automatically merged region takes.
enum class MergeSide { local, remote };

// One line picked for a composed resolution: line `line` of the text named by `source`.
struct ComposedLine {
    enum class Source { local, remote, base };

    Source source = Source::local;
    std::int64_t line = 0;

    bool operator==(const ComposedLine&) const = default;
};

// How one region is written into the merged text.
struct Resolution {
    // The local and the remote lines, local first when `localFirst`.
    struct TakeBoth {
        bool localFirst = true;
        bool operator==(const TakeBoth&) const = default;
    };
    // Text written exactly as it is (UTF-8), with no line break added. Two texts are equal when
    // they are canonically equivalent, as strings are compared throughout the application.
    struct Custom {
        std::string text;
        bool operator==(const Custom& other) const;
    };
    // The picked lines, in list order.
    struct Composed {
        std::vector<ComposedLine> lines;
        bool operator==(const Composed&) const = default;
    };
    // A conflict block with markers (an automatically merged region writes its local lines).
    struct Unresolved {
        bool operator==(const Unresolved&) const = default;
    };
    struct TakeLocal {
        bool operator==(const TakeLocal&) const = default;
    };
    struct TakeRemote {
        bool operator==(const TakeRemote&) const = default;
    };
    struct TakeBase {
        bool operator==(const TakeBase&) const = default;
    };

    enum class Kind { takeBoth, custom, composed, unresolved, takeLocal, takeRemote, takeBase };

    std::variant<TakeBoth, Custom, Composed, Unresolved, TakeLocal, TakeRemote, TakeBase> value = Unresolved {};

    static Resolution takeBoth(bool localFirst) { return { TakeBoth { localFirst } }; }
    static Resolution custom(std::string text) { return { Custom { std::move(text) } }; }
    static Resolution composed(std::vector<ComposedLine> lines) { return { Composed { std::move(lines) } }; }
    static Resolution unresolved() { return { Unresolved {} }; }
    static Resolution takeLocal() { return { TakeLocal {} }; }
    static Resolution takeRemote() { return { TakeRemote {} }; }
    static Resolution takeBase() { return { TakeBase {} }; }

    Kind kind() const { return static_cast<Kind>(value.index()); }

    bool operator==(const Resolution&) const = default;
};

// A region that both sides changed differently. Starts `unresolved`.
struct ConflictRegion {
    std::int64_t id = 0;
    LineRange baseRange;
    LineRange localRange;
    LineRange remoteRange;
    Resolution resolution = Resolution::unresolved();

    bool operator==(const ConflictRegion&) const = default;
};

// A region that only one side changed, or that both changed to the same lines.
struct AutoMergedRegion {
    std::int64_t id = 0;
    LineRange baseRange;
    LineRange localRange;
    LineRange remoteRange;
    MergeSide side = MergeSide::local;
    bool bothSidesChangedIdentically = false;
    // How the region is written now.
    Resolution resolution;
    // What the automatic merge chose; no edit changes it.
    Resolution autoResolution;

    // A missing `autoResolution` becomes `takeLocal` or `takeRemote` after `side`; a missing
    // `resolution` becomes the automatic one.
    AutoMergedRegion(std::int64_t id, LineRange baseRange, LineRange localRange, LineRange remoteRange, MergeSide side,
        bool bothSidesChangedIdentically, std::optional<Resolution> resolution = std::nullopt,
        std::optional<Resolution> autoResolution = std::nullopt);

    bool operator==(const AutoMergedRegion&) const = default;
};

// One piece of a merge, in base order: base lines neither side changed, or a decision region.
struct MergeSegment {
    struct Unchanged {
        LineRange baseRange;
    };

    enum class Kind { unchanged, autoMerged, conflict };

    std::variant<Unchanged, AutoMergedRegion, ConflictRegion> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const Unchanged* asUnchanged() const { return std::get_if<Unchanged>(&value); }
    const AutoMergedRegion* asAutoMerged() const { return std::get_if<AutoMergedRegion>(&value); }
    const ConflictRegion* asConflict() const { return std::get_if<ConflictRegion>(&value); }
    AutoMergedRegion* asAutoMerged() { return std::get_if<AutoMergedRegion>(&value); }
    ConflictRegion* asConflict() { return std::get_if<ConflictRegion>(&value); }
};

// One changed region (automatically merged or conflicting) as callers step through it.
struct MergeDecision {
    enum class Kind { addition, change };

    std::int64_t id = 0;
    LineRange baseRange;
    LineRange localRange;
    LineRange remoteRange;
    Resolution resolution;
    // Present for an automatically merged region, absent for a conflict.
    std::optional<Resolution> autoResolution;
    bool bothSidesChangedIdentically = false;

    // `addition` when the region replaces no base line.
    Kind kind() const { return baseRange.isEmpty() ? Kind::addition : Kind::change; }
    bool isAutoMerged() const { return autoResolution.has_value(); }
    bool isConflict() const { return !autoResolution.has_value(); }

    bool operator==(const MergeDecision&) const = default;
};

// The labels written after the conflict markers. `base` is carried for callers; the merged text
// has no base section, so it is never written.
struct MergeMarkerLabels {
    std::string local;
    std::string base;
    std::string remote;

    bool operator==(const MergeMarkerLabels&) const = default;
};

struct MergeDocument {
    // The merge, in base order; the base ranges tile the base lines.
    std::vector<MergeSegment> segments;
    TextFile base;
    TextFile local;
    TextFile remote;
    MergeMarkerLabels labels;
    // Written after every marker line, and after a last line without a line break when more
    // output follows it. Never `none`.
    LineEnding defaultEnding = LineEnding::lf;

    // --- Merging (Merge.cpp) ---

    // Merges two texts derived from `base`: two line diffs against the base, overlapping changes
    // grouped, each group merged when only one side changed it or both changed it alike, a
    // conflict otherwise. Fails only where a line diff refuses texts beyond its limits
    // (`Diff::limitError`); `options.maxInputBytes` is not applied here.
    static std::expected<MergeDocument, DiffError> merge(TextFile base, TextFile local, TextFile remote, DiffEngine::Algorithm algorithm,
        const DiffOptions& options, MergeMarkerLabels labels);

    // The same on raw file bytes, decoded in the order base, local, remote with
    // `options.maxInputBytes` as the limit of each. Fails with the first decoding error; the
    // buffers after a failing one are not looked at.
    static std::expected<MergeDocument, DiffError> mergeData(std::string_view base, std::string_view local,
        std::string_view remote, DiffEngine::Algorithm algorithm, const DiffOptions& options, MergeMarkerLabels labels);

    // --- Queries, computed from the segments on every call ---

    std::vector<ConflictRegion> conflicts() const;
    std::vector<AutoMergedRegion> autoMergedRegions() const;
    std::vector<MergeDecision> decisions() const;
    std::int64_t decisionCount() const;
    // Decisions that replace no base line.
    std::int64_t additionCount() const;
    // Decisions that replace base lines.
    std::int64_t changeCount() const;
    // Conflicts still `unresolved`.
    std::int64_t unresolvedCount() const;
    // No conflict segment at all, however the conflicts are resolved.
    bool isConflictFree() const;

    // --- Edits of one region, found by its decision id; an unknown id changes nothing ---

    // Sets the region's resolution; a conflict stays a conflict.
    void resolve(std::int64_t id, Resolution resolution);
    // Brings back the automatic choice of an automatically merged region; conflicts are left alone.
    void restoreAutoMerge(std::int64_t id);
    // Appends to a composed resolution, or starts one with `lines` alone.
    void appendComposedLines(const std::vector<ComposedLine>& lines, std::int64_t id);

    // --- Rendering (MergeRender.cpp) ---

    // The merged text as UTF-8 without a byte-order mark: unchanged base lines, each region as its
    // resolution says, and every unresolved conflict as
    //   "<<<<<<< " local label / local lines / "=======" / remote lines / ">>>>>>> " remote label.
    // Lines keep their own endings; marker lines end with `defaultEnding`.
    std::string render() const;

private:
    Resolution* resolutionOf(std::int64_t id);
};

} // namespace tavlon
