#pragma once

// What the review benchmarks share: waiting with the event loop turning and a review model in a
// store of its own (and git, through GitBenchSupport.h).
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <functional>
#include <memory>

#include "Review/GitReviewViewModel.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "GitBenchSupport.h"

namespace tavlon::bench {

inline bool waitFor(const std::function<bool()>& done, int milliseconds = 600000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// A store, settings and a review model in a temporary folder.
struct Review {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults = UserDefaults::open(dir.filePath("defaults.json"));
    DiffSettings settings { dir.filePath("settings.json"), std::nullopt };
    SessionStore store { std::make_shared<RecentComparisons>(*defaults), HistoryStore(dir.filePath("History")) };
    std::unique_ptr<GitReviewViewModel> model;

    explicit Review(const QString& repository = QStringLiteral("/nonexistent/repo"),
        const GitDiffScope& scope = GitDiffScope::vsRef(QStringLiteral("main")))
    {
        store.present(ComparisonRequest::gitChanges(repository, scope));
        model = std::make_unique<GitReviewViewModel>(*store.activeSession(), settings, store);
    }
    ~Review()
    {
        model->tearDown();
        model->resetDetailModels();
    }
};

} // namespace tavlon::bench
