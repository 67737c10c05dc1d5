#include "Git/GitNameStatus.h"

#include <QtCore/QStringDecoder>

#include <algorithm>

#include "Git/GitPathBytes.h"

namespace tavlon {

size_t qHash(const GitNameStatusRecord& record, size_t hashSeed)
{
    return qHashMulti(hashSeed, static_cast<int>(record.status), record.path, record.oldPath.has_value(),
                      record.oldPath.value_or(QString()));
}

bool GitRawRecord::isNone(const QByteArray& object)
{
    return std::ranges::all_of(object, [](char c) { return c == '0'; });
}

namespace {

// A piece as UTF-8, U+FFFD for each ill-formed sequence. A byte order mark that begins it is a
// character of a name ("\uFEFFa.txt" is not "a.txt"), kept where QString::fromUtf8 would drop it.
QString utf8(QByteArrayView piece)
{
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless)
        .decode(piece);
}

// Whether a status field is a merge's: two or more status letters, one per parent. A rename or
// copy of a single parent is one letter followed by its similarity digits.
bool isCombinedStatus(const QString& field)
{
    return field.size() >= 2 && std::ranges::all_of(field, [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

} // namespace

namespace GitNameStatus {

QStringList fields(const QByteArray& output, QString (*decode)(QByteArrayView))
{
    QStringList result;
    qsizetype start = 0;
    while (start < output.size()) {
        qsizetype end = output.indexOf('\0', start);
        if (end < 0)
            end = output.size();
        if (end > start) {
            const QByteArrayView piece = QByteArrayView(output).sliced(start, end - start);
            result.append(decode ? decode(piece) : utf8(piece));
        }
        start = end + 1;
    }
    return result;
}

QList<GitNameStatusRecord> parse(const QByteArray& output, QString (*decode)(QByteArrayView))
{
    const QStringList pieces = fields(output, decode);
    QList<GitNameStatusRecord> records;
    qsizetype cursor = 0;
    while (cursor < pieces.size()) {
        const QString& field = pieces.at(cursor);
        if (field.isEmpty()) {
            ++cursor;
            continue;
        }
        const QChar letter = field.front();
        // A merge's record has one letter per parent ("RM", "MM") and names only the merged path,
        // never the paths it had in the parents; its status is what the first parent's letter says,
        // a rename or copy counting as a change of that path.
        if (isCombinedStatus(field)) {
            if (pieces.size() - cursor - 1 < 1)
                break;
            const QChar first = letter == u'R' || letter == u'C' ? QChar(u'M') : letter;
            records.append({statusForLetter(QStringView(&first, 1)), pieces.at(cursor + 1), std::nullopt});
            cursor += 2;
        } else if (letter == u'R' || letter == u'C') {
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

QList<GitRawRecord> parseRaw(const QByteArray& output)
{
    QList<GitRawRecord> records;
    qsizetype cursor = 0;
    const auto nextField = [&](QByteArrayView& field) {
        if (cursor >= output.size())
            return false;
        qsizetype end = output.indexOf('\0', cursor);
        if (end < 0)
            end = output.size();
        field = QByteArrayView(output).sliced(cursor, end - cursor);
        cursor = end + 1;
        return true;
    };
    QByteArrayView field;
    while (nextField(field)) {
        if (!field.startsWith(':'))
            continue;
        const QList<QByteArray> words = field.sliced(1).toByteArray().split(' ');
        if (words.size() != 5 || words[4].isEmpty())
            continue;
        GitRawRecord raw { {}, words[0], words[1], words[2], words[3] };
        const char letter = words[4].front();
        QByteArrayView first;
        if (!nextField(first))
            break;
        if (letter == 'R' || letter == 'C') {
            QByteArrayView second;
            if (!nextField(second))
                break;
            raw.record = { letter == 'R' ? GitChangeStatus::renamed : GitChangeStatus::copied,
                GitPathBytes::decode(second), GitPathBytes::decode(first) };
        } else {
            const QChar status = QLatin1Char(letter);
            raw.record = { statusForLetter(QStringView(&status, 1)), GitPathBytes::decode(first), std::nullopt };
        }
        records.append(std::move(raw));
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
