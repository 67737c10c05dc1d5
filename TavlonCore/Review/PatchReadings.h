#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QUuid>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "Review/PatchReview.h"
#include "Support/BackgroundTask.h"

namespace tavlon {

// The patches being turned into reviews, each read and written on a thread of this registry's own
// (a patch of hundreds of megabytes takes seconds) while the window goes on answering. A reading
// is known by the manifest its review will have, which a review can open at once: until the
// reading ends the review shows how far it got, then its files, or why there are none. Main thread.
class PatchReadings : public QObject {
    Q_OBJECT

public:
    using Finished = std::function<void(const std::expected<QString, PatchReviewError>&)>;

    static PatchReadings& shared();

    explicit PatchReadings(QObject* parent = nullptr);
    ~PatchReadings() override;

    // Starts reading the patch file `patchPath` into the review `reviewID` under `root` (the default
    // root when none) and returns the path its manifest will have. `finished` runs here once the
    // review is written (with the manifest's path) or could not be (with why).
    QString start(const QString& patchPath, const std::optional<QString>& source, const QUuid& reviewID,
        const std::optional<QString>& root = std::nullopt, Finished finished = {});

    // How much of the patch that writes `manifest` was read, from 0 to 1; none when no reading of
    // it runs.
    std::optional<double> progress(const QString& manifest) const;
    // Why the reading that was to write `manifest` failed, when it did.
    std::optional<PatchReviewError> failure(const QString& manifest) const;

    // Waits up to `milliseconds` for the readings to end (they end soon once cancelled); false when
    // one is still stuck in the system.
    bool waitForDone(int milliseconds);

signals:
    // A reading of `manifest` got further, at most a few times a second.
    void progressed(const QString& manifest);
    // A reading of `manifest` ended, written or not.
    void finished(const QString& manifest);

private:
    struct Running {
        std::shared_ptr<std::atomic<qint64>> read;
        std::shared_ptr<std::atomic<qint64>> total;
        CancelFlag cancel;
        double shown = 0; // the progress last announced
    };

    void end(
        const QString& manifest, const std::expected<QString, PatchReviewError>& outcome, const Finished& finished);
    void announceProgress();

    QThreadPool pool_;
    QHash<QString, Running> running_;
    QHash<QString, PatchReviewError> failed_;
    QTimer progressTimer_;
};

} // namespace tavlon
