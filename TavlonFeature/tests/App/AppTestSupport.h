#pragma once

// Shared by the application-shell tests: job tickets on disk (and the shared log capture).

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include "Jobs/JobTicket.h"
#include "LogCapture.h"

namespace tavlon::testing {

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
