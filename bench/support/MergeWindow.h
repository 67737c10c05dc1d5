#pragma once

// A merge in a window of its own, as the benchmarks that time the merge window open one: its
// session (the output named "merged-" and the local file's name, beside it, written only if the
// window saves), its model and its view, the window shown at the size asked for; and a test for
// the result pane's text area, for watching its paints before it is made.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtWidgets/QMainWindow>

#include <memory>

#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Settings/DiffSettings.h"

namespace tavlon::bench {

struct MergeWindow {
    MergeWindow(const QString& base, const QString& local, const QString& remote, DiffSettings& settings, QSize size)
        : output(QFileInfo(local).dir().filePath(QStringLiteral("merged-") + QFileInfo(local).fileName()))
        , model(std::make_shared<MergeViewModel>(
              ComparisonSession { QUuid::createUuid(), ComparisonRequest::merge(base, local, remote, output, QUuid()) },
              settings))
        , view(new MergeView(model, settings, QFileInfo(output).fileName()))
    {
        window.setCentralWidget(view);
        window.resize(size);
        window.show();
        window.activateWindow();
    }

    // Whether an object is the result pane's text area (the viewport of its text view).
    static bool isResultText(QObject* receiver)
    {
        return receiver->parent() && receiver->parent()->objectName() == QLatin1String("tavlon.merge.resultText");
    }

    QString output;
    std::shared_ptr<MergeViewModel> model;
    QMainWindow window;
    MergeView* view;
};

} // namespace tavlon::bench
