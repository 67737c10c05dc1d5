#include "Git/GitNameStatus.h"

namespace tavlon {

size_t qHash(const GitNameStatusRecord& record, size_t hashSeed)
{
    return qHashMulti(hashSeed, static_cast<int>(record.status), record.path, record.oldPath.has_value(),
                      record.oldPath.value_or(QString()));
}

namespace GitNameStatus {

QStringList fields(const QByteArray& output)
{
    QStringList result;
    qsizetype start = 0;
    while (start < output.size()) {
        qsizetype end = output.indexOf('\0', start);
        if (end < 0)
            end = output.size();
        if (end > start)
            result.append(QString::fromUtf8(output.constData() + start, end - start));
        start = end + 1;
    }
    return result;
}

QList<GitNameStatusRecord> parse(const QByteArray& output)
{
    const QStringList pieces = fields(output);
    QList<GitNameStatusRecord> records;
    qsizetype cursor = 0;
    while (cursor < pieces.size()) {
        const QString& field = pieces.at(cursor);
        if (field.isEmpty()) {
            ++cursor;
            continue;
        }
        const QChar letter = field.front();
        if (letter == u'R' || letter == u'C') {
            if (pieces.size() - cursor - 1 < 2)
                break;
            records.append({letter == u'R' ? GitChangeStatus::renamed : GitChangeStatus::copied, pieces.at(cursor + 2),
                            pieces.at(cursor + 1)});
            cursor += 3;
        } else {
            if (pieces.size() - cursor - 1 < 1)
                break;
            records.append({statusForLetter(QStringView(&letter, 1)), pieces.at(cursor + 1), std::nullopt});
            cursor += 2;
        }
    }
    return records;
}

GitChangeStatus statusForLetter(QStringView letter)
{
    if (letter == u"A")
        return GitChangeStatus::added;
    if (letter == u"D")
        return GitChangeStatus::deleted;
    if (letter == u"T")
        return GitChangeStatus::typeChanged;
    return GitChangeStatus::modified;
}

} // namespace GitNameStatus

} // namespace tavlon
