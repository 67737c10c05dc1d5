#include "Panes/PaneSyntaxHighlighter.h"

#include "Panes/DiffTextView.h"
#include "Panes/PaneTextEdit.h"
#include "Syntax/LineTokenCache.h"
#include "Syntax/SyntaxHighlighter.h"

#include <QtCore/QTimer>

#include <algorithm>
#include <optional>

namespace tavlon {

PaneSyntaxHighlighter::PaneSyntaxHighlighter(
    DiffTextView& textView, double lineHeight, SyntaxRowColors::ColorTable colors)
    : view_(&textView)
    , lineHeight_(lineHeight)
    , colors_(std::move(colors))
{
    SyntaxRowColors::attach(
        textView, *this, [this](std::int64_t row, std::int64_t from, std::int64_t to) { return formats(row, from, to); }, [this] { applyVisibleRows(); });
    connect(&textView, &DiffTextView::textEdited, this, [this](const TextEdit& edit) { textEdited(edit); });
}

PaneSyntaxHighlighter::~PaneSyntaxHighlighter()
{
    SyntaxRowColors::detach(view_);
}

void PaneSyntaxHighlighter::update(const QString& text, const std::optional<SyntaxLanguage>& language)
{
    removeColors();
    keptRows_.reset();
    if (!language) {
        grammar_.reset();
        lines_.reset();
        cache_.reset();
        rowTexts_.reset();
        gapDocument_.reset();
        rowLines_.clear();
        readText_.clear();
        tokenizedText_.clear();
        return;
    }
    // The same text in the same grammar (a theme change pushes the document again) keeps its
    // tokens, so rows far down a long text stay coloured instead of waiting for a new preparation.
    GrammarPointer grammar = SyntaxHighlighter::grammar(*language);
    if (!cache_ || grammar != grammar_ || !tokenizedText_.isSharedWith(text)) {
        grammar_ = std::move(grammar);
        setLines(text);
    }
    applyVisibleRows();
}

void PaneSyntaxHighlighter::textDidChange()
{
    if (!grammar_ || !view_)
        return;
    setLines(view_->text());
    removeColors();
    keptRows_.reset();
    applyVisibleRows();
}

void PaneSyntaxHighlighter::textEdited(const TextEdit& edit)
{
    if (!cache_)
        return;
    if (!keptRows_)
        keptRows_ = std::vector<KeptRows> { { 0, std::numeric_limits<std::int64_t>::max() / 4, 0 } };
    if (edit.parts) {
        for (const TextEdit& part : *edit.parts)
            followEditedRows(part);
    } else {
        followEditedRows(edit);
    }
}

void PaneSyntaxHighlighter::followEditedRows(const TextEdit& edit)
{
    // Rows before the edit stay, the rows it replaced are gone, later rows move with their line feeds.
    const std::int64_t first = edit.firstRow;
    const std::int64_t afterReplaced = edit.firstRow + edit.removedRows + 1;
    const std::int64_t delta = edit.rowDelta();
    std::vector<KeptRows> kept;
    kept.reserve(keptRows_->size() + 1);
    for (const KeptRows& rows : *keptRows_) {
        if (rows.begin < first)
            kept.push_back({ rows.begin, std::min(rows.end, first), rows.shift });
        const std::int64_t movedBegin = std::max(rows.begin, afterReplaced);
        if (movedBegin < rows.end)
            kept.push_back({ movedBegin + delta, rows.end + delta, rows.shift + delta });
    }
    *keptRows_ = std::move(kept);
}

std::optional<std::int64_t> PaneSyntaxHighlighter::tokenizedLine(std::int64_t row) const
{
    if (!keptRows_)
        return row;
    const auto rows = std::upper_bound(keptRows_->begin(), keptRows_->end(), row,
        [](std::int64_t wanted, const KeptRows& kept) { return wanted < kept.begin; });
    if (rows == keptRows_->begin() || row >= std::prev(rows)->end)
        return std::nullopt;
    return row - std::prev(rows)->shift;
}

void PaneSyntaxHighlighter::setLines(const QString& text)
{
    tokenizedText_ = text;
    rowTexts_ = TextLines::split(text, TextLines::CarriageReturns::keep);
    gapDocument_.reset();
    rowLines_.clear();
    readText_.clear();
    readLineCount_ = 0;
    nextFold_ = 0;
    coveredRows_ = 0;
    // The rows of the view's document, when it is this text: its fillers and folds are not lines
    // of the file, and tokenizing them as empty lines would end or carry on a state the file does not.
    std::shared_ptr<const PaneDocument> document = view_ ? view_->document() : nullptr;
    const bool isShown = document && (document->text.isSharedWith(text) || document->text == text);
    if (isShown
        && (!document->folds.empty()
            || std::any_of(document->rows.begin(), document->rows.end(), [](const DisplayRow& row) { return row.isFiller(); }))) {
        gapDocument_ = std::move(document);
        lines_ = TextLines::split(QString(), TextLines::CarriageReturns::keep);
    } else {
        lines_ = rowTexts_;
    }
    cache_ = std::make_unique<LineTokenCache>(grammar_, lines_);
}

bool PaneSyntaxHighlighter::readLinesTo(std::int64_t end)
{
    if (!gapDocument_ || end <= coveredRows_)
        return true;
    // Twice as far each time, so reading a long text through costs about one pass over it; at most
    // so many lines a turn, so a jump to the end of a long folded text does not hold the window.
    const std::int64_t target = std::min(rowCount(), std::max(end, 2 * coveredRows_ + 4096));
    const std::int64_t lineLimit = readLineCount_ + linesPerTurn;
    // As a save reads the pane back: an empty filler row is no line, text typed into one is, and a
    // folded run's own row stands for the lines it hides.
    const std::vector<DisplayRow>& rows = gapDocument_->rows;
    const std::vector<FoldRow>& folds = gapDocument_->folds;
    auto row = std::int64_t(rowLines_.size());
    for (; row < target && readLineCount_ < lineLimit; ++row) {
        const QStringView rowText = rowTexts_->line(row);
        if (row < std::int64_t(rows.size()) && rows[std::size_t(row)].isFiller() && rowText.isEmpty()) {
            rowLines_.push_back(-1);
            while (nextFold_ < folds.size() && folds[nextFold_].row < row)
                ++nextFold_;
            if (nextFold_ < folds.size() && folds[nextFold_].row == row && foldText) {
                for (const QString& hidden : foldText(folds[nextFold_])) {
                    readText_ += hidden;
                    readText_ += u'\n';
                    ++readLineCount_;
                }
            }
            continue;
        }
        rowLines_.push_back(readLineCount_++);
        readText_ += rowText;
        readText_ += u'\n';
    }
    if (row < target)
        return false;
    // The lines read before stay as they were: the cache keeps their tokens. The empty line after
    // the last line feed is never asked for.
    lines_ = TextLines::split(readText_, TextLines::CarriageReturns::keep);
    cache_->extend(lines_);
    coveredRows_ = row;
    return true;
}

std::int64_t PaneSyntaxHighlighter::rowCount() const
{
    return rowTexts_ ? rowTexts_->size() : 0;
}

std::optional<std::int64_t> PaneSyntaxHighlighter::lineOf(std::int64_t row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    if (!gapDocument_)
        return row;
    if (row >= coveredRows_)
        return std::nullopt;
    const std::int64_t line = rowLines_[std::size_t(row)];
    return line >= 0 ? std::optional<std::int64_t>(line) : std::nullopt;
}

void PaneSyntaxHighlighter::removeColors()
{
    rows_.clear();
    if (view_)
        view_->viewport()->update();
}

void PaneSyntaxHighlighter::applyVisibleRows()
{
    if (!grammar_ || !view_ || rowCount() == 0 || lineHeight_ <= 0)
        return;
    const auto [first, end] = SyntaxRowColors::rowsToColor(*view_, geometry_, rowCount());
    if (first < end)
        applyRows(first, end);
}

void PaneSyntaxHighlighter::applyRows(std::int64_t first, std::int64_t end)
{
    // Tokens of the text before an edit colour no more rows of the text after it.
    if (!view_ || !cache_ || keptRows_)
        return;
    end = std::min(end, rowCount());
    if (first >= end)
        return;
    QPointer<PaneSyntaxHighlighter> self(this);
    if (!readLinesTo(end)) {
        if (!readingOn_) {
            readingOn_ = true;
            QTimer::singleShot(0, this, [self] {
                if (!self)
                    return;
                self->readingOn_ = false;
                self->applyVisibleRows();
            });
        }
        return;
    }
    // The last line of the file the rows show (fillers and bands below it show none).
    std::optional<std::int64_t> lastLine;
    for (std::int64_t row = end - 1; row >= first && !lastLine; --row)
        lastLine = lineOf(row);
    if (lastLine && !cache_->tokensReady(*lastLine, [self] {
            if (self)
                self->applyVisibleRows();
        }))
        return;
    // Asked for only once a row needs colouring: rows already coloured (a resize, a small scroll)
    // cost nothing more than the look at their state.
    std::optional<std::vector<RowRange>> dimmed;
    auto hidden = std::find_if(
        hiddenRows.begin(), hiddenRows.end(), [first](const RowRange& range) { return range.upperBound > first; });
    std::int64_t firstChanged = end;
    std::int64_t endChanged = first;
    for (std::int64_t row = first; row < end;) {
        if (hidden != hiddenRows.end() && row >= hidden->lowerBound) {
            row = std::max(row + 1, hidden->upperBound);
            ++hidden;
            continue;
        }
        if (rows_.state(row) == SyntaxRowColors::State::none) {
            if (!dimmed)
                dimmed = dimmedRowsProvider ? dimmedRowsProvider() : std::vector<RowRange>();
            const bool isDimmed = std::any_of(
                dimmed->begin(), dimmed->end(), [row](const RowRange& range) { return range.contains(row); });
            if (const auto line = lineOf(row); line && !isDimmed)
                cache_->advance(*line);
            rows_.mark(row, isDimmed ? SyntaxRowColors::State::plain : SyntaxRowColors::State::colored);
            firstChanged = std::min(firstChanged, row);
            endChanged = row + 1;
        }
        ++row;
    }
    SyntaxRowColors::repaintRows(*view_, firstChanged, endChanged);
}

QList<QTextLayout::FormatRange> PaneSyntaxHighlighter::formats(std::int64_t row, std::int64_t from, std::int64_t to) const
{
    if (!view_ || !cache_ || row < 0)
        return {};
    const std::optional<std::int64_t> readRow = tokenizedLine(row);
    if (!readRow || rows_.state(*readRow) != SyntaxRowColors::State::colored)
        return {};
    const std::optional<std::int64_t> line = lineOf(*readRow);
    if (!line || *line >= cache_->computedCount())
        return {};
    return SyntaxRowColors::rowFormats(*view_, row, cache_->tokens(*line), colors_, from, to);
}

} // namespace tavlon
