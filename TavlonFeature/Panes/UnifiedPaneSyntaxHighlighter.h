#pragma once

#include "Panes/SyntaxRowColors.h"
#include "RowModel/RowGeometry.h"
#include "RowModel/UnifiedMap.h"
#include "Syntax/Grammar.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace tavlon {

class DiffTextView;
class LineTokenCache;

// Colours the unified pane, whose rows interleave the lines of both files: one token cache over
// each file's lines, and per row the cache of the file the row shows (a removed or unchanged row
// the first file's, an added row the second's). Otherwise as the side panes' highlighter: the rows
// in view and 24 on either side, each once until cleared, colours looked up at draw time. The
// unified pane fills it on every load. Main thread.
class UnifiedPaneSyntaxHighlighter final : public QObject {
    Q_OBJECT
public:
    explicit UnifiedPaneSyntaxHighlighter(DiffTextView& textView, double lineHeight = 15,
        SyntaxRowColors::ColorTable colors = SyntaxRowColors::activeThemeColors());
    ~UnifiedPaneSyntaxHighlighter() override;

    void setLineHeight(double lineHeight) { lineHeight_ = lineHeight; }
    void setRowGeometry(const RowGeometry& geometry) { geometry_ = geometry; }

    // The pane's rows, and both files' lines with the grammar of the comparison's language.
    void fill(std::vector<UnifiedRow> rows, GrammarPointer grammar, const QStringList& beforeLines,
        const QStringList& afterLines);
    // The same keeping a share of the owner's rows instead of a copy.
    void fill(std::shared_ptr<const std::vector<UnifiedRow>> rows, GrammarPointer grammar,
        const QStringList& beforeLines, const QStringList& afterLines);
    // No rows and no caches: nothing is coloured.
    void empty();
    void removeColors();
    void applyVisibleRows();
    void applyRows(std::int64_t first, std::int64_t end);

    const SyntaxRowColors& rows() const { return rows_; }
    const LineTokenCache* beforeCache() const { return before_.get(); }
    const LineTokenCache* afterCache() const { return after_.get(); }
    // The tokens of a row from the file it shows; none for a row without a line.
    std::span<const SyntaxToken> tokens(std::int64_t row) const;
    QList<QTextLayout::FormatRange> formats(std::int64_t row, std::int64_t from = 0,
        std::int64_t to = std::numeric_limits<std::int64_t>::max()) const;

private:
    std::int64_t rowCount() const { return std::int64_t(unifiedRows_->size()); }

    QPointer<DiffTextView> view_;
    double lineHeight_;
    RowGeometry geometry_ = RowGeometry::fixed(15, 0);
    SyntaxRowColors::ColorTable colors_;
    // Shared with the document that holds them (a long column's rows are not copied).
    std::shared_ptr<const std::vector<UnifiedRow>> unifiedRows_ = std::make_shared<const std::vector<UnifiedRow>>();
    GrammarPointer grammar_;
    // The lines the caches were made over, shared with the document (no copy).
    QStringList beforeLines_;
    QStringList afterLines_;
    std::unique_ptr<LineTokenCache> before_;
    std::unique_ptr<LineTokenCache> after_;
    SyntaxRowColors rows_;
};

} // namespace tavlon
