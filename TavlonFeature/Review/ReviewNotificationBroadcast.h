#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace tavlon {

// The in-process broadcast "dev.hollowmere.tavlon.reviewNotificationOpened": the user opened a
// notification about a watched review. Every open review hears it; only the review whose session
// it names reacts, by bringing its tab forward and selecting the file. Main thread.
class ReviewNotificationBroadcast : public QObject {
    Q_OBJECT
public:
    static constexpr const char* name = "dev.hollowmere.tavlon.reviewNotificationOpened";

    static ReviewNotificationBroadcast& shared();

    // Posts the broadcast; a missing or unusable session id or path is passed on as none.
    void post(const std::optional<QUuid>& session, const std::optional<QString>& path);

signals:
    void opened(const std::optional<QUuid>& session, const std::optional<QString>& path);
};

} // namespace tavlon
