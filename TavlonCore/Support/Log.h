#pragma once

#include <QtCore/QLoggingCategory>

namespace tavlon {

// The logging category "dev.hollowmere.tavlon.<name>" (for example "JobIntake").
// Categories live for the whole process; asking twice for a name returns the same one.
const QLoggingCategory& logCategory(const char* name);

} // namespace tavlon

// Usage: qCInfo(TAVLON_LOG("JobIntake")) << "jobs directory" << path;
#define TAVLON_LOG(name) ::tavlon::logCategory(name)
