#include "Support/Log.h"

#include <QtCore/QMutex>

#include <map>
#include <memory>
#include <string>

namespace tavlon {

const QLoggingCategory& logCategory(const char* name)
{
    // QLoggingCategory keeps a pointer to its name, so the full names are owned here too.
    struct Entry {
        QByteArray fullName;
        std::unique_ptr<QLoggingCategory> category;
    };
    static QMutex mutex;
    static std::map<std::string, Entry> categories;

    QMutexLocker lock(&mutex);
    auto it = categories.find(name);
    if (it == categories.end()) {
        Entry entry;
        entry.fullName = QByteArray("dev.hollowmere.tavlon.") + name;
        it = categories.emplace(name, std::move(entry)).first;
        it->second.category = std::make_unique<QLoggingCategory>(it->second.fullName.constData());
    }
    return *it->second.category;
}

} // namespace tavlon
