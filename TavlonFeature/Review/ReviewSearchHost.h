#pragma once

#include <QtCore/QPointer>

#include "Review/ReviewSearch.h"
#include "Search/SearchController.h"
#include "Search/SearchHost.h"

namespace tavlon {

class GitReviewViewModel;

// A review's find: one SearchController whose host is the review. It searches both sides of every
// listed change (the review reads the texts first, off the main thread), reveals a hit by
// selecting its file and scrolling its comparison to the line, reports the matches per file to the
// review's list, and links every comparison the review made to the controller so that its panes
// draw the hits of their own file. Main thread.
class ReviewSearchHost : public ReviewSearch, public SearchHost {
    Q_OBJECT
public:
    explicit ReviewSearchHost(GitReviewViewModel& model);
    ~ReviewSearchHost() override;

    SearchController& controller() { return controller_; }

    // ReviewSearch
    bool isPresented() const override { return controller_.isPresented(); }
    bool hasMatches() const override { return controller_.hasMatches(); }
    void show() override { controller_.show(); }
    void hide() override { controller_.hide(); }
    void step(int direction) override { controller_.step(direction); }
    void useSelection(const QString& text) override { controller_.useSelection(text); }
    void refresh() override { controller_.refresh(); }
    QWidget* makeBar(QWidget* parent) override;

    // SearchHost
    std::vector<SearchSource> searchSources() override;
    void revealSearchHit(const SearchHit& hit) override;
    void prepareSearch(std::function<void()> completion) override;

private:
    void linkComparisons();
    void reportMatches();

    QPointer<GitReviewViewModel> model_;
    SearchController controller_;
};

} // namespace tavlon
