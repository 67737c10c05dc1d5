#pragma once

#include "Merge/MergeFolds.h"
#include "Merge/MergeResultFolding.h"
#include "RowModel/RowGeometry.h"
#include "RowModel/RowMeasurer.h"
#include "Panes/SearchBox.h"
#include "Syntax/SyntaxLanguage.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <vector>

class QMenu;
class QTimer;

namespace tavlon {

class DiffTextView;
class MergeGutterRulerView;
class MergeResultController;
class PaneHighlighting;
class WrappedRowMeasure;
struct TextEdit;

// The editable result pane of the merge editor: the result text (held by the controller and shown
// in the pane's text view) with its gutter. It sets font, line height and soft wrap and the row
// geometry that text view, gutter and highlighter share; paints the decision bands in their role
// colours and the current decision; gives every decision a menu of resolutions and makes it current
// on a click; and folds unchanged stretches in place: a closed fold keeps its text, its first row is
// a bar three lines tall and its other rows take no height. The pane never opens a fold itself: a
// click on a bar, a caret moved into a fold, typing into one or a resolution that reached one ask
// the owner through `onOpenFolds`, and the gutter's chevrons through `onToggleFold`.
class MergeResultPaneView : public QWidget {
    Q_OBJECT
public:
    struct ClosedFold {
        std::int64_t id = 0;
        RowRange rows;
        friend bool operator==(const ClosedFold&, const ClosedFold&) = default;
    };

    MergeResultPaneView(MergeResultController& controller, double fontSize, std::optional<QString> fontFamily,
        std::optional<SyntaxLanguage> language, bool syntaxEnabled, bool wrap, QWidget* parent = nullptr);
    ~MergeResultPaneView() override;

    DiffTextView* textView() const { return textView_; }
    MergeGutterRulerView* gutter() const { return gutter_; }
    MergeResultController* controller() const { return controller_.data(); }

    double fontSize() const { return fontSize_; }
    const std::optional<QString>& fontFamily() const { return fontFamily_; }
    double lineHeight() const { return lineHeight_; }
    bool wrapEnabled() const { return wrapEnabled_; }
    bool syntaxEnabled() const { return syntaxEnabled_; }
    const RowGeometry& rowGeometry() const { return rowGeometry_; }

    // Rows, geometry, fold decorations and sizes again (after every change of the result).
    void refreshLayout();
    // The line fragments of each row at the pane's width, as last measured (none without wrap). A
    // long text has the rows around the view measured at once and the others guessed from their
    // length until the background measure is in (see WrappedRowMeasure).
    const std::vector<std::int64_t>& fragmentCounts() const;
    bool isMeasuringInBackground() const;
    // Lays the rows out with the fragment counts the pane has now, telling no one (the owner does
    // this when background counts arrive, then levels).
    void applyMeasuredRows() { applyGeometry(); }
    // The lines each row takes to stay level with the side panes (at least its own fragments; the
    // rest is padding below its text). Ignored while its size differs from the row count; empty
    // levels nothing. Changes the geometry without telling `onLayoutChanged`: the owner asked.
    void setLevelledCounts(std::vector<std::int64_t> counts);
    const std::vector<std::int64_t>& levelledCounts() const { return levelledCounts_; }
    // Preference changes; the current values change nothing.
    void setFont(double size, std::optional<QString> family);
    void setWrap(bool wrap);
    void setSyntaxEnabled(bool enabled);
    void setTabWidth(int columns);
    void setShowLineNumbers(bool shows);
    void applyTheme();
    // The pane owns its syntax highlighter; none colours nothing.
    void setHighlighter(std::unique_ptr<PaneHighlighting> highlighter);
    PaneHighlighting* highlighter() const { return highlighter_.get(); }
    // Whether wrapped rows should be measured again at the pane's present width.
    double lastMeasuredWidth() const { return lastMeasuredWidth_; }
    void forgetMeasuredWidth() { lastMeasuredWidth_ = -1; }

    // --- folds ------------------------------------------------------------------------------------
    // The fold model and the folds to keep closed.
    void applyFolds(const MergeFolds& folds, const std::unordered_set<std::int64_t>& closed);
    const MergeFolds& foldModel() const { return foldModel_; }
    const std::vector<ClosedFold>& closedFoldRows() const { return closedFoldRows_; }
    // The closed folds' rows read again from the text and the segments' rows, which the rows kept
    // through edits equal.
    std::vector<ClosedFold> closedFoldRowsReadAgain() const { return computeClosedFoldRows(); }
    const MergeResultFolding& folding() const { return folding_; }
    // Whether a user edit of the characters from `from` up to `to` may happen; refusing asks the
    // owner to open the folds it would touch.
    bool allowsEdit(std::int64_t from, std::int64_t to);

    // --- decisions --------------------------------------------------------------------------------
    void setCurrentDecisionID(std::optional<std::int64_t> id);
    std::optional<std::int64_t> currentDecisionID() const { return currentDecisionID_; }
    // The decision at a y of the text (document coordinates), if any.
    std::optional<std::int64_t> decisionAt(double y) const;
    // The resolutions of a decision, checked by its current one (the view shows and deletes it).
    QMenu* decisionMenu(std::int64_t decisionID);
    void setSearchHighlights(std::span<const SearchBox> boxes, std::optional<std::int64_t> current);

    // Empties the pane (the merge is closing); the controller keeps the text.
    void releaseDocument();

    std::function<void()> onLayoutChanged;
    std::function<void(std::int64_t decisionID)> onSelectDecision;
    std::function<void(const std::set<std::int64_t>& ids, bool all)> onOpenFolds;
    std::function<void(std::int64_t id, bool isOpen, bool all)> onToggleFold;
    // Background counts arrived (or were stale and a new measure started). None: the pane lays its
    // rows out again itself, keeping its top row, and tells `onLayoutChanged`.
    std::function<void()> onWrappedRowsMeasured;

    static constexpr int rehighlightDelayMilliseconds = 150;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFont();
    void paintBands(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow);
    std::vector<ClosedFold> computeClosedFoldRows() const;
    void updateFoldDecorations();
    // A measure at the pane's font and tab width; the caller gives the text.
    RowMeasurer::Request measureRequest(double width) const;
    void measureWrappedRows();
    // The rows measured again at the pane's new width, the top row kept at the top.
    void remeasureKeepingTopRow();
    void wrappedRowsArrived();
    void applyGeometry();
    // Takes the text view's geometry, which moved with the edits since the last layout of unwrapped
    // rows with closed folds, when it is the geometry a new layout would make (the same folds, moved
    // with their rows, and the edited rows outside them); false otherwise, and the caller makes it
    // anew.
    bool followEdits(std::int64_t rows);
    // The closed folds of the last layout moved with the view's edits since (and the rows each edit
    // left, moved with the later ones); none when an edit reached into a fold or there is no such
    // layout.
    std::optional<std::vector<ClosedFold>> movedFolds(std::int64_t rows, std::vector<RowRange>* edited = nullptr) const;
    // Whether moved folds are the folds the folding holds now, each still inside its segment: then
    // their rows are the ones reading them again gives.
    bool holdsFolds(const std::vector<ClosedFold>& folds) const;
    double textWidth() const;
    void textWillChange(const TextEdit& edit);
    void rowsEdited(const TextEdit& edit);
    void openFoldAtCaret();
    void askToOpen(const std::set<std::int64_t>& ids);

    QPointer<MergeResultController> controller_;
    DiffTextView* textView_ = nullptr;
    MergeGutterRulerView* gutter_ = nullptr;
    double fontSize_;
    std::optional<QString> fontFamily_;
    double lineHeight_ = 15;
    int tabWidth_ = 4;
    bool wrapEnabled_ = false;
    RowGeometry rowGeometry_ = RowGeometry::fixed(15, 0);
    double lastMeasuredWidth_ = -1;
    // The text width the fragment counts were measured at.
    double measuredTextWidth_ = -1;
    // The fragment counts; an edit measures only the rows it replaced. Every text shown or edited
    // moves the generation on, so counts of an earlier text never count as the shown text's.
    std::unique_ptr<WrappedRowMeasure> wrapMeasure_;
    std::uint64_t textGeneration_ = 0;
    std::vector<std::int64_t> levelledCounts_;
    std::optional<SyntaxLanguage> syntaxLanguage_;
    bool syntaxEnabled_ = true;
    std::unique_ptr<PaneHighlighting> highlighter_;
    QTimer* rehighlightWork_ = nullptr;
    MergeResultFolding folding_;
    MergeFolds foldModel_;
    std::unordered_set<std::int64_t> closedFoldIDs_;
    std::vector<ClosedFold> closedFoldRows_;
    // What the geometry was made of when it can follow edits (unwrapped rows, some in closed folds):
    // those folds, the line height, and the view's edits since.
    struct FollowedGeometry {
        std::vector<ClosedFold> folds;
        double lineHeight = 0;
        std::vector<TextEdit> edits;
        // The heights laid out for `folds` (the rows' geometry's version): while the text view
        // keeps them and the folds stay where they were, the folds need no checking again.
        std::uint64_t version = 0;
    };
    std::optional<FollowedGeometry> followed_;
    std::optional<std::int64_t> currentDecisionID_;
};

} // namespace tavlon
