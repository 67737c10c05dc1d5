#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

namespace tavlon {

// The search that drives a review's find bar: it searches the texts the review prepares (every
// changed file, both sides), reveals hits through the review and reports the matches per file
// back to it. The in-comparison search provides it (GitReviewViewModel::searchFactory); without
// one a review has no find bar. Main thread.
class ReviewSearch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isPresented() const = 0;
    // There are hits, or the bar is hidden and a query exists so that a step can run.
    virtual bool hasMatches() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void step(int direction) = 0;
    virtual void useSelection(const QString& text) = 0;
    // Runs the search again when the bar is shown and the query is not empty.
    virtual void refresh() = 0;
    // The find bar over this search, a child of `parent`.
    virtual QWidget* makeBar(QWidget* parent) = 0;

signals:
    // isPresented or hasMatches changed.
    void changed();
};

} // namespace tavlon
