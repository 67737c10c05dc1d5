#include "Support/LocalizedStandardCompare.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>

#include "Support/CodePointOrder.h"

namespace tavlon {
namespace {

QCollator& threadCollator()
{
    thread_local QCollator collator = [] {
        // Qt's collator for the C locale compares code units and ignores numeric mode, so a
        // process without a locale (LC_ALL=C) sorts as plain English does.
        const QLocale system = QLocale::system();
        QCollator made(system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setIgnorePunctuation(false);
        return made;
    }();
    return collator;
}

int codePointCompare(const QString& a, const QString& b)
{
    if (precedesInCodePointOrder(a, b))
        return -1;
    return precedesInCodePointOrder(b, a) ? 1 : 0;
}

} // namespace

int localizedStandardCompare(const QString& a, const QString& b)
{
    const int order = threadCollator().compare(a, b);
    return order != 0 ? order : codePointCompare(a, b);
}

QCollatorSortKey localizedStandardSortKey(const QString& text) { return threadCollator().sortKey(text); }

int localizedStandardCompare(const QCollatorSortKey& aKey, const QString& a, const QCollatorSortKey& bKey,
    const QString& b)
{
    const int order = aKey.compare(bKey);
    return order != 0 ? order : codePointCompare(a, b);
}

} // namespace tavlon
