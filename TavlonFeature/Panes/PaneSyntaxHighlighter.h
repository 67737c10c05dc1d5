#pragma once

#include "Panes/DiffPaneView.h"
#include "Panes/PaneEditing.h"
#include "Panes/SyntaxRowColors.h"
#include "RowModel/RowRange.h"
#include "Syntax/Grammar.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace tavlon {

class LineTokenCache;
class TextLines;
struct TextEdit;

// Colours the syntax of one side pane lazily: only the rows in view and 24 on either side, each
// once until the colours are cleared; scrolling and resizing colour the rows that come into view.
// Tokens come from a token cache over the lines of the pane's file, computed up to the rows asked
// for, near ones at once and far ones in the background. The file's lines are the pane's rows with
// the empty filler rows left out and a folded run's own row standing for the lines it hides, so a
// comment or string that a filler or a fold sits in the middle of is read as the file has it; a
// pane without fillers and folds has row n as line n. Colours are the active
// theme's, looked up when a row is drawn. Between an edit of the view's text and the owner's
// `textDidChange` (which waits for a pause in typing) the tokens are of the text before the edit:
// rows the edits made or changed draw plain, every other coloured row draws its own line's tokens
// where the edits moved it, and nothing more is coloured, not even by a preparation that ends
// meanwhile. Main thread.
class PaneSyntaxHighlighter final : public QObject, public PaneHighlighting {
    Q_OBJECT
public:
    explicit PaneSyntaxHighlighter(DiffTextView& textView, double lineHeight = 15,
        SyntaxRowColors::ColorTable colors = SyntaxRowColors::activeThemeColors());
    ~PaneSyntaxHighlighter() override;

    void setLineHeight(double lineHeight) override { lineHeight_ = lineHeight; }
    void setRowGeometry(const RowGeometry& geometry) override { geometry_ = geometry; }
    // Starts over with a text and its language (none: highlighting off) and colours the rows in view.
    void update(const QString& text, const std::optional<SyntaxLanguage>& language) override;
    void applyVisibleRows() override;
    // Reads the view's text again, clears every colour and colours the rows in view.
    void textDidChange() override;
    // Forgets every coloured row.
    void removeColors();
    // Colours the rows first..end - 1 that are not coloured yet.
    void applyRows(std::int64_t first, std::int64_t end);

    // Rows left plain (unresolved conflicts of a merge), asked at every colouring pass; such a row
    // stays plain until the next clear.
    std::function<std::vector<RowRange>()> dimmedRowsProvider;
    // The most lines of a folded text read in one turn of the event loop (tests read less).
    static inline std::int64_t linesPerTurn = std::int64_t(1) << 16;

    // Rows not displayed (closed folds), ascending and apart; skipped and not marked.
    std::vector<RowRange> hiddenRows;
    // The lines a folded run of the pane hides; without it a fold stands for no lines.
    PaneEditing::FoldTextProvider foldText;

    bool isOn() const { return grammar_ != nullptr; }
    const SyntaxRowColors& rows() const { return rows_; }
    const LineTokenCache* tokenCache() const { return cache_.get(); }
    // The colour ranges of a row as the view draws them.
    QList<QTextLayout::FormatRange> formats(std::int64_t row, std::int64_t from = 0,
        std::int64_t to = std::numeric_limits<std::int64_t>::max()) const;

private:
    // Rows [begin, end) of the edited text show the lines row - shift of the tokenized one.
    struct KeptRows {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        std::int64_t shift = 0;
    };

    void setLines(const QString& text);
    // Rows of the text the tokens were made from.
    std::int64_t rowCount() const;
    // The file line a row of that text shows; none for a filler or a fold's band, or a row the
    // file's lines have not been read for yet.
    std::optional<std::int64_t> lineOf(std::int64_t row) const;
    // Reads the file's lines of a pane with fillers or folds at least through the rows before `end`,
    // a stretch at a time: false when more is left for a later turn of the event loop.
    bool readLinesTo(std::int64_t end);
    // Follows an edit of the view's text until the owner has it read again.
    void textEdited(const TextEdit& edit);
    void followEditedRows(const TextEdit& edit);
    // The tokenized line a row of the view's text shows now, or none (a row edited since).
    std::optional<std::int64_t> tokenizedLine(std::int64_t row) const;

    QPointer<DiffTextView> view_;
    double lineHeight_;
    RowGeometry geometry_ = RowGeometry::fixed(15, 0);
    SyntaxRowColors::ColorTable colors_;
    GrammarPointer grammar_;
    // The text the tokens were made from, split into its rows.
    QString tokenizedText_;
    std::shared_ptr<const TextLines> rowTexts_;
    // The file's lines the rows show: the rows themselves, or for a pane with fillers or folds
    // the lines read so far (each followed by a line feed), read further as rows further down are
    // coloured, so a long folded text is not read whole to colour its first screen.
    std::shared_ptr<const TextLines> lines_;
    std::unique_ptr<LineTokenCache> cache_;
    // The document whose fillers and folds the rows have; none when row n is line n.
    std::shared_ptr<const PaneDocument> gapDocument_;
    // Per row read so far, its line in `lines_` or -1.
    std::vector<std::int64_t> rowLines_;
    QString readText_;
    std::int64_t readLineCount_ = 0;
    std::size_t nextFold_ = 0;
    // Rows whose lines the token cache has (`lines_` covers them).
    std::int64_t coveredRows_ = 0;
    bool readingOn_ = false;
    SyntaxRowColors rows_;
    // Set while the view's text is newer than the tokens: the rows that still show a tokenized line.
    std::optional<std::vector<KeptRows>> keptRows_;
};

} // namespace tavlon
