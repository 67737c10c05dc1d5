#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtMessageHandler>

namespace tavlon::testing {

// Collects the messages of one log category while it lives.
class LogCapture {
public:
    explicit LogCapture(const char* category)
    {
        current() = this;
        category_ = QString::fromLatin1(category);
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    const QStringList& messages() const { return messages_; }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (LogCapture* capture = current();
            capture && context.category && QString::fromLatin1(context.category) == capture->category_)
            capture->messages_.append(message);
    }

    QString category_;
    QStringList messages_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace tavlon::testing
