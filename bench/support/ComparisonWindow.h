#pragma once

// A two-file comparison in a window of its own, as the benchmarks that time the window open one:
// its session, its model and its view, the window shown at the size asked for.
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtWidgets/QMainWindow>

#include "Comparison/FileDiffView.h"
#include "Comparison/FileDiffViewModel.h"
#include "Settings/DiffSettings.h"

namespace tavlon::bench {

struct ComparisonWindow {
    ComparisonWindow(const QString& left, const QString& right, DiffSettings& settings, QSize size)
        : model(session(left, right), settings)
        , view(new FileDiffView(model, settings))
    {
        window.setCentralWidget(view);
        window.resize(size);
        window.show();
    }

    static ComparisonSession session(const QString& left, const QString& right)
    {
        ComparisonSession made;
        made.id = QUuid::createUuid();
        made.request = ComparisonRequest::fileDiff(left, right);
        return made;
    }

    FileDiffViewModel model;
    QMainWindow window;
    FileDiffView* view;
};

} // namespace tavlon::bench
