#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <variant>

#include "Settings/DiffViewMode.h"
#include "Settings/SettingChoices.h"
#include "Comparison/LanguageDetection.h"
#include "DiffOptions.h"
#include "DiffTypes.h"
#include "RowModel/LongPairDiffs.h"
#include "RowModel/AlignmentMap.h"
#include "RowModel/CollapsePlans.h"
#include "RowModel/FluidMap.h"
#include "RowModel/PaneDocument.h"
#include "RowModel/UnifiedDocument.h"
#include "RowModel/UnifiedMap.h"
#include "Syntax/SyntaxLanguage.h"
#include "TextFile.h"

namespace tavlon {

struct RecycledTexts;

// The largest side a comparison decodes, in bytes (512 MiB).
inline constexpr std::int64_t comparisonDecodingLimit = 536870912;
// A load shows progress when both files together have more bytes on disk than this (2 MiB).
inline constexpr std::int64_t comparisonProgressThreshold = 2097152;
// A comparison whose larger side has more bytes than this gets no syntax language (2 MiB).
inline constexpr std::int64_t comparisonSyntaxLimit = 2097152;

// How the last load of a two-file comparison ended.
struct ComparisonState {
    // Initial value; set while the first load runs.
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    // The documents of the last load are in place.
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    // A side is not text: the byte counts of both sides, and whether both are the same bytes.
    struct Binary {
        std::int64_t leftBytes = 0;
        std::int64_t rightBytes = 0;
        bool identical = false;
        bool operator==(const Binary&) const = default;
    };
    // A side has more bytes than the decoding limit: that side's byte count and the limit.
    struct TooLarge {
        std::int64_t bytes = 0;
        std::int64_t limit = 0;
        bool operator==(const TooLarge&) const = default;
    };
    // A side could not be read or decoded.
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };

    enum class Kind { loading, ready, binary, tooLarge, failed };

    std::variant<Loading, Ready, Binary, TooLarge, Failed> value;

    static ComparisonState loading() { return { Loading {} }; }
    static ComparisonState ready() { return { Ready {} }; }
    static ComparisonState binary(std::int64_t leftBytes, std::int64_t rightBytes, bool identical = false)
    {
        return { Binary { leftBytes, rightBytes, identical } };
    }
    static ComparisonState tooLarge(std::int64_t bytes, std::int64_t limit) { return { TooLarge { bytes, limit } }; }
    static ComparisonState failed(const QString& message) { return { Failed { message } }; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }

    bool operator==(const ComparisonState&) const = default;
};

// What a load needs, copied off the model on the main thread.
struct ComparisonLoadInput {
    // Edited text of a pane that its file's encoding cannot hold, compared as it is: its lines
    // and the file they were meant for, whose encoding, byte-order mark and line endings the
    // compared text keeps (so that a later save is still measured against that encoding).
    struct PendingText {
        QStringList lines;
        std::shared_ptr<const TextFile> file;
    };

    // The files as the panes show them (left pane, right pane).
    QString leftPath;
    QString rightPath;
    // Edited text of a pane, compared in place of its file.
    std::optional<QByteArray> leftPending;
    std::optional<QByteArray> rightPending;
    // The form the edited bytes were written in (their file's), so that they are read in it.
    std::optional<TextFile::Form> leftPendingForm;
    std::optional<TextFile::Form> rightPendingForm;
    std::optional<PendingText> leftPendingText;
    std::optional<PendingText> rightPendingText;
    DiffOptions::Whitespace whitespace = DiffOptions::Whitespace::exact;
    DiffEngine::Algorithm algorithm = DiffEngine::Algorithm::histogram;
    std::optional<SyntaxLanguage> languageOverride;
    LanguageDetection languages;
    // The layout the comparison is shown in. When set, only the documents of the blocks layout
    // (which the comparison's language and captions are read from, whatever the layout) and of
    // this one are built; the others are left for when they are first shown, so that a long
    // comparison does not hold five copies of its text. All five when unset.
    std::optional<DiffViewMode> layout;
    // With `layout`: build no documents at all, only the layout's map. The model of a long
    // comparison whose unchanged runs fold asks for this: it decodes the folded documents it shows
    // straight from the files once its plans are known, and the whole text only when something
    // reads it, so the load never holds the whole text in UTF-16.
    bool foldedOnly = false;

    // How the model folds the comparison's unchanged runs when the load starts.
    struct Folding {
        // The rows kept next to each change.
        std::int64_t context = 0;
        // Whether folds start closed; none while the model has not decided it (its first load),
        // which then decides it from `collapseDefault` as the model would.
        std::optional<bool> collapse;
        CollapseDefault collapseDefault = CollapseDefault::automatic;
        // The folds the user flipped from the default.
        std::set<std::int64_t> overriddenFolds;
    };
    // With `foldedOnly`: the load also makes the collapse plans and, where every pane of the
    // layout folds, its shown documents, so that applying the load on the main thread only takes
    // them; where the blocks layout's panes do not both fold, its whole documents.
    std::optional<Folding> folding;
};

// The collapse plans and shown documents a load made for the folds its input asked for.
struct FoldedLayout {
    // What they were made for: the layout and the context.
    DiffViewMode layout = DiffViewMode::blocks;
    std::int64_t context = 0;
    CollapsePlans plans;
    // The plans without the runs shown open, as the load's fold state (its default decided) left them.
    CollapsePlans active;
    // The layout's shown documents, decoded folded from the files; none unless every pane folds.
    std::shared_ptr<const PaneDocument> left;
    std::shared_ptr<const PaneDocument> right;
    std::shared_ptr<const UnifiedDocument> unified;
};

// What a load hands back to the main thread. Everything but the kind, the flag and the maps and
// documents of layouts not asked for is present exactly when the kind is `ready`. Shared and immutable, so that
// handing it over copies nothing.
struct ComparisonLoadOutcome {
    // Ready, Binary, TooLarge or Failed.
    ComparisonState kind = ComparisonState::ready();
    std::shared_ptr<const FileDiff> diff; // as computed, before re-pairing
    std::shared_ptr<const AlignmentMap> alignment;
    // The language every document was built in; none when unknown or dropped for size.
    std::optional<SyntaxLanguage> language;
    // The input's `foldedOnly` (with a layout): no documents were built, but the blocks layout's
    // whole ones where its panes do not both fold (then `left` and `right`).
    bool foldedOnly = false;
    std::shared_ptr<const PaneDocument> left;
    std::shared_ptr<const PaneDocument> right;
    // The fluid and unified layouts' folds and row counts, always; their maps only where this load
    // built that layout's documents (the others are built from `diff` and the alignment's hunks
    // when first shown).
    FluidMap::Outline fluidOutline;
    UnifiedMap::Outline unifiedOutline;
    std::shared_ptr<const FluidMap> fluidMap;
    std::shared_ptr<const PaneDocument> fluidLeft;
    std::shared_ptr<const PaneDocument> fluidRight;
    std::shared_ptr<const UnifiedMap> unifiedMap;
    std::shared_ptr<const UnifiedDocument> unifiedDocument;
    std::shared_ptr<const TextFile> beforeFile;
    std::shared_ptr<const TextFile> afterFile;
    // The inline diffs of the long pairs, compared here rather than by the panes while drawing.
    std::shared_ptr<const LongPairDiffs> longPairs;
    // A language was found but dropped because a side is larger than the syntax limit.
    bool syntaxSuppressedForSize = false;
    // With the input's `folding`: the plans and the shown folded documents.
    std::optional<FoldedLayout> folded;
};

// The unfolded documents of one layout: `left` and `right` for the blocks and fluid layouts,
// `unified` for the unified one.
struct LayoutDocuments {
    std::shared_ptr<const PaneDocument> left;
    std::shared_ptr<const PaneDocument> right;
    std::shared_ptr<const UnifiedDocument> unified;
};

namespace ComparisonLoad {

// Reads, decodes and diffs both sides and builds the maps and the five documents; meant for a
// background thread. Sides are checked in order, left first: its opening and size (a side over the
// decoding limit is refused without being read), then its first bytes, which tell a binary side
// without reading it whole; then the same for the right. A binary left side still reports the
// right side's size; two binary sides of one size are compared a chunk at a time. Text sides are
// then read whole and decoded. `isCancelled` is asked between stages; once it answers true the
// rest is skipped and the outcome is meant to be thrown away.
ComparisonLoadOutcome compute(const ComparisonLoadInput& input, const std::function<bool()>& isCancelled = {});

// Builds the documents of `layout` from a load's maps and files (the two panes side by side on two
// threads); only the map of `layout` is read, the other may be empty. `isCancelled` as for
// `DiffDocumentBuilder::paneDocuments`. Given the blocks layout's
// documents, the fluid panes and the unified column copy their lines' text from them instead of
// decoding the files again. `recycled` texts give their room to the side panes' new texts where
// they can (the unified column, longer than either side, takes none).
LayoutDocuments layoutDocuments(DiffViewMode layout, const AlignmentMap& alignment, const FluidMap& fluid,
    const UnifiedMap& unified, const TextFile& before, const TextFile& after,
    const std::optional<SyntaxLanguage>& language, const std::function<bool()>& isCancelled = {},
    const LayoutDocuments* blocks = nullptr, RecycledTexts* recycled = nullptr);

// The rows a layout's documents show: the side-by-side rows of the blocks or fluid layout, or the
// unified map; what a layout does not use may be null.
struct LayoutRows {
    const std::vector<DisplayRow>* left = nullptr;
    const std::vector<DisplayRow>* right = nullptr;
    const UnifiedMap* unified = nullptr;
};

// The documents a layout shows under the `active` plans (`plans` without the runs in `openIDs`):
// each of `raw` (the unfolded documents, where built) folded, or itself where nothing of it folds
// and it lists its open folds; a pane whose unfolded document is not built is decoded folded from
// its file's lines when `fromFiles` and it folds, else none. The two sides of a long comparison
// are made side by side.
LayoutDocuments shownDocuments(DiffViewMode layout, const LayoutDocuments& raw, const LayoutRows& rows,
    const CollapsePlans& plans, const CollapsePlans& active, const std::unordered_set<std::int64_t>& openIDs,
    const TextFile* before, const TextFile* after, const std::optional<SyntaxLanguage>& language, bool fromFiles);

// Whether every document of a layout folds under `active` (both panes side by side).
bool foldsEveryPane(DiffViewMode layout, const CollapsePlans& active);

// Whether a comparison's folds start closed, from the setting: `automatic` folds a long comparison
// (`rawRows`, its longest layout's rows) where folding hides at least a quarter of it.
bool collapsesByDefault(CollapseDefault setting, const CollapsePlans& plans, std::int64_t rawRows);

// The ids of the runs of `plans` shown open: those `overridden` flips from the default `collapse`.
std::unordered_set<std::int64_t> openRunIDs(
    const CollapsePlans& plans, bool collapse, const std::set<std::int64_t>& overridden);

// The language of the comparison: the override, else the right file's, else the left file's,
// each found from the file name and the text's first line.
std::optional<SyntaxLanguage> language(
    const ComparisonLoadInput& input, const TextFile& leftText, const TextFile& rightText);

// Edited lines that their file's encoding cannot hold, as a text of that file: the lines as UTF-8
// with the line endings an encoding would give them (`bytes` holds exactly that), and the file's
// encoding and byte-order mark, so that encoding it again fails the same way.
TextFile pendingText(const ComparisonLoadInput::PendingText& pending);

} // namespace ComparisonLoad

// The size the file system reports for a file, or 0 when it cannot be read.
std::int64_t fileSize(const QString& path);

} // namespace tavlon
