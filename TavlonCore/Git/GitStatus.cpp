#include "Git/GitStatus.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QStringList>

#include "Git/GitPathBytes.h"

namespace tavlon {

size_t qHash(const GitStatusEntry& entry, size_t hashSeed)
{
    return qHashMulti(hashSeed, entry.path, entry.oldPath.has_value(), entry.oldPath.value_or(QString()),
                      static_cast<int>(entry.staging), entry.isUntracked);
}

namespace {

StagingState stagingFor(QChar x, QChar y)
{
    if (x == u'?' || x == u'!' || x == u' ')
        return StagingState::unstaged;
    return y == u' ' ? StagingState::staged : StagingState::partial;
}

// The letters and the blank are single characters of git's own; working on UTF-16 units keeps a
// path that begins with a combining mark intact (it would otherwise join the blank before it).
QList<GitStatusEntry> readTokens(const QStringList& tokens)
{
    QList<GitStatusEntry> entries;
    qsizetype index = 0;
    while (index < tokens.size()) {
        const QString& token = tokens.at(index++);
        if (token.size() < 4 || token.at(2) != u' ')
            continue;
        const QChar x = token.at(0);
        const QChar y = token.at(1);
        GitStatusEntry entry;
        entry.path = token.mid(3);
        const auto isRenameOrCopy = [](QChar letter) { return letter == u'R' || letter == u'C'; };
        if ((isRenameOrCopy(x) || isRenameOrCopy(y)) && index < tokens.size()) {
            // The empty piece after the final NUL of a cut-off listing is no path.
            QString oldPath = tokens.at(index++);
            if (!oldPath.isEmpty())
                entry.oldPath = std::move(oldPath);
        }
        entry.staging = stagingFor(x, y);
        entry.isUntracked = x == u'?';
        entries.append(std::move(entry));
    }
    return entries;
}

} // namespace

namespace GitStatus {

QList<GitStatusEntry> parse(const QByteArray& output)
{
    QStringList tokens;
    qsizetype start = 0;
    while (true) {
        qsizetype end = output.indexOf('\0', start);
        if (end < 0)
            end = output.size();
        tokens.append(GitPathBytes::decode(QByteArrayView(output.constData() + start, end - start)));
        if (end >= output.size())
            break;
        start = end + 1;
    }
    return readTokens(tokens);
}

QList<GitStatusEntry> parseText(const QString& output)
{
    return readTokens(output.split(QChar(u'\0')));
}

QHash<QString, StagingState> stagingByPath(const QByteArray& output)
{
    QHash<QString, StagingState> result;
    for (const GitStatusEntry& entry : parse(output))
        result.insert(entry.path, entry.staging);
    return result;
}

} // namespace GitStatus

} // namespace tavlon
