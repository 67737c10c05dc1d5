#include "BuildLocations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

// The project's top folder as a path relative to the folder the programs are built into; set by
// the build, and the same in every checkout that builds in the usual place.
#ifndef TAVLON_SOURCES_FROM_PROGRAMS
#error "TAVLON_SOURCES_FROM_PROGRAMS must name the source folder relative to the programs' folder"
#endif

namespace tavlon::testing {

QString builtProgram(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromUtf8(name));
}

QString sourcePath(const char* relative)
{
    const QDir top(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(TAVLON_SOURCES_FROM_PROGRAMS)));
    const QString path = QString::fromUtf8(relative);
    // A folder asked for with its closing "/" keeps it, for names appended to it.
    return QDir::cleanPath(top.filePath(path)) + (path.endsWith(u'/') ? QStringLiteral("/") : QString());
}

} // namespace tavlon::testing
