#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <chrono>

namespace tavlon {

// How long the "Reloaded — files changed on disk" notice stays: it shows from a reload on and
// goes `duration` after the last one, so a newer reload restarts the wait. The comparison model
// owns one and mirrors `isShowing` into its reload-notice flag. Main thread.
class ReloadNoticeTimer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration { 6000 };

    explicit ReloadNoticeTimer(QObject* parent = nullptr);
    void setDuration(std::chrono::milliseconds duration) { duration_ = duration; }
    std::chrono::milliseconds duration() const { return duration_; }

    bool isShowing() const { return showing_; }
    // A reload happened: show the notice and wait the whole duration again.
    void noteReload();
    // Tear-down: hide the notice and stop waiting.
    void cancel();

signals:
    void showingChanged(bool showing);

private:
    void setShowing(bool showing);

    QTimer timer_;
    std::chrono::milliseconds duration_ = defaultDuration;
    bool showing_ = false;
};

} // namespace tavlon
