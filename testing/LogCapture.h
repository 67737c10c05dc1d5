#pragma once

#include <QtCore/QLatin1StringView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtMessageHandler>

#include <utility>

namespace tavlon::testing {

// Collects log messages while it lives: of one category (`messages()`), or of every category of
// Tavlon's own (`of(<category without "dev.hollowmere.tavlon.">)`).
class LogCapture {
public:
    LogCapture()
        : LogCapture(QString())
    {
    }
    explicit LogCapture(const char* category)
        : LogCapture(QString::fromLatin1(category))
    {
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages of the category given at construction, in order.
    QStringList messages() const { return ofCategory(category_); }
    // The messages of one of Tavlon's categories ("Settings" for "dev.hollowmere.tavlon.Settings").
    QStringList of(const QString& category) const { return ofCategory(prefix() + category); }

private:
    explicit LogCapture(const QString& category)
        : category_(category)
    {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    static QString prefix() { return QStringLiteral("dev.hollowmere.tavlon."); }
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* capture = current();
        if (!capture || !context.category)
            return;
        const QString category = QString::fromLatin1(context.category);
        if (capture->category_.isEmpty() ? category.startsWith(prefix()) : category == capture->category_)
            capture->entries_.append({ category, message });
    }
    QStringList ofCategory(const QString& category) const
    {
        QStringList found;
        for (const auto& [entryCategory, message] : entries_) {
            if (entryCategory == category)
                found.append(message);
        }
        return found;
    }

    QString category_;
    QList<std::pair<QString, QString>> entries_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace tavlon::testing
