/*
 * Colours the rows of a text view that mixes lines of two files, by keeping a token cache per file
 * and choosing for each row which cache to read. Filling sets the rows and caches; then the
 * visible range is worked out, the caches are advanced to the lines it needs, and the rows are
 * marked and repainted. Formats are built from the cached tokens when the view asks for a row. If
 * a cache isn't ready, nothing is marked, and its completion callback starts the pass over the
 * visible rows again.
 */
#include "Panes/UnifiedPaneSyntaxHighlighter.h"

#include "Panes/DiffTextView.h"
#include "Syntax/LineTokenCache.h"

namespace tavlon {

namespace {

// A null cache with line -1 stands for a row that has no line in either file. The cache type is a
// parameter because colouring advances a mutable cache while reading tokens needs only a const
// one.
template <class Cache> struct RowSource {
    Cache* cache = nullptr;
    std::int64_t line = -1;
};

// An added row shows the second file's line; a row without one too; every other row the first's.
template <class Cache> RowSource<Cache> sourceOf(const UnifiedRow& row, Cache* before, Cache* after)
{
    if (row.bLine && row.side == DiffPane::right)
        return { after, *row.bLine };
    if (!row.aLine)
        return row.bLine ? RowSource<Cache> { after, *row.bLine } : RowSource<Cache> {};
    return { before, *row.aLine };
}

} // namespace

UnifiedPaneSyntaxHighlighter::UnifiedPaneSyntaxHighlighter(
    DiffTextView& textView, double lineHeight, SyntaxRowColors::ColorTable colors)
    : view_(&textView)
    , lineHeight_(lineHeight)
    , colors_(std::move(colors))
{
    // Both callbacks capture this without a guard, so they must not outlive the highlighter; the
    // destructor detaches them.
    SyntaxRowColors::attach(
        textView, *this, [this](std::int64_t row, std::int64_t from, std::int64_t to) { return formats(row, from, to); }, [this] { applyVisibleRows(); });
}

UnifiedPaneSyntaxHighlighter::~UnifiedPaneSyntaxHighlighter()
{
    SyntaxRowColors::detach(view_);
}

void UnifiedPaneSyntaxHighlighter::fill(
    std::vector<UnifiedRow> rows, GrammarPointer grammar, const QStringList& beforeLines, const QStringList& afterLines)
{
    fill(std::make_shared<const std::vector<UnifiedRow>>(std::move(rows)), std::move(grammar), beforeLines, afterLines);
}

void UnifiedPaneSyntaxHighlighter::fill(
    std::shared_ptr<const std::vector<UnifiedRow>> rows, GrammarPointer grammar, const QStringList& beforeLines,
    const QStringList& afterLines)
{
    // rowCount dereferences this pointer unchecked, so a null argument becomes an empty list. Row
    // marks are not cleared here: applyRows skips rows already marked, so removeColors has to run
    // before new rows are filled in.
    unifiedRows_ = rows ? std::move(rows) : std::make_shared<const std::vector<UnifiedRow>>();
    // A file whose lines and grammar are unchanged (the document pushed again after a theme
    // change) keeps its tokens.
    const bool sameGrammar = grammar == grammar_;
    // isSharedWith compares storage, not text, so the test costs the same for a long file; an
    // equal list in separate storage still gets a new cache.
    if (!before_ || !sameGrammar || !beforeLines.isSharedWith(beforeLines_))
        before_ = std::make_unique<LineTokenCache>(grammar, TextLines::fromLines(beforeLines));
    if (!after_ || !sameGrammar || !afterLines.isSharedWith(afterLines_))
        after_ = std::make_unique<LineTokenCache>(grammar, TextLines::fromLines(afterLines));
    grammar_ = std::move(grammar);
    beforeLines_ = beforeLines;
    afterLines_ = afterLines;
}

void UnifiedPaneSyntaxHighlighter::empty()
{
    unifiedRows_ = std::make_shared<const std::vector<UnifiedRow>>();
    before_.reset();
    after_.reset();
    grammar_.reset();
    beforeLines_.clear();
    afterLines_.clear();
}

void UnifiedPaneSyntaxHighlighter::removeColors()
{
    rows_.clear();
    if (view_)
        view_->viewport()->update();
}

void UnifiedPaneSyntaxHighlighter::applyVisibleRows()
{
    if ((!before_ && !after_) || !view_ || rowCount() == 0 || lineHeight_ <= 0)
        return;
    const auto [first, end] = SyntaxRowColors::rowsToColor(*view_, geometry_, rowCount());
    if (first < end)
        applyRows(first, end);
}

void UnifiedPaneSyntaxHighlighter::applyRows(std::int64_t first, std::int64_t end)
{
    if (!view_)
        return;
    end = std::min(end, rowCount());
    if (first >= end)
        return;
    std::optional<std::int64_t> lastBefore;
    std::optional<std::int64_t> lastAfter;
    for (std::int64_t row = first; row < end; ++row) {
        const UnifiedRow& unified = (*unifiedRows_)[std::size_t(row)];
        if (unified.aLine)
            lastBefore = std::max<std::int64_t>(lastBefore.value_or(0), *unified.aLine);
        if (unified.bLine)
            lastAfter = std::max<std::int64_t>(lastAfter.value_or(0), *unified.bLine);
    }
    // Both caches are asked, so both can prepare at once; the later completion colours the rows.
    QPointer<UnifiedPaneSyntaxHighlighter> self(this);
    // The view may have scrolled before a cache completes, so the callback works out the visible
    // rows afresh instead of reusing this range.
    const auto again = [self] {
        if (self)
            self->applyVisibleRows();
    };
    const bool beforeReady = !lastBefore || !before_ || before_->tokensReady(*lastBefore, again);
    const bool afterReady = !lastAfter || !after_ || after_->tokensReady(*lastAfter, again);
    if (!beforeReady || !afterReady)
        return;
    // Starts as an empty range and grows with each newly marked row: for rows 5 to 8 with 5 and 6
    // already coloured, it ends as 7 up to 9.
    std::int64_t firstChanged = end;
    std::int64_t endChanged = first;
    for (std::int64_t row = first; row < end; ++row) {
        if (rows_.state(row) != SyntaxRowColors::State::none)
            continue;
        const auto source = sourceOf((*unifiedRows_)[std::size_t(row)], before_.get(), after_.get());
        if (source.cache && source.line < source.cache->lineCount())
            source.cache->advance(source.line);
        // A row without a usable line is marked too, so later passes don't visit it again.
        rows_.mark(row, SyntaxRowColors::State::colored);
        firstChanged = std::min(firstChanged, row);
        endChanged = row + 1;
    }
    SyntaxRowColors::repaintRows(*view_, firstChanged, endChanged);
}

std::span<const SyntaxToken> UnifiedPaneSyntaxHighlighter::tokens(std::int64_t row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    const auto source = sourceOf<const LineTokenCache>((*unifiedRows_)[std::size_t(row)], before_.get(), after_.get());
    // Lines beyond what the cache has computed give no tokens, so a row drawn early stays plain
    // instead of reading past the computed part.
    if (!source.cache || source.line < 0 || source.line >= source.cache->computedCount())
        return {};
    return source.cache->tokens(source.line);
}

QList<QTextLayout::FormatRange> UnifiedPaneSyntaxHighlighter::formats(std::int64_t row, std::int64_t from, std::int64_t to) const
{
    if (!view_)
        return {};
    return rows_.formats(*view_, row, tokens(row), colors_, from, to);
}

} // namespace tavlon
