#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Search/FindCommands.h"
#include "Panes/SearchBox.h"
#include "Search/SearchHost.h"
#include "Search/SearchSource.h"
#include "Support/BackgroundTask.h"
#include "TextSearch.h"

namespace tavlon {

// The search of one searchable comparison: whether its find bar is shown, the query and options,
// the sorted hits of the last run with the current one, and per pane the boxes its panes draw.
// The matching itself runs on the thread pool over copies of the host's sources; a run awaits the
// host's preparation first, and its outcome is applied here on the main thread. Starting a run,
// hiding the bar, or a run started while the bar is hidden cancels the run before, and a cancelled
// run never applies.
//
// Observation: every field announces a write through `changed(field)`, a write that leaves an
// equal value announces nothing; `sources` and `host` announce every write, `generation` and
// `focusNonce` only ever go up by one. Main thread only.
class SearchController : public QObject, public FindCommandSource {
    Q_OBJECT

public:
    enum class Field {
        isPresented,
        query,
        options,
        hits,
        currentIndex,
        isTruncated,
        isQueryValid,
        generation,
        focusNonce,
        host,
        sources,
        boxesByPanel,
        matchesByFile,
        isRunning,
        pendingStep,
        searchedFileCount,
    };
    Q_ENUM(Field)

    // The most hits one source yields, and the most of a whole run (over all sources).
    static constexpr std::int64_t matchLimitPerSource = TextSearch::matchLimit;
    static constexpr std::int64_t matchLimitInAll = 1000000;

    // What one run found: every hit of every source, sorted by file, row, panel and start; the
    // boxes of each pane; the hits per file (only files with hits); and whether a source stopped
    // at its match limit or the run at its overall limit.
    struct Outcome {
        std::vector<SearchHit> hits;
        std::unordered_map<SearchPanelKey, std::vector<SearchBox>> boxes;
        std::map<std::int64_t, std::int64_t> matchesByFile;
        bool isTruncated = false;
        bool operator==(const Outcome&) const = default;
    };

    explicit SearchController(QObject* parent = nullptr);
    ~SearchController() override;

    // --- Fields ---
    bool isPresented() const override { return isPresented_; }
    // Changes only the field (a view binding to it); neither searches nor clears.
    void setPresented(bool presented);
    const QString& query() const { return query_; }
    // A different query starts a run that reveals its current hit.
    void setQuery(const QString& query);
    const SearchOptions& options() const { return options_; }
    // Different options start a run that reveals its current hit.
    void setOptions(const SearchOptions& options);
    const std::vector<SearchHit>& hits() const { return hits_; }
    const std::optional<std::int64_t>& currentIndex() const { return currentIndex_; }
    bool isTruncated() const { return isTruncated_; }
    // False only for a regular expression that does not compile.
    bool isQueryValid() const { return isQueryValid_; }
    std::int64_t generation() const { return generation_; }
    std::int64_t focusNonce() const { return focusNonce_; }
    // The searched model, held weakly (the host owns the controller). Setting it starts nothing.
    SearchHost* host() const;
    void setHost(SearchHost* host);
    const std::unordered_map<SearchPanelKey, SearchSource>& sources() const { return sources_; }
    const std::unordered_map<SearchPanelKey, std::vector<SearchBox>>& boxesByPanel() const { return boxesByPanel_; }
    const std::map<std::int64_t, std::int64_t>& matchesByFile() const { return matchesByFile_; }
    // A run is in progress (preparing or matching).
    bool isRunning() const { return isRunning_; }
    const std::optional<int>& pendingStep() const { return pendingStep_; }
    std::int64_t searchedFileCount() const { return searchedFileCount_; }

    // --- Operations ---
    // Shows the bar, moves the focus into its field (`focusNonce`), and searches a query there is,
    // keeping the current hit where it was without scrolling to it.
    void show() override;
    // Hides the bar, cancels the run and empties every result; query and options stay.
    void hide() override;
    void toggle();
    // Searches again without revealing, when the bar is shown with a query: the host's texts
    // changed.
    void refresh();
    // Searches for the first line of a selection (cut at LF or CR LF) and shows the bar; nothing
    // when that line is empty. Does not move the focus.
    void useSelection(const QString& text) override;
    // +1 to the next hit, -1 to the previous one, wrapping around; with the bar hidden and a query
    // present, shows the bar, searches, and takes the step when the run applies.
    void step(int direction) override;

    // --- Derived ---
    // There are hits, or the bar is hidden while a query exists (so a step can search).
    bool hasMatches() const override;
    // "", "Invalid pattern", "Not found", "42 matches", "3 of 42", "3 of 42 · 5 files", with "+"
    // after a truncated count.
    QString statusText() const;
    // The status line from the values it reads.
    struct StatusInputs {
        QString query;
        bool isQueryValid = true;
        std::int64_t hitCount = 0;
        bool isTruncated = false;
        std::optional<std::int64_t> currentIndex;
        std::int64_t searchedFileCount = 0;
        std::int64_t matchedFileCount = 0;
    };
    static QString statusText(const StatusInputs& inputs);
    std::optional<SearchHit> currentHit() const;
    // The label of the current hit's source when its file has two or more sources.
    std::optional<QString> currentSourceLabel() const;
    // A pane's boxes, or none.
    const std::vector<SearchBox>& boxes(const SearchPanelKey& key) const;
    std::int64_t matchCount() const { return static_cast<std::int64_t>(hits_.size()); }
    std::optional<std::int64_t> matchCount(std::int64_t file) const;
    // The files with hits, when two or more files were searched.
    std::optional<std::int64_t> matchedFileCount() const;
    bool hasHits() const { return !hits_.empty(); }

    // Rows of a deferred source read and searched at a time where no match can run over a line
    // break: a long pane's text then costs a run's memory, not the whole pane's.
    static constexpr std::int64_t rowsSearchedAtOnce = 32768;

    // The matching of one run: pure, reads nothing of a controller. `isCancelled` is polled before
    // each source, before boxing each hit and inside the text search; once it answers true the
    // empty outcome is returned. `rowsAtOnce` is `rowsSearchedAtOnce` but for tests.
    static Outcome search(const QString& query, const SearchOptions& options, const std::vector<SearchSource>& sources,
        const std::function<bool()>& isCancelled = {}, std::int64_t rowsAtOnce = rowsSearchedAtOnce);

signals:
    void changed(tavlon::SearchController::Field field);

private:
    struct Anchor {
        std::int64_t file = 0;
        std::int64_t row = 0;
        SearchPanel panel = SearchPanel::center;
    };

    void run(bool reveal);
    void cancelRun();
    void clearResults();
    void apply(Outcome outcome, std::vector<SearchSource> sources, std::optional<Anchor> anchor, bool reveal);
    void revealCurrent();
    void bumpGeneration();
    template <class T> void assign(T& field, T value, Field name);

    bool isPresented_ = false;
    QString query_;
    SearchOptions options_;
    std::vector<SearchHit> hits_;
    std::optional<std::int64_t> currentIndex_;
    bool isTruncated_ = false;
    bool isQueryValid_ = true;
    std::int64_t generation_ = 0;
    std::int64_t focusNonce_ = 0;
    SearchHost* host_ = nullptr;
    // Set when the host is a QObject: the host is called only while it lives.
    QPointer<QObject> hostObject_;
    bool hostIsObject_ = false;
    std::unordered_map<SearchPanelKey, SearchSource> sources_;
    std::unordered_map<SearchPanelKey, std::vector<SearchBox>> boxesByPanel_;
    std::map<std::int64_t, std::int64_t> matchesByFile_;
    bool isRunning_ = false;
    std::optional<int> pendingStep_;
    std::int64_t searchedFileCount_ = 0;

    // The run in progress: its cancel flag (also polled by the matching) and the slot that
    // delivers its outcome.
    CancelFlag runFlag_;
    BackgroundTaskSlot matching_ { this };
};

} // namespace tavlon
