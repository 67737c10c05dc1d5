/*
 * Compares the two paths from their last component backwards on the raw text; only the pieces that
 * end up in a caption go through GitPathBytes::shown.
 */
#include "Jobs/PaneLabel.h"

#include <QtCore/QStringList>

#include "Git/GitPathBytes.h"

namespace tavlon {

const QString PaneLabel::separator = QStringLiteral(" \u203A ");

namespace {

QStringList components(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString name(const QString& path, const QStringList& parts)
{
    return parts.isEmpty() ? path : parts.last();
}

} // namespace

std::optional<std::pair<QString, QString>> PaneLabel::captions(const QString& left, const QString& right)
{
    const QStringList a = components(left);
    const QStringList b = components(right);
    const QString nameA = name(left, a);
    const QString nameB = name(right, b);
    if (nameA != nameB)
        return std::pair { GitPathBytes::shown(nameA), GitPathBytes::shown(nameB) };

    qsizetype shared = 0;
    while (shared < a.size() && shared < b.size() && a[a.size() - 1 - shared] == b[b.size() - 1 - shared])
        ++shared;

    // For "/x/old/src/a.txt" and "/x/new/src/a.txt" shared is 2, so both indexes are 4 - 1 - 2 = 1
    // and the captions start with "old" and "new". An index of -1 means that path ran out before a
    // difference was found, which leaves no folder to name.
    const qsizetype differingA = a.size() - 1 - shared;
    const qsizetype differingB = b.size() - 1 - shared;
    if (differingA < 0 || differingB < 0)
        return std::nullopt;

    QStringList tail;
    for (const QString& part : a.mid(a.size() - shared))
        tail.append(GitPathBytes::shown(part));
    return std::pair { (QStringList { GitPathBytes::shown(a[differingA]) } + tail).join(separator),
        (QStringList { GitPathBytes::shown(b[differingB]) } + tail).join(separator) };
}

} // namespace tavlon
