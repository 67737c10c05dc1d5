// Random edits, fold changes, wrapping on and off, undo and redo driven through the row text view,
// checked after every step against a plain document edited the same way: the text, the row table,
// the fold table, the geometry and the selection.

#include <gtest/gtest.h>

#include "Panes/DiffTextViewTestSupport.h"
#include "Panes/PaneTextEdit.h"

#include <QtGui/QUndoStack>

#include <algorithm>
#include <map>
#include <random>

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// Rows of varied length, some long enough to wrap at the view's width, with two fold bands of
// filler rows.
PaneDocument startingDocument()
{
    std::vector<RowSample> samples;
    for (int i = 0; i < 160; ++i) {
        if ((i >= 40 && i < 43) || (i >= 100 && i < 103)) {
            samples.push_back({ QString(), RowKind::filler });
            continue;
        }
        QString text = QStringLiteral("row %1").arg(i);
        if (i % 9 == 0)
            text += QStringLiteral(" and a long tail of words that wraps at the view's width more than once, ").repeated(3);
        samples.push_back({ text, i % 5 == 0 ? RowKind::changed : RowKind::context });
    }
    PaneDocument document = documentOf(samples);
    document.folds.push_back({ 41, { 40, 43 }, { 40, 60 }, 20, 1 });
    document.folds.push_back({ 101, { 100, 103 }, { 120, 150 }, 30, 2 });
    return document;
}

std::map<std::int64_t, FoldRow> expectedFoldTable(const PaneDocument& document)
{
    std::map<std::int64_t, FoldRow> table;
    for (const FoldRow& fold : document.folds)
        for (std::int64_t row = fold.gapRows.lowerBound; row < fold.gapRows.upperBound; ++row)
            table.try_emplace(row, fold);
    return table;
}

struct Step {
    std::int64_t from = 0;
    QString removed;
    QString inserted;
};

} // namespace

TEST(DiffTextViewProperties, RandomEditsFoldsWrapsAndUndoMatchAPlainDocument)
{
    PaneDocument model = startingDocument();
    DiffTextView view;
    view.setLineHeight(15);
    view.resize(420, 300);
    view.setEditable(true);
    view.setDocument(model);

    std::vector<Step> history;
    std::size_t done = 0; // steps applied; the rest can be redone
    std::mt19937 random(977); // fixed random start: every run makes the same steps
    auto below = [&](std::int64_t n) { return n <= 0 ? 0 : std::int64_t(random() % std::uint64_t(n)); };
    const QString pieces[] = { QStringLiteral("a"), QStringLiteral("\t"), QStringLiteral("中"),
        QStringLiteral("\n"), QStringLiteral("x\ny\n"), QString(), QStringLiteral("a long run of typed words ") };

    for (int step = 0; step < 600; ++step) {
        const std::int64_t length = model.text.size();
        const auto action = below(20);
        std::optional<TextEdit> lastEdit;
        if (action < 12) {
            // A change as the user makes it: one undo step, whatever redo there was is gone.
            const std::int64_t from = below(length + 1);
            const std::int64_t to = std::min(length, from + (below(3) == 0 ? below(30) : below(2)));
            const QString inserted = pieces[below(std::size(pieces))];
            const QString removed = model.text.mid(from, to - from);
            ASSERT_TRUE(view.replaceText(from, to, inserted, QStringLiteral("Edit")));
            lastEdit = replacePaneText(model, from, to, inserted);
            history.resize(done);
            history.push_back({ from, removed, inserted });
            done = history.size();
        } else if (action < 15 && done > 0) {
            const Step& undone = history[--done];
            view.undo();
            lastEdit = replacePaneText(model, undone.from, undone.from + undone.inserted.size(), undone.removed);
        } else if (action < 17 && done < history.size()) {
            const Step& redone = history[done++];
            view.redo();
            lastEdit = replacePaneText(model, redone.from, redone.from + redone.removed.size(), redone.inserted);
        } else if (action == 17) {
            view.setWrapsLines(!view.wrapsLines());
        } else {
            // Folding changes the document's folds, not its text: the owner shows it again and keeps
            // the undo history. A fold goes, or one comes back over three filler rows in a row.
            if (!model.folds.empty() && below(2) == 0) {
                model.folds.erase(model.folds.begin() + below(std::int64_t(model.folds.size())));
            } else {
                for (std::int64_t row = below(model.rowCount()); row + 3 <= model.rowCount(); ++row) {
                    const auto filler = [&](std::int64_t r) { return model.rows[std::size_t(r)].isFiller(); };
                    const bool free = std::none_of(model.folds.begin(), model.folds.end(),
                        [&](const FoldRow& fold) { return fold.gapRows.upperBound > row && fold.gapRows.lowerBound < row + 3; });
                    if (filler(row) && filler(row + 1) && filler(row + 2) && free) {
                        model.folds.push_back({ row + 1, { row, row + 3 }, { row, row + 10 }, 10, 100 + step });
                        std::sort(model.folds.begin(), model.folds.end(),
                            [](const FoldRow& a, const FoldRow& b) { return a.row < b.row; });
                        break;
                    }
                }
            }
            view.setDocument(model, std::nullopt, DiffTextView::UndoHistory::keep);
        }
        const std::string where = "step " + std::to_string(step);

        // Text and row table, read through the buffer first (no plain copy made), then whole.
        const TextBuffer& buffer = view.buffer();
        ASSERT_EQ(buffer.length(), model.text.size()) << where;
        ASSERT_EQ(buffer.mid(0, buffer.length()), model.text) << where;
        ASSERT_EQ(view.rows(), model.rows) << where;
        ASSERT_EQ(view.lineEndings(), model.lineEndings) << where;
        for (std::int64_t row = 0; row < model.rowCount(); row += 7)
            ASSERT_EQ(buffer.rowStart(row), model.rowStart(row)) << where << " row " << row;
        if (step % 25 == 0) {
            ASSERT_EQ(view.text(), model.text) << where;
            ASSERT_EQ(view.charStartOffsets(), model.charStartOffsets) << where;
            ASSERT_EQ(view.document()->folds, model.folds) << where;
        }

        // Fold table: every gap row of every fold, and nothing else.
        std::map<std::int64_t, FoldRow> folds;
        for (std::int64_t row = -1; row <= model.rowCount() + 1; ++row)
            if (const FoldRow* fold = view.folds().find(row))
                folds.emplace(row, *fold);
        ASSERT_EQ(folds, expectedFoldTable(model)) << where;

        // Geometry: one band per row, in order; one line each unless wrapped, and a wrapped row
        // laid out again after the change is as tall as its lines.
        const RowGeometry& geometry = view.rowGeometry();
        ASSERT_EQ(geometry.rowCount(), model.rowCount()) << where;
        if (!view.wrapsLines() && std::holds_alternative<RowGeometry::Fixed>(geometry.layout)) {
            ASSERT_DOUBLE_EQ(geometry.top(model.rowCount()), 15.0 * double(model.rowCount())) << where;
        } else {
            for (std::int64_t row = 0; row < model.rowCount(); ++row)
                ASSERT_LE(geometry.top(row), geometry.top(row + 1)) << where << " row " << row;
        }
        if (view.wrapsLines() && lastEdit) {
            for (std::int64_t row = lastEdit->firstRow; row <= lastEdit->firstRow + lastEdit->addedRows; ++row) {
                if (row >= model.rowCount())
                    break;
                const double height = geometry.top(row + 1) - geometry.top(row);
                const std::int64_t rowLength = model.rowLength(row);
                if (rowLength <= 4)
                    ASSERT_DOUBLE_EQ(height, 15.0) << where << " row " << row;
                else if (rowLength >= 200)
                    ASSERT_GE(height, 30.0) << where << " row " << row;
            }
        }

        // The selection stays inside the text.
        ASSERT_LE(std::max(view.selectionAnchor(), view.selectionPosition()), buffer.length()) << where;
        ASSERT_GE(std::min(view.selectionAnchor(), view.selectionPosition()), 0) << where;
    }
    EXPECT_EQ(view.undoStack()->index(), std::int64_t(done));
}
