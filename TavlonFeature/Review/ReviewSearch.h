#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include "Search/FindCommands.h"

class QWidget;

namespace tavlon {

// The search that drives a review's find bar: it searches the texts the review prepares (every
// changed file, both sides), reveals hits through the review and reports the matches per file
// back to it. ReviewSearchHost is the application's one (installed as
// GitReviewViewModel::searchFactory); without a factory a review has no find bar. Main thread.
class ReviewSearch : public QObject, public FindCommandSource {
    Q_OBJECT
public:
    using QObject::QObject;

    // Runs the search again when the bar is shown and the query is not empty.
    virtual void refresh() = 0;
    // The find bar over this search, a child of `parent`.
    virtual QWidget* makeBar(QWidget* parent) = 0;

signals:
    // isPresented or hasMatches changed.
    void changed();
};

} // namespace tavlon
