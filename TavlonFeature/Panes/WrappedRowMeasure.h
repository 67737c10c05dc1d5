#pragma once

#include "RowModel/RowMeasurer.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace tavlon {

class BackgroundTaskSlot;
class DiffTextView;

// The wrapped-row counts of one pane's text. A text of a few screens is measured at once unless it
// holds a very long row (a minified file's); a longer one, or one with such a row, has the rows from
// a screen above its top row to a screen below the view measured at once (a very long row guessed,
// see `RowMeasurer::measureRows`), the others guessed from their length, and the whole text measured
// on the measure pool against the document the job holds. The background counts are taken only while what they were measured for
// (the snapshot) still holds; nothing is measured again while counts for the same snapshot are
// complete or on their way.
class WrappedRowMeasure {
public:
    // What a measure is made for. Owners move the text generation on with every text shown or
    // edited, so a snapshot never matches a later text.
    struct Snapshot {
        const void* document = nullptr;
        std::uint64_t textGeneration = 0;
        double width = 0;
        double fontSize = 0;
        std::optional<QString> fontFamily;
        int tabWidth = 0;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // The row at the top of a view and how far the view's top is into it, so the view can be put
    // back on it once the rows above changed height.
    struct TopRow {
        std::int64_t row = 0;
        double offset = 0;
    };
    static TopRow topRowOf(const DiffTextView& view);
    // Scrolls the row to the top again, as far into it as before (at most its height).
    static void keepTopRow(DiffTextView& view, const TopRow& top);
    // Texts of up to this many rows (or three screens) are measured at once.
    static constexpr std::int64_t rowsMeasuredAtOnce = 256;

    // Background results are delivered on the context's thread while the context lives.
    explicit WrappedRowMeasure(QObject* context);
    ~WrappedRowMeasure();
    WrappedRowMeasure(const WrappedRowMeasure&) = delete;
    WrappedRowMeasure& operator=(const WrappedRowMeasure&) = delete;

    // Measures the request's text into `counts()`; `document` holds that text and its row starts.
    // False when the snapshot is the one measured or being measured: the counts stay as they are.
    bool measure(std::shared_ptr<const void> document, RowMeasurer::Request request, const Snapshot& snapshot,
        std::int64_t topRow, std::int64_t screenRows);
    // One line a row, nothing measured (a pane with no laid-out size yet).
    void setOneLineEach(std::int64_t rows);
    // The text changed or is no longer wrapped: a measure under way is dropped and the counts no
    // longer count as complete.
    void forget();
    bool isMeasuringInBackground() const { return measuring_.has_value(); }
    // Whether the counts are every row's measured count for the text as it is now.
    bool isComplete() const { return measured_.has_value(); }
    // Whether the counts are complete for the snapshot, or complete or on their way.
    bool isComplete(const Snapshot& snapshot) const { return measured_ == snapshot; }
    bool holds(const Snapshot& snapshot) const { return measured_ == snapshot || measuring_ == snapshot; }
    // An edit replaced rows [first, first + removed) of counts complete for one text with `counts`,
    // measured in the edited text at the same width, font and tab width: the counts are complete
    // for `edited`, the snapshot of the edited text.
    void replaceRows(std::int64_t first, std::int64_t removed, const std::vector<std::int64_t>& counts,
        const Snapshot& edited);
    const std::vector<std::int64_t>& counts() const { return counts_; }
    void clearCounts() { counts_.clear(); }

    // Asked when background counts arrive: the snapshot the owner would measure that document for
    // now. Counts of another width (by more than half a point), font or tab width are not taken;
    // `remeasure` is asked to measure the document again instead.
    std::function<Snapshot(const void* document)> currentSnapshot;
    std::function<void(const std::shared_ptr<const void>& document)> remeasure;
    // Called once background counts are in (or were stale and a new measure has started).
    std::function<void()> onArrived;

private:
    void cancel();
    void arrived(const Snapshot& snapshot, std::vector<std::int64_t> counts);

    std::unique_ptr<BackgroundTaskSlot> slot_;
    std::vector<std::int64_t> counts_;
    // The background measure under way, and what the complete counts were measured for.
    std::optional<Snapshot> measuring_;
    std::optional<Snapshot> measured_;
    std::shared_ptr<const void> measuringDocument_;
};

} // namespace tavlon
