#include "Search/SearchController.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <tuple>

#include "Support/MemoryRelease.h"
#include "Support/ChangedField.h"

namespace tavlon {

namespace {

std::u16string_view unitsOf(const QString& text)
{
    return { reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()) };
}

// Compared field by field: a run sorts up to a million hits.
bool hitBefore(const SearchHit& a, const SearchHit& b)
{
    if (a.file != b.file)
        return a.file < b.file;
    if (a.row != b.row)
        return a.row < b.row;
    if (a.panel != b.panel)
        return rawValue(a.panel) < rawValue(b.panel);
    return a.start < b.start;
}

// The boxes of one hit, in row order: the part of it on each row it covers with at least one unit
// of content (a row's line break is never part of a box). `starts` are the row starts of the
// source, `textLength` the length of its text, `endsWithLineFeed` whether its last unit is a line
// feed: that one is the last row's line break, not content of it.
void appendBoxes(const SearchHit& hit, std::int64_t index, const std::vector<std::int64_t>& starts,
    std::int64_t textLength, bool endsWithLineFeed, std::vector<SearchBox>& boxes)
{
    if (endsWithLineFeed)
        textLength = std::max(starts.empty() ? 0 : starts.back(), textLength - 1);
    const auto n = static_cast<std::int64_t>(starts.size());
    if (hit.row < 0 || hit.row >= n)
        return;
    std::int64_t r = hit.row;
    std::int64_t position = starts[static_cast<std::size_t>(r)] + hit.start;
    std::int64_t remaining = hit.length;
    while (remaining > 0 && r < n) {
        const std::int64_t rowStart = starts[static_cast<std::size_t>(r)];
        const std::int64_t next = r + 1 < n ? starts[static_cast<std::size_t>(r + 1)] : textLength + 1;
        const std::int64_t rowEnd = std::max(rowStart, next - 1);
        const std::int64_t room = rowEnd - position;
        const std::int64_t take = std::min(remaining, std::max<std::int64_t>(room, 0));
        if (room > 0)
            boxes.push_back({ r, position - rowStart, take, index });
        remaining -= take + 1; // the 1 is the line break
        ++r;
        if (r < n)
            position = starts[static_cast<std::size_t>(r)];
    }
}

// Held while a deferred source's text is read and searched. A run cancelled by the next key stops
// at its next check, but until then its text is alive: the run after it waits here rather than
// read a second long text beside it.
std::timed_mutex deferredTextInUse;

} // namespace

SearchController::SearchController(QObject* parent)
    : QObject(parent)
{
}

SearchController::~SearchController()
{
    cancelRun();
}

template <class T> void SearchController::assign(T& field, T value, Field name)
{
    if (storeChanged(field, std::move(value)))
        emit changed(name);
}

// --- Fields ---

void SearchController::setPresented(bool presented)
{
    assign(isPresented_, presented, Field::isPresented);
}

void SearchController::setQuery(const QString& query)
{
    if (query_ == query)
        return;
    query_ = query;
    emit changed(Field::query);
    run(true);
}

void SearchController::setOptions(const SearchOptions& options)
{
    if (options_ == options)
        return;
    options_ = options;
    emit changed(Field::options);
    run(true);
}

SearchHost* SearchController::host() const
{
    if (hostIsObject_ && !hostObject_)
        return nullptr;
    return host_;
}

void SearchController::setHost(SearchHost* host)
{
    host_ = host;
    QObject* object = dynamic_cast<QObject*>(host);
    hostIsObject_ = object != nullptr;
    hostObject_ = object;
    emit changed(Field::host);
}

// --- Operations ---

void SearchController::show()
{
    setPresented(true);
    ++focusNonce_;
    emit changed(Field::focusNonce);
    if (!query_.isEmpty())
        run(false);
}

void SearchController::hide()
{
    setPresented(false);
    cancelRun();
    assign(pendingStep_, std::optional<int>(), Field::pendingStep);
    clearResults();
}

void SearchController::toggle()
{
    if (isPresented_)
        hide();
    else
        show();
}

void SearchController::refresh()
{
    if (isPresented_ && !query_.isEmpty())
        run(false);
}

void SearchController::useSelection(const QString& text)
{
    // The first line, cut at a line feed; a carriage return in front of it goes with it.
    qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (end < 0)
        end = text.size();
    else if (end > 0 && text.at(end - 1) == QLatin1Char('\r'))
        --end;
    const QString line = text.left(end);
    if (line.isEmpty())
        return;
    const bool wasPresented = isPresented_;
    setPresented(true);
    if (line != query_)
        setQuery(line);
    else if (!wasPresented)
        run(false); // hiding emptied the results of this very query: search it again
}

void SearchController::step(int direction)
{
    if (!isPresented_ && !query_.isEmpty()) {
        assign(pendingStep_, std::optional<int>(direction), Field::pendingStep);
        show();
        return;
    }
    if (hits_.empty())
        return;
    const auto n = static_cast<std::int64_t>(hits_.size());
    std::int64_t index = 0;
    if (!currentIndex_)
        index = direction > 0 ? 0 : n - 1;
    else
        index = ((*currentIndex_ + direction) % n + n) % n;
    assign(currentIndex_, std::optional<std::int64_t>(index), Field::currentIndex);
    bumpGeneration();
    revealCurrent();
}

// --- Derived ---

bool SearchController::hasMatches() const
{
    if (!hits_.empty())
        return true;
    if (isPresented_)
        return false;
    return !query_.isEmpty();
}

QString SearchController::statusText() const
{
    return statusText({ query_, isQueryValid_, static_cast<std::int64_t>(hits_.size()), isTruncated_, currentIndex_,
        searchedFileCount_, static_cast<std::int64_t>(matchesByFile_.size()) });
}

QString SearchController::statusText(const StatusInputs& in)
{
    if (in.query.isEmpty())
        return {};
    if (!in.isQueryValid)
        return QStringLiteral("Invalid pattern");
    if (in.hitCount == 0)
        return QStringLiteral("Not found");
    QString count = QString::number(in.hitCount);
    if (in.isTruncated)
        count += QLatin1Char('+');
    QString text = in.currentIndex ? QStringLiteral("%1 of %2").arg(*in.currentIndex + 1).arg(count)
                                   : count + QStringLiteral(" matches");
    if (in.searchedFileCount >= 2 && in.matchedFileCount >= 2)
        text += QStringLiteral(" \u00B7 %1 files").arg(in.matchedFileCount);
    return text;
}

std::optional<SearchHit> SearchController::currentHit() const
{
    if (!currentIndex_ || *currentIndex_ < 0 || *currentIndex_ >= static_cast<std::int64_t>(hits_.size()))
        return std::nullopt;
    return hits_[static_cast<std::size_t>(*currentIndex_)];
}

std::optional<QString> SearchController::currentSourceLabel() const
{
    const std::optional<SearchHit> hit = currentHit();
    if (!hit)
        return std::nullopt;
    const auto ofFile = std::count_if(
        sources_.begin(), sources_.end(), [&](const auto& entry) { return entry.first.file == hit->file; });
    if (ofFile < 2)
        return std::nullopt;
    const auto found = sources_.find(hit->key());
    if (found == sources_.end())
        return std::nullopt;
    return found->second.label;
}

const std::vector<SearchBox>& SearchController::boxes(const SearchPanelKey& key) const
{
    static const std::vector<SearchBox> none;
    const auto found = boxesByPanel_.find(key);
    return found == boxesByPanel_.end() ? none : found->second;
}

std::optional<std::int64_t> SearchController::matchCount(std::int64_t file) const
{
    const auto found = matchesByFile_.find(file);
    if (found == matchesByFile_.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::int64_t> SearchController::matchedFileCount() const
{
    if (searchedFileCount_ < 2)
        return std::nullopt;
    return static_cast<std::int64_t>(matchesByFile_.size());
}

// --- Runs ---

void SearchController::cancelRun()
{
    if (runFlag_)
        runFlag_->store(true);
    runFlag_.reset();
    matching_.cancel();
    if (isRunning_) {
        isRunning_ = false;
        emit changed(Field::isRunning);
    }
}

void SearchController::clearResults()
{
    assign(hits_, std::vector<SearchHit>(), Field::hits);
    assign(currentIndex_, std::optional<std::int64_t>(), Field::currentIndex);
    assign(isTruncated_, false, Field::isTruncated);
    sources_.clear();
    emit changed(Field::sources);
    assign(boxesByPanel_, std::unordered_map<SearchPanelKey, std::vector<SearchBox>>(), Field::boxesByPanel);
    assign(matchesByFile_, std::map<std::int64_t, std::int64_t>(), Field::matchesByFile);
    assign(searchedFileCount_, std::int64_t { 0 }, Field::searchedFileCount);
    bumpGeneration();
}

void SearchController::bumpGeneration()
{
    ++generation_;
    emit changed(Field::generation);
}

void SearchController::run(bool reveal)
{
    cancelRun();
    if (!isPresented_)
        return;
    assign(isQueryValid_, TextSearch::isValidPattern(unitsOf(query_), options_), Field::isQueryValid);
    if (query_.isEmpty() || !isQueryValid_) {
        clearResults();
        return;
    }
    std::optional<Anchor> anchor;
    if (std::optional<SearchHit> hit = currentHit()) {
        if (const SearchHost* host = this->host())
            hit = host->hitInNextTexts(*hit);
        anchor = Anchor { hit->file, hit->row, hit->panel };
    }

    const CancelFlag flag = makeCancelFlag();
    runFlag_ = flag;
    isRunning_ = true;
    emit changed(Field::isRunning);

    const QPointer<SearchController> self(this);
    auto afterPreparation = [self, flag, query = query_, options = options_, anchor, reveal] {
        if (!self || flag->load())
            return;
        SearchHost* host = self->host();
        std::vector<SearchSource> sources = host ? host->searchSources() : std::vector<SearchSource> {};
        if (flag->load())
            return; // the host's reading started another run or hid the bar
        // The matching reads the sources; once it has delivered, the outcome takes them over (no
        // copy of their row tables is made for it).
        auto shared = std::make_shared<std::vector<SearchSource>>(std::move(sources));
        self->matching_.start(
            [query, options, shared, flag](const CancelFlag& slotFlag) {
                const std::vector<SearchSource>& read = *shared;
                return search(query, options, read, [&] { return flag->load() || slotFlag->load(); });
            },
            [self, flag, shared, anchor, reveal](Outcome outcome) {
                if (!self || flag->load())
                    return;
                self->apply(std::move(outcome), std::move(*shared), anchor, reveal);
            });
    };
    if (SearchHost* host = this->host())
        host->prepareSearch(std::move(afterPreparation));
    else
        afterPreparation();
}

void SearchController::apply(
    Outcome outcome, std::vector<SearchSource> sources, std::optional<Anchor> anchor, bool reveal)
{
    runFlag_.reset();
    if (isRunning_) {
        isRunning_ = false;
        emit changed(Field::isRunning);
    }
    assign(hits_, std::move(outcome.hits), Field::hits);
    assign(isTruncated_, outcome.isTruncated, Field::isTruncated);
    std::unordered_map<SearchPanelKey, SearchSource> byKey;
    std::set<std::int64_t> files;
    for (SearchSource& source : sources) {
        files.insert(source.file);
        byKey.try_emplace(source.key(), std::move(source));
    }
    sources_ = std::move(byKey);
    emit changed(Field::sources);
    assign(boxesByPanel_, std::move(outcome.boxes), Field::boxesByPanel);
    assign(matchesByFile_, std::move(outcome.matchesByFile), Field::matchesByFile);
    assign(searchedFileCount_, static_cast<std::int64_t>(files.size()), Field::searchedFileCount);

    std::optional<std::int64_t> current;
    if (!hits_.empty()) {
        current = 0;
        if (anchor) {
            // The first hit at or after the anchor's file, row and panel; the start plays no part.
            const auto at = std::find_if(hits_.begin(), hits_.end(), [&](const SearchHit& hit) {
                return std::tuple(hit.file, hit.row, rawValue(hit.panel))
                    >= std::tuple(anchor->file, anchor->row, rawValue(anchor->panel));
            });
            current = at == hits_.end() ? 0 : static_cast<std::int64_t>(at - hits_.begin());
        }
    }
    assign(currentIndex_, current, Field::currentIndex);
    bumpGeneration();

    if (pendingStep_) {
        const int direction = *pendingStep_;
        assign(pendingStep_, std::optional<int>(), Field::pendingStep);
        if (!hits_.empty())
            assign(currentIndex_,
                std::optional<std::int64_t>(direction > 0 ? 0 : static_cast<std::int64_t>(hits_.size()) - 1),
                Field::currentIndex);
        bumpGeneration();
        revealCurrent();
    } else if (reveal) {
        revealCurrent();
    }
    // Each run copies its sources' row tables and builds its hits on a pool thread; what the run
    // before this one held is freed now. Left in the allocator's heaps, a few keystrokes over a
    // long comparison kept over 100 MB the process no longer used.
    releaseFreedMemory();
}

void SearchController::revealCurrent()
{
    const std::optional<SearchHit> hit = currentHit();
    if (!hit)
        return;
    // A step made after the host laid its texts out anew, before the run over them has come in, is
    // a hit of the texts the last run read: the host places it in the ones it shows.
    if (SearchHost* host = this->host())
        host->revealSearchHit(host->hitInNextTexts(*hit));
}

// --- Matching ---

SearchController::Outcome SearchController::search(const QString& query, const SearchOptions& options,
    const std::vector<SearchSource>& sources, const std::function<bool()>& isCancelled, std::int64_t rowsAtOnce)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    const std::u16string_view pattern = unitsOf(query);
    const bool withinRows = TextSearch::staysWithinLines(pattern, options);
    rowsAtOnce = std::max<std::int64_t>(rowsAtOnce, 1);
    Outcome outcome;
    std::int64_t total = 0;
    // What the boxes need of each source once it is searched: its rows and its text's length, or
    // for a source searched a run of rows at a time, only its key (no hit of it leaves its row).
    // The text of a deferred source is read when its turn comes and let go once searched, so a
    // run over several long panes holds one of their texts at a time.
    struct Searched {
        SearchSource rows;
        std::int64_t textLength = 0;
        bool isInRuns = false;
        bool endsWithLineFeed = false;
    };
    std::vector<Searched> searched;
    searched.reserve(sources.size());
    const auto addHits = [&](const std::vector<SearchHit>& hits) {
        if (!hits.empty())
            outcome.matchesByFile[hits.front().file] += static_cast<std::int64_t>(hits.size());
        total += static_cast<std::int64_t>(hits.size());
        outcome.hits.insert(outcome.hits.end(), hits.begin(), hits.end());
    };
    for (const SearchSource& original : sources) {
        if (cancelled())
            return {};
        std::unique_lock<std::timed_mutex> reading(deferredTextInUse, std::defer_lock);
        if (original.isDeferred())
            while (!reading.try_lock_for(std::chrono::milliseconds(2)))
                if (cancelled())
                    return {};
        // Once searched the text is let go. A deferred text's pages go back to the system before
        // the next one is read: the allocator would keep them for reuse, and the next long text,
        // read on another thread, would take new ones beside them.
        const auto letGo = [&reading](SearchSource& searchedSource) {
            searchedSource.text = QString();
            if (reading.owns_lock()) {
                releaseFreedMemoryNow();
                reading.unlock();
            }
        };
        const std::int64_t room = matchLimitInAll - total;
        // The run is full when there is no room: any further match makes it truncated, and ends it.
        const std::int64_t limit = std::min(matchLimitPerSource, std::max<std::int64_t>(room, 0));

        if (original.isDeferred() && withinRows) {
            const SearchSource::Rows rows = original.opened(isCancelled);
            if (cancelled())
                return {};
            std::vector<SearchHit> hits;
            bool isTruncated = false;
            for (std::int64_t first = 0; first < rows.count && !isTruncated; first += rowsAtOnce) {
                const std::int64_t end = std::min(rows.count, first + rowsAtOnce);
                SearchSource::Text read = rows.read(first, end, isCancelled);
                if (cancelled())
                    return {};
                const SearchSource run(
                    original.file, original.panel, QString(), std::move(read.text), std::move(read.rowStarts));
                const std::int64_t wanted = limit - static_cast<std::int64_t>(hits.size());
                // With every wanted hit found, one more match anywhere makes the source truncated.
                const TextSearch::Result found = TextSearch::find(
                    pattern, unitsOf(run.text), options, std::max<std::int64_t>(wanted, 1), isCancelled);
                if (wanted <= 0) {
                    isTruncated = !found.ranges.empty();
                    continue;
                }
                isTruncated = found.isTruncated;
                for (SearchHit hit : run.hits(found.ranges)) {
                    hit.row += first;
                    hits.push_back(hit);
                }
            }
            SearchSource keyOnly;
            keyOnly.file = original.file;
            keyOnly.panel = original.panel;
            letGo(keyOnly);
            if (isTruncated)
                outcome.isTruncated = true;
            if (room <= 0 && isTruncated)
                break;
            addHits(hits);
            searched.push_back({ std::move(keyOnly), 0, true });
            continue;
        }

        SearchSource source = original.loaded(isCancelled);
        if (cancelled())
            return {};
        const auto textLength = static_cast<std::int64_t>(source.text.size());
        const bool endsWithLineFeed = source.text.endsWith(QLatin1Char('\n'));
        if (room <= 0) {
            if (!TextSearch::find(pattern, unitsOf(source.text), options, 1, isCancelled).ranges.empty()) {
                outcome.isTruncated = true;
                break;
            }
            letGo(source);
            searched.push_back({ std::move(source), textLength, false, endsWithLineFeed });
            continue;
        }
        const TextSearch::Result found = TextSearch::find(pattern, unitsOf(source.text), options, limit, isCancelled);
        letGo(source);
        if (found.isTruncated)
            outcome.isTruncated = true;
        addHits(source.hits(found.ranges));
        searched.push_back({ std::move(source), textLength, false, endsWithLineFeed });
    }
    if (cancelled())
        return {};
    std::sort(outcome.hits.begin(), outcome.hits.end(), hitBefore);

    // The first source of each key serves the boxes of every hit with that key.
    std::unordered_map<SearchPanelKey, const Searched*> byKey;
    for (const Searched& source : searched)
        byKey.try_emplace(source.rows.key(), &source);
    const Searched* source = nullptr;
    std::vector<SearchBox>* boxes = nullptr;
    std::optional<SearchPanelKey> key;
    for (std::size_t i = 0; i < outcome.hits.size(); ++i) {
        if ((i & 255) == 0 && cancelled())
            return {};
        const SearchHit& hit = outcome.hits[i];
        if (!key || *key != hit.key()) {
            key = hit.key();
            const auto found = byKey.find(*key);
            source = found == byKey.end() ? nullptr : found->second;
            boxes = source ? &outcome.boxes[*key] : nullptr;
        }
        if (source && source->isInRuns)
            boxes->push_back({ hit.row, hit.start, hit.length, static_cast<std::int64_t>(i) });
        else if (source)
            appendBoxes(hit, static_cast<std::int64_t>(i), source->rows.rowStarts(), source->textLength,
                source->endsWithLineFeed, *boxes);
    }
    // Panes whose every hit covered only line breaks keep no empty list.
    std::erase_if(outcome.boxes, [](const auto& entry) { return entry.second.empty(); });
    return outcome;
}

} // namespace tavlon
