#include "Support/DateText.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

namespace tavlon {

namespace {

// The locale's long date without its weekday and with the month abbreviated, then its short
// time. Made once from the user's locale.
const QString& mediumDateShortTimeFormat()
{
    static const QString format = [] {
        const QLocale locale;
        QString date = locale.dateFormat(QLocale::LongFormat);
        // Drop the weekday with the separator after it (or before it, at the end).
        date.remove(QRegularExpression(QStringLiteral("dddd[^dMy']*")));
        date.remove(QRegularExpression(QStringLiteral("[\\s,]+$")));
        date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        return date.trimmed() + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat);
    }();
    return format;
}

} // namespace

QString mediumDateShortTimeText(const QDateTime& date)
{
    return QLocale().toString(date, mediumDateShortTimeFormat());
}

} // namespace tavlon
