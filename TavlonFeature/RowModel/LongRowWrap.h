#pragma once

#include <QtCore/QHash>
#include <QtCore/QStringView>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

// A very long row (the one line of a minified file holds megabytes) is not shaped whole to find
// where its lines break: shaping costs about a microsecond a character and keeps tens of bytes of
// glyphs for each. Its lines break where the advances of its characters in the font, added up,
// reach the width of the line: after the last blank or punctuation that fits when the line has one,
// else before the character that does not fit. The panes' font is monospaced, so for the ASCII text
// such rows hold the sums are the widths the shaped lines take; each line is then shaped alone, when
// it is drawn.
namespace tavlon::LongRowWrap {

// Rows longer than this many UTF-16 code units are wrapped, placed and drawn by advances.
inline constexpr std::int64_t shortestRow = 200'000;
// No line holds more code units than this (a run of characters that take no room).
inline constexpr std::int64_t longestLine = 2048;

// The advance of each character in one font, and where a tab takes the pen.
class Advances {
public:
    Advances(const QFont& font, double tabStop);

    // The advance of a code point other than the tab.
    double of(char32_t c) const
    {
        if (c < 0x80)
            return ascii_[c];
        return other(c);
    }
    // Where a tab at `x` moves the pen: the next tab stop.
    double afterTab(double x) const;
    double tabStop() const { return tabStop_; }
    // Names the font the advances are of: equal keys, equal advances.
    const QString& fontKey() const { return fontKey_; }

private:
    double other(char32_t c) const;

    QFontMetricsF metrics_;
    QString fontKey_;
    double tabStop_ = 0;
    std::array<double, 0x80> ascii_ {};
    mutable QHash<char32_t, double> others_;
};

// The width of a run of text that starts a line (or stands at `x`), by advances.
double widthOf(QStringView text, const Advances& advances, double x = 0);

// Reads the row's characters from `from` up to `to`; the view stays valid until the next read.
using Reader = std::function<QStringView(std::int64_t from, std::int64_t to)>;

// Where lines wrapped from `from` (where a line starts) on start, and where the wrapping stopped.
struct Lines {
    // The start of every line after the first, in order.
    std::vector<std::int64_t> starts;
    // Where the last line ends: the row's end, or a join.
    std::int64_t reached = 0;
    // The last line ended at a join: there the lines go on as they were.
    bool joined = false;
    // It ended there because enough lines were laid out, not because a line starts there.
    bool cutShort = false;
};

// When to stop before the row's end: at a join (ascending) where a line starts, the lines from
// there on being the old ones; and, once `linesWanted` lines are wrapped, at the first join that
// falls inside the next line (which then ends early there).
struct Stop {
    std::span<const std::int64_t> joins;
    std::int64_t linesWanted = std::numeric_limits<std::int64_t>::max();
    // After `joins`, more joins every `evenStep` code units from `evenFrom` on, below the row's end
    // (none when `evenStep` is 0): lines a layout guesses without writing each one out.
    std::int64_t evenFrom = 0;
    std::int64_t evenStep = 0;
};

// Wraps the row of `length` code units from `from` at `width`.
Lines wrap(const Reader& read, std::int64_t length, std::int64_t from, double width, const Advances& advances,
    const Stop& stop = {});

// Where a row's text stands when it cannot change while its owner lives (a document no edit changes
// in place): the row is then read through for its hash once, however often its kept lines are
// looked up (a pane's layout and its measure both look up the row of a new document). Empty: the
// text may change, and every look-up reads it through.
struct FixedText {
    std::weak_ptr<const void> owner;
    // Where the row starts in the owner's text.
    std::int64_t offset = 0;
};

// The start of every line of the row of `length` code units wrapped whole at `width`: 0, then what
// `wrap` from 0 finds. The last few rows wrapped whole are kept, by their text, width, font and tab
// stops: a row's measure and its layout in a pane wrap the same row, and whichever comes second takes
// the lines the first found instead of reading the row through again. A layout shows the kept starts
// themselves, without a copy of its own, until its row is edited. Safe to call from any thread.
std::shared_ptr<const std::vector<std::int64_t>> wholeRowStarts(const Reader& read, std::int64_t length, double width,
    const Advances& advances, const FixedText& fixed = {});

// `starts` (every line's start, 0 first) as a whole wrap is kept and shared: without the room the
// vector grew into, since it stays for as long as a pane shows its row.
std::shared_ptr<const std::vector<std::int64_t>> sharedWholeWrap(std::vector<std::int64_t> starts);

// The same when the row is one of those kept, else nothing (nothing is wrapped).
std::shared_ptr<const std::vector<std::int64_t>> keptRowStarts(const Reader& read, std::int64_t length, double width,
    const Advances& advances, const FixedText& fixed = {});

// Keeps `starts` (the start of every line, 0 first) as the lines of the row of `length` code units
// wrapped whole at `width`: a layout whose lines were wrapped again piece by piece as the row
// was edited, and now are the row's whole wrap, hands them on so that a new text of the same row (the
// comparison made again after a save) is not wrapped through again. `sameText`, when given, is an
// unchanging text its owner compared with what `read` reads and found equal (a pane's new document
// of the lines it shows): the hash read through here is kept for it too, so its measure and layout
// do not read it through again. Safe to call from any thread.
void keepWholeRowStarts(const Reader& read, std::int64_t length, double width, const Advances& advances,
    std::shared_ptr<const std::vector<std::int64_t>> starts, const FixedText& sameText = {});

// The row of `length` code units at `to` holds the same text as the one at `from`: its owner
// compared them and found them equal (a pane's new document of the lines it shows, beside the
// document shown). The hash `from` was read through for, when it is known, is kept for `to` as well,
// so `to` is not read through for it. Nothing is carried when `from`'s hash is not known or either
// owner is gone. Safe to call from any thread.
void carryHash(const FixedText& from, const FixedText& to, std::int64_t length);

// How many times a row was read through for its hash, in this process: what the kept and carried
// hashes save is seen in it.
std::uint64_t rowsHashed();

// Moves on each time a row's lines are kept: a layout waiting for its row's whole wrap asks
// `keptRowStarts` (which reads the row through) again only when this moved.
std::uint64_t keptGeneration();

// The number of lines a row's whole text wraps into (at least 1).
std::int64_t lineCount(QStringView text, double width, const Advances& advances);

} // namespace tavlon::LongRowWrap
