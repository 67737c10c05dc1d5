#include "RowModel/LongRowWrap.h"

#include <QtCore/QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
#include <optional>

namespace tavlon::LongRowWrap {

namespace {

// How much of the row one read takes: many lines, so a read is rare, and far more than one line.
constexpr std::int64_t readSize = 1 << 16;
static_assert(readSize > 4 * longestLine);

// Punctuation a line may break after, as it does after a blank.
bool breaksAfter(char16_t u)
{
    switch (u) {
    case u',':
    case u';':
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u'(':
    case u')':
        return true;
    default:
        return false;
    }
}

// The part of the row a read answered.
struct Window {
    QStringView text;
    std::int64_t start = 0;
    std::int64_t end() const { return start + text.size(); }
    char16_t at(std::int64_t index) const { return text[index - start].unicode(); }
};

// Where the line that starts at `lineStart` ends (where the next one starts), the window holding
// its text and the code unit after it.
std::int64_t lineEnd(const Window& window, std::int64_t lineStart, std::int64_t length, double width,
    const Advances& advances)
{
    double x = 0;
    std::int64_t lastBreak = -1;
    const std::int64_t limit = std::min(length, lineStart + longestLine);
    const auto breakHere = [&](std::int64_t at) { return lastBreak > lineStart ? lastBreak : at; };
    std::int64_t i = lineStart;
    while (i < length) {
        if (i >= limit)
            return breakHere(i);
        const char16_t u = window.at(i);
        if (u == u' ') {
            // Blanks hang past the line's end; the line may break after them.
            x += advances.of(u' ');
            lastBreak = ++i;
            continue;
        }
        if (u == u'\t') {
            x = advances.afterTab(x);
            lastBreak = ++i;
            continue;
        }
        char32_t c = u;
        std::int64_t units = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < window.end() && QChar::isLowSurrogate(window.at(i + 1))) {
            c = QChar::surrogateToUcs4(u, window.at(i + 1));
            units = 2;
        }
        const double w = advances.of(c);
        if (w > 0 && i > lineStart && x + w > width)
            return breakHere(i);
        // A mark belongs to the character before it: no line starts with one.
        if (lastBreak == i && QChar::isMark(c))
            lastBreak = -1;
        x += w;
        i += units;
        if (breaksAfter(u))
            lastBreak = i;
    }
    return length;
}

// A row wrapped whole, as the kept rows know it.
struct WholeRowKey {
    std::size_t textHash = 0;
    std::int64_t length = 0;
    double width = 0;
    QString fontKey;
    double tabStop = 0;
    friend bool operator==(const WholeRowKey&, const WholeRowKey&) = default;
};

// A few panes show a minified file's row at a time (three in a merge), each measured and laid out.
constexpr std::size_t wholeRowsKept = 8;

// The hash of a row of an unchanging text.
struct FixedHash {
    std::weak_ptr<const void> owner;
    // The object itself: owners that share one life (parts of one whole) are told apart by it.
    const void* object = nullptr;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::size_t hash = 0;
};

struct WholeRows {
    std::mutex lock;
    std::atomic<std::uint64_t> generation { 0 };
    std::list<std::pair<WholeRowKey, std::shared_ptr<const std::vector<std::int64_t>>>> rows; // newest first
    std::list<FixedHash> hashes; // newest first
};

// Never destroyed: the measure pool's threads read and keep rows until that pool, made before this
// and so destroyed after it at exit, has waited for them.
WholeRows& wholeRows()
{
    static WholeRows* kept = new WholeRows;
    return *kept;
}

// The hash of the row's text, read in parts that start at the same offsets whoever reads it.
std::atomic<std::uint64_t> rowsReadForHashes { 0 };

std::size_t textHash(const Reader& read, std::int64_t length)
{
    rowsReadForHashes.fetch_add(1, std::memory_order_relaxed);
    // Not zero: Qt hashes long keys its fastest way only from a starting value other than zero.
    std::size_t hash = 0x9e3779b97f4a7c15ULL;
    for (std::int64_t from = 0; from < length; from += readSize) {
        const std::int64_t to = std::min(length, from + readSize);
        const QStringView part = read(from, to);
        if (part.size() != to - from)
            return 0;
        hash = qHash(part, hash);
    }
    return hash;
}

} // namespace

Advances::Advances(const QFont& font, double tabStop)
    : metrics_(font)
    , fontKey_(font.key())
    , tabStop_(tabStop)
{
    for (char16_t u = 0; u < 0x80; ++u)
        ascii_[u] = metrics_.horizontalAdvance(QChar(u));
}

double Advances::other(char32_t c) const
{
    if (const auto found = others_.constFind(c); found != others_.constEnd())
        return *found;
    const double advance = c > 0xFFFF || !QChar::isSurrogate(char16_t(c))
        ? metrics_.horizontalAdvance(QString::fromUcs4(&c, 1))
        : metrics_.horizontalAdvance(QChar(char16_t(c)));
    others_.insert(c, advance);
    return advance;
}

double Advances::afterTab(double x) const
{
    if (!(tabStop_ > 0))
        return x + of(u' ');
    // A pen a hair short of a stop goes on to the next one, as Qt places tabs.
    return (std::floor(x / tabStop_ + 1e-6) + 1) * tabStop_;
}

double widthOf(QStringView text, const Advances& advances, double x)
{
    const double start = x;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\t') {
            x = advances.afterTab(x);
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(u, text[++i].unicode());
        x += advances.of(c);
    }
    return x - start;
}

namespace {

// The joins of a `Stop` in ascending order, looked up at ever later places.
class Joins {
public:
    Joins(const Stop& stop, std::int64_t length)
        : listed_(stop.joins.begin())
        , listedEnd_(stop.joins.end())
        , evenFrom_(stop.evenFrom)
        , evenStep_(stop.evenStep)
        , length_(length)
    {
    }

    // The first join at or after `at`; none past the last. `at` never goes back between calls.
    std::optional<std::int64_t> firstFrom(std::int64_t at)
    {
        while (listed_ != listedEnd_ && *listed_ < at)
            ++listed_;
        if (listed_ != listedEnd_)
            return *listed_;
        if (evenStep_ <= 0)
            return std::nullopt;
        const std::int64_t steps = at <= evenFrom_ ? 0 : (at - evenFrom_ + evenStep_ - 1) / evenStep_;
        const std::int64_t join = evenFrom_ + steps * evenStep_;
        return join < length_ ? std::optional(join) : std::nullopt;
    }

private:
    std::span<const std::int64_t>::iterator listed_;
    std::span<const std::int64_t>::iterator listedEnd_;
    std::int64_t evenFrom_;
    std::int64_t evenStep_;
    std::int64_t length_;
};

// `wrap`, with the starts it finds appended to those `lines` holds already.
Lines wrapAppending(Lines lines, const Reader& read, std::int64_t length, std::int64_t from, double width,
    const Advances& advances, const Stop& stop)
{
    lines.reached = length;
    Joins joins(stop, length);
    Window window;
    std::int64_t lineStart = std::clamp<std::int64_t>(from, 0, length);
    std::int64_t wrapped = 0;
    while (lineStart < length) {
        if (window.end() < std::min(length, lineStart + longestLine + 2) || lineStart < window.start)
            window = { read(lineStart, std::min(length, lineStart + readSize)), lineStart };
        const std::int64_t end = lineEnd(window, lineStart, length, width, advances);
        const std::optional<std::int64_t> inLine = joins.firstFrom(lineStart + 1);
        if (wrapped >= stop.linesWanted && inLine && *inLine <= end) {
            // Enough lines: this one ends early where an old one starts, and the old lines stay.
            lines.reached = *inLine;
            lines.joined = true;
            lines.cutShort = *inLine != end;
            return lines;
        }
        if (end >= length)
            return lines;
        ++wrapped;
        if (const std::optional<std::int64_t> atEnd = joins.firstFrom(end); atEnd && *atEnd == end) {
            lines.reached = end;
            lines.joined = true;
            return lines;
        }
        lines.starts.push_back(end);
        lineStart = end;
    }
    return lines;
}

} // namespace

Lines wrap(const Reader& read, std::int64_t length, std::int64_t from, double width, const Advances& advances,
    const Stop& stop)
{
    return wrapAppending({}, read, length, from, width, advances, stop);
}

namespace {

std::shared_ptr<const std::vector<std::int64_t>> kept(const WholeRowKey& key)
{
    WholeRows& kept = wholeRows();
    const std::lock_guard guard(kept.lock);
    const auto found
        = std::find_if(kept.rows.begin(), kept.rows.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == kept.rows.end())
        return nullptr;
    kept.rows.splice(kept.rows.begin(), kept.rows, found);
    return found->second;
}

// The same object in the same life: an object gone may have another at its address, and parts of
// one whole share its life.
bool sameOwner(const FixedHash& entry, const std::shared_ptr<const void>& owner)
{
    return entry.object == owner.get() && !entry.owner.owner_before(owner) && !owner.owner_before(entry.owner);
}

// The row's hash, read through unless its unchanging text was hashed lately. An owner that is gone
// no longer names its text, so its hashes are dropped.
std::size_t rowHash(const Reader& read, std::int64_t length, const FixedText& fixed)
{
    if (!read)
        return 0;
    const std::shared_ptr<const void> owner = fixed.owner.lock();
    if (!owner)
        return textHash(read, length);
    WholeRows& kept = wholeRows();
    {
        const std::lock_guard guard(kept.lock);
        std::erase_if(kept.hashes, [](const FixedHash& entry) { return entry.owner.expired(); });
        const auto found = std::ranges::find_if(kept.hashes, [&](const FixedHash& entry) {
            return sameOwner(entry, owner) && entry.offset == fixed.offset && entry.length == length;
        });
        if (found != kept.hashes.end())
            return found->hash;
    }
    const std::size_t hash = textHash(read, length);
    if (hash == 0)
        return 0;
    const std::lock_guard guard(kept.lock);
    kept.hashes.push_front({ owner, owner.get(), fixed.offset, length, hash });
    if (kept.hashes.size() > wholeRowsKept)
        kept.hashes.pop_back();
    return hash;
}

WholeRowKey keyOf(
    const Reader& read, std::int64_t length, double width, const Advances& advances, const FixedText& fixed = {})
{
    return { rowHash(read, length, fixed), length, width, advances.fontKey(), advances.tabStop() };
}

// Keeps the row's lines, newest first: a row kept already moves to the front with these lines.
void keep(const WholeRowKey& key, std::shared_ptr<const std::vector<std::int64_t>> starts)
{
    WholeRows& rows = wholeRows();
    const std::lock_guard guard(rows.lock);
    std::erase_if(rows.rows, [&](const auto& entry) { return entry.first == key; });
    rows.rows.emplace_front(key, std::move(starts));
    if (rows.rows.size() > wholeRowsKept)
        rows.rows.pop_back();
    ++rows.generation;
}

} // namespace

// Whether a row of this length, width, font and tab stops is kept at all: reading a row of tens of
// megabytes through for its hash is the costly part of a look-up, and most look-ups (a row drawn
// for the first time) find no row of its length.
namespace {
bool mayBeKept(std::int64_t length, double width, const Advances& advances)
{
    WholeRows& kept = wholeRows();
    const std::lock_guard guard(kept.lock);
    return std::ranges::any_of(kept.rows, [&](const auto& entry) {
        const WholeRowKey& key = entry.first;
        return key.length == length && key.width == width && key.fontKey == advances.fontKey()
            && key.tabStop == advances.tabStop();
    });
}
} // namespace

std::shared_ptr<const std::vector<std::int64_t>> sharedWholeWrap(std::vector<std::int64_t> starts)
{
    // Kept for as long as a pane shows the row: without the room the vector grew into.
    if (starts.capacity() - starts.size() > starts.size() / 16)
        starts.shrink_to_fit();
    return std::make_shared<const std::vector<std::int64_t>>(std::move(starts));
}

std::shared_ptr<const std::vector<std::int64_t>> keptRowStarts(
    const Reader& read, std::int64_t length, double width, const Advances& advances, const FixedText& fixed)
{
    if (!mayBeKept(length, width, advances))
        return nullptr;
    const WholeRowKey key = keyOf(read, length, width, advances, fixed);
    return key.textHash == 0 ? nullptr : kept(key);
}

std::shared_ptr<const std::vector<std::int64_t>> wholeRowStarts(
    const Reader& read, std::int64_t length, double width, const Advances& advances, const FixedText& fixed)
{
    const WholeRowKey key = keyOf(read, length, width, advances, fixed);
    if (key.textHash != 0)
        if (auto starts = kept(key))
            return starts;
    Lines lines;
    lines.starts.push_back(0);
    lines = wrapAppending(std::move(lines), read, length, 0, width, advances, {});
    auto starts = sharedWholeWrap(std::move(lines.starts));
    if (key.textHash != 0)
        keep(key, starts);
    return starts;
}

void keepWholeRowStarts(const Reader& read, std::int64_t length, double width, const Advances& advances,
    std::shared_ptr<const std::vector<std::int64_t>> starts, const FixedText& sameText)
{
    // Hashed under the equal unchanging text: `read` is read through once, for both.
    const WholeRowKey key = keyOf(read, length, width, advances, sameText);
    if (key.textHash != 0 && starts && !starts->empty())
        keep(key, std::move(starts));
}

void carryHash(const FixedText& from, const FixedText& to, std::int64_t length)
{
    const std::shared_ptr<const void> source = from.owner.lock();
    const std::shared_ptr<const void> target = to.owner.lock();
    if (!source || !target)
        return;
    WholeRows& kept = wholeRows();
    const std::lock_guard guard(kept.lock);
    std::erase_if(kept.hashes, [](const FixedHash& entry) { return entry.owner.expired(); });
    const auto known = [&](const std::shared_ptr<const void>& owner, std::int64_t offset) {
        return std::ranges::find_if(kept.hashes, [&](const FixedHash& entry) {
            return sameOwner(entry, owner) && entry.offset == offset && entry.length == length;
        });
    };
    const auto found = known(source, from.offset);
    if (found == kept.hashes.end() || known(target, to.offset) != kept.hashes.end())
        return;
    const std::size_t hash = found->hash;
    kept.hashes.push_front({ target, target.get(), to.offset, length, hash });
    if (kept.hashes.size() > wholeRowsKept)
        kept.hashes.pop_back();
}

std::uint64_t rowsHashed()
{
    return rowsReadForHashes.load(std::memory_order_relaxed);
}

std::uint64_t keptGeneration()
{
    return wholeRows().generation.load();
}

std::int64_t lineCount(QStringView text, double width, const Advances& advances)
{
    const Reader read = [text](std::int64_t from, std::int64_t to) { return text.sliced(from, to - from); };
    return std::max<std::int64_t>(std::int64_t(wholeRowStarts(read, text.size(), width, advances)->size()), 1);
}

} // namespace tavlon::LongRowWrap
