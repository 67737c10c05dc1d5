/*
 * Derives values from a commit's plain fields, such as its monogram, colour and hash, and reads
 * dates and hashes from git's text. Nothing here changes a commit or keeps state between calls.
 */
#include "Git/GitCommit.h"

#include <QtCore/QTextBoundaryFinder>

#include <cmath>
#include <cstdint>

#include <algorithm>

namespace tavlon {

std::optional<QString> GitCommit::firstParent() const
{
    if (parents.isEmpty())
        return std::nullopt;
    return parents.first();
}

QString GitCommit::initials() const
{
    const QStringList words = authorName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    QString taken;
    for (qsizetype index = 0; index < words.size() && index < 2; ++index) {
        // A whole user-perceived character: a letter with its combining marks, an emoji sequence.
        const QString& word = words.at(index);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = finder.toNextBoundary();
        // The finder gives -1 when it has no boundary; the whole word is then taken.
        taken += word.left(end > 0 ? end : word.size());
    }
    return taken.toUpper();
}

double GitCommit::avatarHue() const
{
    const QByteArray bytes = authorEmail.toLower().toUtf8();
    if (bytes.isEmpty())
        return 341.0 / 360.0;
    // The sum wraps modulo 2^64, which is well defined for unsigned numbers. For the address "a":
    // 5381 * 33 + 97 = 177670, and 177670 % 360 = 190, so the hue is 190/360, about 0.53.
    std::uint64_t hash = 5381;
    for (const char byte : bytes)
        hash = hash * 33 + static_cast<unsigned char>(byte);
    return static_cast<double>(hash % 360) / 360.0;
}

QDateTime GitCommit::dateFromSeconds(QStringView text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Dates beyond a few hundred million years are no author time; they read as unparsable.
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        return epoch;
    // The limit above keeps the product within 1e18, which fits in qint64. Fractions survive to
    // the millisecond: "1.5" becomes 1500.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC);
}

size_t qHash(const GitCommit& commit, size_t hashSeed)
{
    // The date is hashed as its instant because QDateTime compares by instant, so equal commits
    // hash alike.
    return qHashMulti(hashSeed, commit.sha, commit.shortSHA, commit.authorName, commit.authorEmail,
        commit.authorDate.toMSecsSinceEpoch(), commit.subject, commit.body, commit.parents);
}

bool GitCommit::isFullSHA(QStringView text)
{
    const auto isHexDigit = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    };
    // A 64-digit SHA-256 hash is refused here, though GitCommitLog::resolveCommit can return one.
    return text.size() == 40 && std::all_of(text.begin(), text.end(), isHexDigit);
}

} // namespace tavlon
