/*
 * Builds comparison requests, answers questions about them and converts them to and from JSON. A
 * request holds one of five variant alternatives, and most methods visit it with one lambda per
 * alternative. The alternative's index ties the parts together: it picks the JSON member name when
 * writing, the payload reader when reading, and separates the cases in the hash. Reading goes from
 * fromJson(), which finds the case name, to readCase(), which decodes the payload through the
 * small readers above it and passes the first error up unchanged.
 */
#include "Sessions/ComparisonRequest.h"

#include <QtCore/QFileInfo>

#include <array>

#include "Sessions/FileURL.h"
#include "Support/ApplicationFolders.h"

namespace tavlon {

namespace {

// The position of each name must equal the index of its alternative in ComparisonRequest::Case.
// toJson() looks names up by value.index(), and fromJson() hands the position found here to
// readCase(); reordering one list alone would write a payload under another case's name.
const std::array<QString, 5> caseNames = { QStringLiteral("fileDiff"), QStringLiteral("merge"),
    QStringLiteral("folderDiff"), QStringLiteral("gitChanges"), QStringLiteral("pairsReview") };

// Joins several lambdas into one callable whose overloads std::visit chooses from by type. An
// alternative without a matching lambda does not compile, so a new case has to be handled at each
// visit.
template <class... Fs> struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

// Names a pair of paths by their last components. "/a/x.txt" and "/b/x.txt" give "x.txt" alone,
// while "/a/x.txt" and "/b/y.txt" give both names with the arrow between them.
QString sideTitle(const QString& left, const QString& right)
{
    const QString leftName = lastPathComponent(left);
    const QString rightName = lastPathComponent(right);
    // The empty stand-in of a side without a file names no file: the title is the other side's name.
    const bool leftIsPlaceholder = ApplicationFolders::isEmptyPlaceholder(left);
    if (leftIsPlaceholder != ApplicationFolders::isEmptyPlaceholder(right))
        return leftIsPlaceholder ? rightName : leftName;
    if (canonicallyEqual(leftName, rightName))
        return leftName;
    return leftName + QStringLiteral(" \u2194 ") + rightName;
}

bool sideNamesDiffer(const QString& left, const QString& right)
{
    return !canonicallyEqual(lastPathComponent(left), lastPathComponent(right));
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The test is > 0 rather than >= 0 so that a name starting with its only dot is not cut to
    // nothing. "review.v2.json" becomes "review.v2"; ".pairs" (dot at 0) and "review" (dot at -1)
    // stay whole.
    return dot > 0 ? name.left(dot) : name;
}

// Writes the bare 36-character form that readUUID() requires, in upper case. Reading accepts hex
// digits of either case.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

JsonDecoded<QString> readURL(const QJsonObject& object, const QString& key)
{
    auto text = json::requiredString(object, key);
    if (!text)
        return std::unexpected(text.error());
    // A member that is missing or no string has already failed above with its own error. What
    // fails here is text that is present but is not an acceptable file URL.
    auto path = decodeFileURL(*text);
    if (!path)
        return std::unexpected(
            JsonDecodeError { JsonDecodeError::Kind::dataCorrupted, key, QStringLiteral("Invalid file URL string.") });
    return *path;
}

JsonDecoded<QUuid> readUUID(const QJsonObject& object, const QString& key)
{
    auto text = json::requiredString(object, key);
    if (!text)
        return std::unexpected(text.error());
    // Only the bare 8-4-4-4-12 form; QUuid alone would also take braces.
    const QUuid id = QUuid::fromString(*text);
    // QUuid::fromString() returns the nil id for unreadable text as well as for the nil id itself,
    // so only the text can tell a valid all-zero id from a failure.
    const bool nilText = *text == QLatin1String("00000000-0000-0000-0000-000000000000");
    // The length test rejects the braced form, which has 38 characters instead of 36.
    if (text->size() != 36 || (id.isNull() && !nilText))
        return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::dataCorrupted, key,
            QStringLiteral("Attempted to decode UUID from invalid UUID string.") });
    return id;
}

// Reads each URL member named in `keys` into `out` in order; the first failure wins.
template <size_t N>
std::optional<JsonDecodeError> readURLs(
    const QJsonObject& object, const std::array<QString, N>& keys, std::array<QString, N>& out)
{
    // On a failure at i, the entries of out before i are already filled, so a caller must not use
    // the array once an error came back.
    for (size_t i = 0; i < N; ++i) {
        auto url = readURL(object, keys[i]);
        if (!url)
            return url.error();
        out[i] = *url;
    }
    // The result is an error or nothing, so an empty optional means success, the reverse of the
    // JsonDecoded readers above.
    return std::nullopt;
}

// Decodes the payload of the case at position index in caseNames. The labels below are those
// positions written as numbers, and default stands for the last one, so a sixth name would be read
// as a pairs review until it gets a label of its own.
JsonDecoded<ComparisonRequest> readCase(qsizetype index, const QJsonObject& inner)
{
    switch (index) {
    case 0:
    case 2: {
        // File and folder diffs have the same payload, two URLs, so they share the reading and
        // part only at the return.
        std::array<QString, 2> urls;
        if (auto error = readURLs(inner, std::array { QStringLiteral("left"), QStringLiteral("right") }, urls))
            return std::unexpected(*error);
        return index == 0 ? ComparisonRequest::fileDiff(urls[0], urls[1])
                          : ComparisonRequest::folderDiff(urls[0], urls[1]);
    }
    case 1: {
        std::array<QString, 4> urls;
        // The key order decides both which slot of urls each path lands in and which error is
        // reported first. It has to match the argument order of merge() below: base, local,
        // remote, output.
        if (auto error = readURLs(inner,
                std::array { QStringLiteral("base"), QStringLiteral("local"), QStringLiteral("remote"),
                    QStringLiteral("output") },
                urls))
            return std::unexpected(*error);
        auto jobID = readUUID(inner, QStringLiteral("jobID"));
        if (!jobID)
            return std::unexpected(jobID.error());
        return ComparisonRequest::merge(urls[0], urls[1], urls[2], urls[3], *jobID);
    }
    case 3: {
        auto repo = readURL(inner, QStringLiteral("repo"));
        if (!repo)
            return std::unexpected(repo.error());
        const QJsonValue scopeValue = inner.value(QStringLiteral("scope"));
        // A null scope is reported like a missing one, as a key not found, because a Git request
        // cannot be made without it.
        if (scopeValue.isUndefined() || scopeValue.isNull())
            return std::unexpected(JsonDecodeError { JsonDecodeError::Kind::keyNotFound, QStringLiteral("scope") });
        auto scopeObject = json::object(scopeValue, QStringLiteral("scope"));
        if (!scopeObject)
            return std::unexpected(scopeObject.error());
        auto scope = GitDiffScope::fromJson(*scopeObject);
        if (!scope)
            return std::unexpected(scope.error());
        std::optional<PullRequestContext> pullRequest;
        const QJsonValue pullValue = inner.value(QStringLiteral("pullRequest"));
        // The pull request is optional, and both a missing member and a null leave it absent. A
        // member that is there but malformed still fails the whole request instead of being
        // dropped.
        if (!pullValue.isUndefined() && !pullValue.isNull()) {
            auto pullObject = json::object(pullValue, QStringLiteral("pullRequest"));
            if (!pullObject)
                return std::unexpected(pullObject.error());
            auto context = PullRequestContext::fromJson(*pullObject);
            if (!context)
                return std::unexpected(context.error());
            pullRequest = *context;
        }
        return ComparisonRequest::gitChanges(*repo, *scope, pullRequest);
    }
    default: {
        auto manifest = readURL(inner, QStringLiteral("manifest"));
        if (!manifest)
            return std::unexpected(manifest.error());
        return ComparisonRequest::pairsReview(*manifest);
    }
    }
}

} // namespace

ComparisonRequest ComparisonRequest::forItems(const QString& leftItem, const QString& rightItem)
{
    // Both paths are converted before the folder test, so the text that is examined is also the
    // text the request stores and is later compared by.
    const QString left = fileURLPath(leftItem);
    const QString right = fileURLPath(rightItem);
    // QFileInfo follows symbolic links; a path that cannot be examined is not a folder.
    if (QFileInfo(left).isDir() && QFileInfo(right).isDir())
        return folderDiff(left, right);
    // A folder paired with a file also ends up here, as does a pair with a missing item. Nothing
    // is refused at this point; filesExist() is the separate check.
    return fileDiff(left, right);
}

std::pair<QString, QString> ComparisonRequest::sideURLs() const
{
    return std::visit(Overloaded {
                          [](const FileDiff& c) {
                              return std::pair { c.left, c.right };
                          },
                          [](const Merge& c) {
                              // The base and the output have no place in a two-sided view; the
                              // base is still reported by inputURLs().
                              return std::pair { c.local, c.remote };
                          },
                          [](const FolderDiff& c) {
                              return std::pair { c.left, c.right };
                          },
                          [](const GitChanges& c) {
                              return std::pair { c.repo, c.repo };
                          },
                          [](const PairsReview& c) {
                              return std::pair { c.manifest, c.manifest };
                          },
                      },
        value);
}

QList<QString> ComparisonRequest::inputURLs() const
{
    return std::visit(Overloaded {
                          [](const FileDiff& c) {
                              return QList<QString> { c.left, c.right };
                          },
                          [](const Merge& c) {
                              // filesExist() walks this list, so adding the output here would make
                              // a merge fail that check until its output had been written.
                              return QList<QString> { c.base, c.local, c.remote };
                          },
                          [](const FolderDiff& c) {
                              return QList<QString> { c.left, c.right };
                          },
                          [](const GitChanges& c) { return QList<QString> { c.repo }; },
                          [](const PairsReview& c) { return QList<QString> { c.manifest }; },
                      },
        value);
}

bool ComparisonRequest::filesExist() const
{
    for (const QString& url : inputURLs()) {
        // Links are followed, so a symbolic link whose target is gone counts as missing. The first
        // missing input settles the answer.
        if (!QFileInfo::exists(url))
            return false;
    }
    return true;
}

QString ComparisonRequest::title() const
{
    return std::visit(Overloaded {
                          [](const FileDiff& c) { return sideTitle(c.left, c.right); },
                          [](const Merge& c) { return lastPathComponent(c.output); },
                          [](const FolderDiff& c) { return sideTitle(c.left, c.right); },
                          [](const GitChanges& c) {
                              // Pull requests of one repository are told apart by their numbers.
                              if (c.pullRequest)
                                  return lastPathComponent(c.repo) + QStringLiteral(" \u2014 #")
                                      + QString::number(c.pullRequest->number);
                              // Without a pull request the scope's own title tells apart several
                              // requests on one repository.
                              return lastPathComponent(c.repo) + QStringLiteral(" \u2014 ") + c.scope.title();
                          },
                          [](const PairsReview& c) { return withoutExtension(lastPathComponent(c.manifest)); },
                      },
        value);
}

// Merges and Git changes keep their own titles here. For a pull request,
// ComparisonSession::defaultTitle() brings in the label title by a path of its own, behind the
// number.
bool ComparisonRequest::prefersLabelTitle() const
{
    return std::visit(Overloaded {
                          [](const FileDiff& c) { return sideNamesDiffer(c.left, c.right); },
                          [](const Merge&) { return false; },
                          [](const FolderDiff& c) { return sideNamesDiffer(c.left, c.right); },
                          [](const GitChanges&) { return false; },
                          [](const PairsReview&) { return true; },
                      },
        value);
}

QJsonObject ComparisonRequest::toJson() const
{
    // The payload is built first and wrapped under the case name at the end. Its member names must
    // stay the ones readCase() asks for, or a written request could not be read back.
    const QJsonObject inner
        = std::visit(Overloaded {
                         [](const FileDiff& c) {
                             return QJsonObject { { QStringLiteral("left"), encodeFileURL(c.left) },
                                 { QStringLiteral("right"), encodeFileURL(c.right) } };
                         },
                         [](const Merge& c) {
                             return QJsonObject { { QStringLiteral("base"), encodeFileURL(c.base) },
                                 { QStringLiteral("local"), encodeFileURL(c.local) },
                                 { QStringLiteral("remote"), encodeFileURL(c.remote) },
                                 { QStringLiteral("output"), encodeFileURL(c.output) },
                                 { QStringLiteral("jobID"), uuidText(c.jobID) } };
                         },
                         [](const FolderDiff& c) {
                             return QJsonObject { { QStringLiteral("left"), encodeFileURL(c.left) },
                                 { QStringLiteral("right"), encodeFileURL(c.right) } };
                         },
                         [](const GitChanges& c) {
                             QJsonObject object { { QStringLiteral("repo"), encodeFileURL(c.repo) },
                                 { QStringLiteral("scope"), c.scope.toJson() } };
                             // Leaving the member out is enough for an absent pull request, since
                             // readCase() takes a missing member as absent.
                             if (c.pullRequest)
                                 object.insert(QStringLiteral("pullRequest"), c.pullRequest->toJson());
                             return object;
                         },
                         [](const PairsReview& c) {
                             return QJsonObject { { QStringLiteral("manifest"), encodeFileURL(c.manifest) } };
                         },
                     },
            value);
    // A file diff, for example, becomes {"fileDiff":{"left":…,"right":…}}.
    return QJsonObject { { caseNames[value.index()], inner } };
}

JsonDecoded<ComparisonRequest> ComparisonRequest::fromJson(const QJsonObject& object)
{
    // found is meaningful only when count ends at 1. An object with both "fileDiff" and "merge"
    // counts 2 and one with neither counts 0, and both are rejected before found is used as an
    // index.
    qsizetype found = -1;
    int count = 0;
    for (qsizetype i = 0; i < qsizetype(caseNames.size()); ++i) {
        if (object.contains(caseNames[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1)
        return std::unexpected(JsonDecodeError {
            JsonDecodeError::Kind::typeMismatch, {}, QStringLiteral("Invalid number of keys found, expected one.") });
    auto inner = json::object(object.value(caseNames[found]), caseNames[found]);
    if (!inner)
        return std::unexpected(inner.error());
    return readCase(found, *inner);
}

size_t qHash(const ComparisonRequest& request, size_t hashSeed)
{
    // The index goes in first because a file diff and a folder diff of the same two paths would
    // otherwise feed identical input, though they are unequal requests.
    hashSeed = qHashMulti(hashSeed, request.value.index());
    return std::visit(Overloaded {
                          [hashSeed](const ComparisonRequest::FileDiff& c) { return qHashMulti(hashSeed, c.left, c.right); },
                          [hashSeed](const ComparisonRequest::Merge& c) {
                              return qHashMulti(hashSeed, c.base, c.local, c.remote, c.output, c.jobID);
                          },
                          [hashSeed](const ComparisonRequest::FolderDiff& c) { return qHashMulti(hashSeed, c.left, c.right); },
                          [hashSeed](const ComparisonRequest::GitChanges& c) {
                              // The presence flag is mixed in before the pull request itself,
                              // whose hash is then chained by using h as its seed.
                              size_t h = qHashMulti(hashSeed, c.repo, c.scope, c.pullRequest.has_value());
                              return c.pullRequest ? qHash(*c.pullRequest, h) : h;
                          },
                          [hashSeed](const ComparisonRequest::PairsReview& c) { return qHashMulti(hashSeed, c.manifest); },
                      },
        request.value);
}

} // namespace tavlon
