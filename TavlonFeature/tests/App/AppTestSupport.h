#pragma once

// Shared by the application-shell tests: a log capture and job tickets on disk.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include "Jobs/JobTicket.h"

namespace tavlon::testing {

// Collects "<category> <message>" lines of Tavlon's own categories while it exists.
class LogCapture {
public:
    LogCapture()
    {
        lines_ = &lines;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            const QString category = QString::fromLatin1(context.category ? context.category : "");
            if (lines_ && category.startsWith(QLatin1String("dev.hollowmere.tavlon.")))
                lines_->append(category.mid(22) + QLatin1Char(' ') + message);
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        lines_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of one category, in order.
    QStringList of(const QString& category) const
    {
        QStringList found;
        for (const QString& line : lines) {
            if (line.startsWith(category + QLatin1Char(' ')))
                found.append(line.mid(category.size() + 1));
        }
        return found;
    }

    QStringList lines;

private:
    static inline QStringList* lines_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// A version-1 ticket of `mode` for the paths and roles given.
inline JobTicket makeTicket(JobTicket::Mode mode, const QMap<QString, JobTicket::Role>& roles, bool wait = true)
{
    JobTicket ticket;
    ticket.id = QUuid::createUuid();
    ticket.mode = mode;
    ticket.roles = roles;
    ticket.wait = wait;
    ticket.createdAt = JobTicket::parseDate(QStringLiteral("2026-01-01T00:00:00Z"));
    return ticket;
}

inline void writeTicket(const QString& jobsDirectory, const JobTicket& ticket)
{
    QFile file(QDir(jobsDirectory).filePath(JobTicket::ticketFileName(ticket.id)));
    file.open(QIODevice::WriteOnly);
    file.write(ticket.encode());
}

} // namespace tavlon::testing
