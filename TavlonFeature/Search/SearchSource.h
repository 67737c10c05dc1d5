#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <QtCore/QString>

#include "Search/SearchPanel.h"
#include "TextSearch.h"

namespace tavlon {

// One match, placed in the row of its source where it begins. A match that runs over line breaks
// keeps its whole length here; its parts on the following rows exist only as boxes.
struct SearchHit {
    std::int64_t file = 0;
    SearchPanel panel = SearchPanel::center;
    // Index into the source's `rowStarts`.
    std::int64_t row = 0;
    // UTF-16 offset of the match's first unit from the start of that row.
    std::int64_t start = 0;
    // UTF-16 length of the whole match.
    std::int64_t length = 0;

    SearchPanelKey key() const { return { file, panel }; }

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// The offsets at which the rows of `text` begin, its rows being its lines: 0, then the offset after
// every line feed, except that a text ending in a line feed has no empty row after it. A carriage
// return is not a line break here (it stays the last unit of its row).
std::vector<std::int64_t> lineStartOffsets(const QString& text);

// One searchable text: the pane that shows it, a short caption of that pane, the text exactly as
// the pane shows it, and the UTF-16 offset at which each of its rows begins (ascending). Row i runs
// from rowStarts()[i] up to the line break in front of rowStarts()[i + 1]; the last row runs to the
// end of the text. A plain value: the search copies it into the background; the text and the row
// table are shared, never copied.
struct SearchSource {
    std::int64_t file = 0;
    SearchPanel panel = SearchPanel::center;
    QString label;
    QString text;

    SearchSource() = default;
    SearchSource(std::int64_t file, SearchPanel panel, QString label, QString text, std::vector<std::int64_t> rowStarts)
        : file(file)
        , panel(panel)
        , label(std::move(label))
        , text(std::move(text))
        , rowStarts_(std::make_shared<const std::vector<std::int64_t>>(std::move(rowStarts)))
    {
    }
    // A source whose rows are the lines of `text` (`lineStartOffsets`).
    SearchSource(std::int64_t file, SearchPanel panel, QString label, QString text)
        : file(file)
        , panel(panel)
        , label(std::move(label))
        , text(std::move(text))
        , rowStarts_(std::make_shared<const std::vector<std::int64_t>>(lineStartOffsets(this->text)))
    {
    }
    // A source reading a row table its owner keeps (a document's offsets, held through the
    // pointer's owner): every run of a find bar over a long pane would copy it otherwise.
    static SearchSource sharing(std::int64_t file, SearchPanel panel, QString label, QString text,
        std::shared_ptr<const std::vector<std::int64_t>> rowStarts)
    {
        SearchSource source;
        source.file = file;
        source.panel = panel;
        source.label = std::move(label);
        source.text = std::move(text);
        source.rowStarts_ = std::move(rowStarts);
        return source;
    }

    // The text and row starts of rows of a deferred source, as `loaded` and `Rows::read` give them.
    struct Text {
        QString text;
        std::vector<std::int64_t> rowStarts;
    };
    // The rows of a deferred source, opened on the search's thread: how many there are, and a
    // reader of the text of rows [first, end) with their starts (from 0), written as the whole
    // text writes them, so that the whole text is the texts of its runs of rows one after another.
    // `isCancelled` tells the reader the run no longer wants the text (what it then returns is not
    // read).
    struct Rows {
        std::int64_t count = 0;
        std::function<Text(std::int64_t first, std::int64_t end, const std::function<bool()>& isCancelled)> read;
    };
    // Opens a deferred source's rows on the search's thread (building what they are read from);
    // `isCancelled` as for `Rows::read`.
    using Opener = std::function<Rows(const std::function<bool()>& isCancelled)>;

    // A source whose text and rows are read only when the search comes to it, on the search's
    // thread, and let go once searched: a long pane whose text is not kept (a folded pane's
    // unfolded text) costs its memory only while it is searched, and its owner's thread no time.
    // Where no match can run over a line break the search reads it a run of rows at a time.
    static SearchSource deferred(std::int64_t file, SearchPanel panel, QString label, Opener open)
    {
        SearchSource source;
        source.file = file;
        source.panel = panel;
        source.label = std::move(label);
        source.open_ = std::move(open);
        return source;
    }
    bool isDeferred() const { return static_cast<bool>(open_); }
    // A deferred source's rows, opened now; none for any other source.
    Rows opened(const std::function<bool()>& isCancelled = {}) const;
    // This source with its text and rows at hand: a deferred one's read now, all its rows at
    // once, any other shared.
    SearchSource loaded(const std::function<bool()>& isCancelled = {}) const;

    const std::vector<std::int64_t>& rowStarts() const
    {
        static const std::vector<std::int64_t> none;
        return rowStarts_ ? *rowStarts_ : none;
    }

    SearchPanelKey key() const { return { file, panel }; }

    // One hit per match range (UTF-16 location and length in `text`), in the order of the ranges,
    // placed in the last row that starts at or before the range; none without rows, none for a
    // range before the first row.
    std::vector<SearchHit> hits(std::span<const SearchRange> ranges) const;

private:
    std::shared_ptr<const std::vector<std::int64_t>> rowStarts_;
    Opener open_;
};

} // namespace tavlon
