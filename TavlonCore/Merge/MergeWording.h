#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tavlon::MergeWording {

// "1 conflict", "2 conflicts": a count and a noun that takes "s" unless the count is 1.
inline QString counted(std::int64_t count, const QString& noun)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(noun).arg(count == 1 ? QString() : QStringLiteral("s"));
}

// The status pill: "Merge Resolved — 3 changes" or "2 conflicts remaining".
inline QString status(std::int64_t unresolved, std::int64_t decisions)
{
    if (unresolved == 0)
        return QStringLiteral("Merge Resolved — ") + counted(decisions, QStringLiteral("change"));
    return counted(unresolved, QStringLiteral("conflict")) + QStringLiteral(" remaining");
}

// The change counter: "Change 3 of 7", or "7 changes" without a current change.
inline QString counter(std::optional<std::int64_t> current, std::int64_t decisions)
{
    if (current)
        return QStringLiteral("Change %1 of %2").arg(*current).arg(decisions);
    return counted(decisions, QStringLiteral("change"));
}

// The counter where the bar is short of room: "3/7", or "7" without a current change.
inline QString shortCounter(std::optional<std::int64_t> current, std::int64_t decisions)
{
    if (current)
        return QStringLiteral("%1/%2").arg(*current).arg(decisions);
    return QString::number(decisions);
}

// "1 conflict is still unresolved", "2 conflicts are still unresolved".
inline QString stillUnresolved(std::int64_t count)
{
    return counted(count, QStringLiteral("conflict")) + (count == 1 ? QStringLiteral(" is") : QStringLiteral(" are"))
        + QStringLiteral(" still unresolved");
}

} // namespace tavlon::MergeWording
