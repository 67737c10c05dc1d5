/*
 * Keeps the review draft and the submission receipt of each pull request as separate JSON files in
 * one folder. A file's name is derived from the repository and number by storageKey and fileName,
 * so loading, saving and deleting must all go through them to reach the same file. The load and
 * save helpers do the file work for both kinds and log what fails. No contents are held in memory
 * between calls.
 */
#include "Review/ReviewDraftStore.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>

#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "Support/Log.h"
#include "Support/ReferenceDate.h"
#include "Support/PrivateFiles.h"

namespace tavlon {

namespace {

// Used only below an overriding support folder; otherwise ApplicationFolders supplies the path.
constexpr auto drafts = "Tavlon/ReviewDrafts";
// Stored files are small; anything far larger is not ours and is never read whole.
constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

// Letters, marks and numbers of any script stay readable. Everything else is encoded, including
// "/", ".", "_" and "-", so a repository name cannot add a path separator to the file name.
bool keepsUnencoded(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

void appendPercentEncoded(QString& out, char32_t codePoint)
{
    // Encoding goes byte by byte over the UTF-8 form: "/" becomes "%2F", and U+2014 becomes
    // "%E2%80%94".
    const QByteArray utf8 = QString::fromUcs4(&codePoint, 1).toUtf8();
    for (unsigned char byte : utf8)
        out += QStringLiteral("%%1").arg(uint(byte), 2, 16, QLatin1Char('0')).toUpper();
}

template <class T>
std::optional<T> load(const QString& path, const char* discardMessage)
{
    // A missing, unreadable, oversized or non-regular file is simply no record.
    const auto bytes = readRegularFile(path, maximumFileSize);
    // No record is the normal case for a pull request without a draft, so nothing is logged here.
    if (!bytes)
        return std::nullopt;
    // The checks run from the outside in, and the first that fails supplies the reason. The
    // decoded value stays in scope in the last branch, which reads its error.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    QString why;
    if (parseError.error != QJsonParseError::NoError)
        why = parseError.errorString();
    else if (!document.isObject())
        why = QStringLiteral("The file does not hold a JSON object.");
    else if (auto decoded = T::fromJson(document.object()))
        return *decoded;
    else
        why = decoded.error().description();
    // Both values go into one arg call on purpose: an encoded file name such as
    // "acme%2Fweb-12.json" contains "%2", which a second, chained call would take for the
    // placeholder. The file is left on disk; only its contents are ignored.
    qCCritical(TAVLON_LOG("ReviewDraftStore")).noquote()
        << QString::fromLatin1(discardMessage).arg(QFileInfo(path).fileName(), why);
    return std::nullopt;
}

bool save(const QString& path, const QJsonObject& object, const char* failureMessage)
{
    const auto written = writeJsonAtomically(path, QJsonDocument(object));
    if (!written)
        qCCritical(TAVLON_LOG("ReviewDraftStore")).noquote()
            << QString::fromLatin1(failureMessage).arg(QFileInfo(path).fileName(), written.error());
    return written.has_value();
}

} // namespace

QJsonObject SubmittedReviewRecord::toJson() const
{
    return {
        { QStringLiteral("commentCount"), commentCount },
        { QStringLiteral("htmlURL"), htmlURL },
        { QStringLiteral("submittedAt"), secondsSinceReferenceDate(submittedAt) },
        { QStringLiteral("verdict"), rawValue(verdict) },
    };
}

JsonDecoded<SubmittedReviewRecord> SubmittedReviewRecord::fromJson(const QJsonObject& object)
{
    auto count = json::requiredInteger(object, QStringLiteral("commentCount"));
    if (!count)
        return std::unexpected(count.error());
    auto url = json::requiredString(object, QStringLiteral("htmlURL"));
    if (!url)
        return std::unexpected(url.error());
    auto seconds = json::requiredDouble(object, QStringLiteral("submittedAt"));
    if (!seconds)
        return std::unexpected(seconds.error());
    auto verdict = json::requiredRawValue<ReviewVerdict>(object, QStringLiteral("verdict"));
    if (!verdict)
        return std::unexpected(verdict.error());
    // The fields are filled by position, which differs from the order in which the keys are read
    // above.
    return SubmittedReviewRecord { *url, *verdict, *count, fromSecondsSinceReferenceDate(*seconds) };
}

ReviewDraftStore::ReviewDraftStore(std::optional<QString> supportDirectoryOverride)
    : supportDirectoryOverride_(std::move(supportDirectoryOverride))
{
}

QString ReviewDraftStore::draftsDirectory() const
{
    if (supportDirectoryOverride_)
        return QDir(*supportDirectoryOverride_).filePath(QString::fromLatin1(drafts));
    return ApplicationFolders::applicationSupport(QStringLiteral("ReviewDrafts"));
}

// Builds a readable key: "acme/web" with number 12 gives "acme%2Fweb-12". Letter case is kept, so
// names that differ in case have different keys.
QString ReviewDraftStore::storageKey(const PullRequestContext& pullRequest)
{
    QString key;
    const QString& repo = pullRequest.repo;
    for (qsizetype i = 0; i < repo.size(); ++i) {
        char32_t codePoint = repo.at(i).unicode();
        // A surrogate pair is joined into one code point first, since neither half alone has a
        // category that tells whether it is a letter. The extra step of i skips the second half.
        if (QChar::isHighSurrogate(codePoint) && i + 1 < repo.size() && repo.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(repo.at(i), repo.at(i + 1));
            ++i;
        } else if (QChar::isSurrogate(codePoint)) {
            // A lone surrogate has no UTF-8 form: it is written as U+FFFD, never as raw text.
            codePoint = 0xFFFD;
        }
        if (keepsUnencoded(codePoint))
            key += QString::fromUcs4(&codePoint, 1);
        else
            appendPercentEncoded(key, codePoint);
    }
    // A hyphen in the repository name was encoded as "%2D", so this one separates name and number
    // unambiguously: "a-1" with 2 gives "a%2D1-2".
    return key + QLatin1Char('-') + QString::number(pullRequest.number);
}

QString ReviewDraftStore::fileName(const PullRequestContext& pullRequest, const QString& suffix)
{
    // The suffix counts towards the limit, so a draft and its receipt may be named differently. A
    // key of 245 bytes fits with ".json" (250) but not with ".submitted.json" (260), and then only
    // the receipt uses the digest.
    const QString name = storageKey(pullRequest) + suffix;
    // A file name may hold 255 bytes. A longer key (a long or non-Latin repository name, whose
    // characters are percent-encoded) is stored under its digest, so the draft is still kept.
    if (QFile::encodeName(name).size() <= 255)
        return name;
    const QByteArray digest
        = QCryptographicHash::hash(storageKey(pullRequest).toUtf8(), QCryptographicHash::Sha256).toHex();
    // The digest takes 64 characters, which leaves ample room for the number and suffix.
    return QString::fromLatin1(digest) + QLatin1Char('-') + QString::number(pullRequest.number) + suffix;
}

std::optional<ReviewDraft> ReviewDraftStore::loadDraft(const PullRequestContext& pullRequest) const
{
    return load<ReviewDraft>(QDir(draftsDirectory()).filePath(fileName(pullRequest, QStringLiteral(".json"))),
        "Discarding unreadable review draft %1: %2");
}

void ReviewDraftStore::saveDraft(const ReviewDraft& draft, const PullRequestContext& pullRequest) const
{
    // The outcome is dropped: a failed save shows only in the log, unlike saveReceipt, which
    // returns it.
    save(QDir(draftsDirectory()).filePath(fileName(pullRequest, QStringLiteral(".json"))), draft.toJson(),
        "Failed to save review draft %1: %2");
}

void ReviewDraftStore::deleteDraft(const PullRequestContext& pullRequest) const
{
    // Removes the draft alone; a receipt for the same pull request stays. Having no file to delete
    // is not an error, as the result is ignored.
    QFile::remove(QDir(draftsDirectory()).filePath(fileName(pullRequest, QStringLiteral(".json"))));
}

std::optional<SubmittedReviewRecord> ReviewDraftStore::loadReceipt(const PullRequestContext& pullRequest) const
{
    // The longer suffix keeps the receipt apart from the draft, so the two can exist side by side.
    return load<SubmittedReviewRecord>(
        QDir(draftsDirectory()).filePath(fileName(pullRequest, QStringLiteral(".submitted.json"))),
        "Discarding unreadable review receipt %1: %2");
}

bool ReviewDraftStore::saveReceipt(const SubmittedReviewRecord& record, const PullRequestContext& pullRequest) const
{
    return save(QDir(draftsDirectory()).filePath(fileName(pullRequest, QStringLiteral(".submitted.json"))),
        record.toJson(), "Failed to save review receipt %1: %2");
}

} // namespace tavlon
