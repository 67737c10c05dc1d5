#pragma once

#include <functional>
#include <vector>

#include "Search/SearchSource.h"

namespace tavlon {

// A searchable comparison model as its SearchController sees it. Every call comes on the main
// thread.
//
// How a model plugs in:
// 1. Derive from SearchHost (a model that is a QObject is then held weakly by the controller: it
//    is never called once it is gone) and own one SearchController, created with the model,
//    whose host is the model: `search_.setHost(this)`.
// 2. `searchSources` returns the texts to search, each a SearchSource with the file index the
//    model chooses (every pane of one file shares it), the pane, a short label and the rows as
//    the pane draws them. Leave out a text that must not be searched (a pane with unsaved edits).
//    No two sources may share a (file, panel) key.
// 3. `revealSearchHit` makes a hit visible: select its file, open a fold that hides its row,
//    scroll its pane to the row.
// 4. `prepareSearch` runs before every search and calls `completion` once the texts are ready
//    (on the main thread, possibly later); the default completes at once. A model that must read
//    files first (a review) overrides it.
// 5. Call `SearchController::refresh` whenever the searched texts change (a load, an edit, a
//    change of layout, a new file list), and draw the controller's boxes (`boxes(for:)`) with the
//    current hit (`currentIndex`), redrawing when `generation` changes.
// 6. Publish the find commands (`findCommands`) for the window's menu and show a FindBar over the
//    comparison while the controller `isPresented`.
class SearchHost {
public:
    virtual ~SearchHost() = default;

    // The texts to search now, in this order; called at most once per search run, after the
    // preparation completed.
    virtual std::vector<SearchSource> searchSources() = 0;
    // Brings the hit into view.
    virtual void revealSearchHit(const SearchHit& hit) = 0;
    // Gets the texts ready, then calls `completion` on the main thread.
    virtual void prepareSearch(std::function<void()> completion) { completion(); }
    // A hit of the last run placed in the texts the next run reads, where the host has laid them
    // out anew since (its rows moved): the next run's current hit is the first at or after it, and
    // a step made before that run's hits come in reveals it there.
    virtual SearchHit hitInNextTexts(const SearchHit& hit) const { return hit; }
};

} // namespace tavlon
