// The work-tree review followed through generated edits, each followed by a rescan, against the real
// git: the listed changes are those "git diff -M HEAD" and the untracked files name, the list shows
// each once in every arrangement, the selection follows the scan's rule, and every comparison the
// review holds (kept from earlier scans where it may) reads the change's sides as listed now, which
// hold git's bytes. The generator's start is printed with every failure so a run replays.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <random>

#include "Comparison/FileDiffViewModel.h"
#include "ReviewTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::GitRepository;

namespace {

constexpr unsigned generatorStart = 20261217;

// Names with blanks, letters outside ASCII, case twins and a folder chain.
const QStringList names { "a.txt", "A.txt", "b c.txt", "docs/read me.md", "docs/Über.txt", "src/x/y/z.cpp", "src/x/w.cpp",
    "d", "e.txt" };

QByteArray someText(std::mt19937& random)
{
    QByteArray text;
    const int lines = 1 + int(random() % 4);
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(int(random() % 1000)) + "\n";
    return text;
}

QString pick(std::mt19937& random, const QStringList& from) { return from[int(random() % from.size())]; }

QStringList nulFields(const QByteArray& bytes)
{
    QStringList fields;
    for (const QByteArray& field : bytes.split('\0'))
        if (!field.isEmpty())
            fields.append(QString::fromUtf8(field));
    return fields;
}

// The ids git lists for the work tree against HEAD: "old→new" for a rename or copy, else the path;
// an untracked file listed once.
QStringList gitIDs(const GitRepository& repository)
{
    QStringList ids;
    QSet<QString> paths;
    const QStringList fields
        = nulFields(repository.git({ "-c", "core.quotePath=false", "diff", "--name-status", "-M", "-z", "HEAD", "--" }));
    for (qsizetype i = 0; i < fields.size();) {
        const QChar kind = fields[i].front();
        if (kind == u'R' || kind == u'C') {
            ids.append(fields[i + 1] + QChar(0x2192) + fields[i + 2]);
            paths.insert(fields[i + 2]);
            i += 3;
        } else {
            ids.append(fields[i + 1]);
            paths.insert(fields[i + 1]);
            i += 2;
        }
    }
    for (const QString& path : nulFields(repository.git({ "ls-files", "--others", "--exclude-standard", "-z" })))
        if (!paths.contains(path))
            ids.append(path);
    ids.sort();
    return ids;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One generated edit of the work tree or the index.
void edit(const GitRepository& repository, std::mt19937& random)
{
    const QString name = pick(random, names);
    const QString full = repository.path() + QLatin1Char('/') + name;
    const bool isFile = QFileInfo(full).isFile();
    switch (random() % 7) {
    case 0:
    case 1:
        if (!QFileInfo(full).isDir())
            repository.write(name, someText(random));
        break;
    case 2:
        if (isFile)
            QFile::remove(full);
        break;
    case 3: // a deleted file's name becomes a folder
        if (isFile)
            QFile::remove(full);
        if (!QFileInfo(full).exists())
            repository.write(name + QStringLiteral("/inside.txt"), someText(random));
        break;
    case 4: // staged as it is
        repository.git({ "add", "-A", "--", name });
        break;
    case 5: { // moved with git
        const QString target = QStringLiteral("moved/") + QFileInfo(name).fileName();
        if (isFile && !QFileInfo(repository.path() + QLatin1Char('/') + target).exists()) {
            QDir(repository.path()).mkpath(QStringLiteral("moved"));
            repository.git({ "mv", "--", name, target });
        }
        break;
    }
    case 6: // everything as committed
        repository.git({ "reset", "-q", "--hard", "HEAD" });
        repository.git({ "clean", "-q", "-f", "-d" });
        break;
    }
}

bool settled(const std::shared_ptr<FileDiffViewModel>& detail)
{
    if (!detail->didStartLoading())
        detail->load();
    return waitUntil([&] { return !detail->isLoading() && detail->state().kind() == ComparisonState::Kind::ready; });
}

} // namespace

TEST(ReviewListSweep, EditsAndRescansListAndCompareWhatGitHolds)
{
    std::mt19937 random(generatorStart);
    for (int repositoryNumber = 0; repositoryNumber < 4; ++repositoryNumber) {
        GitRepository repository;
        for (const QString& name : names)
            repository.write(name, someText(random));
        repository.commitAll(QStringLiteral("first"));
        ReviewFixture f;
        GitReviewViewModel& model = f.openRepository(repository.path());
        ASSERT_TRUE(f.scan());
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(::testing::Message() << "generator start " << generatorStart << ", repository " << repositoryNumber
                                            << ", step " << step);
            const std::optional<QString> selectedBefore = model.selectedID();
            for (int edits = 1 + int(random() % 3); edits > 0; --edits)
                edit(repository, random);
            ASSERT_TRUE(f.scan(true));

            QStringList listed = ids(model.changes());
            listed.sort();
            ASSERT_EQ(listed, gitIDs(repository));

            // The selection stays on a change still listed, else goes to the first.
            if (selectedBefore && listed.contains(*selectedBefore))
                EXPECT_EQ(model.selectedID(), selectedBefore);
            else
                EXPECT_EQ(model.selectedID(),
                    model.changes().isEmpty() ? std::nullopt : std::optional(model.changes().front().id()));

            // Every arrangement shows each change once.
            for (const ReviewListMode mode : { ReviewListMode::flat, ReviewListMode::grouped, ReviewListMode::tree }) {
                model.setListMode(mode);
                QStringList visible = ids(model.visibleChanges());
                visible.sort();
                EXPECT_EQ(visible, listed) << "arrangement " << int(mode);
            }

            // Each comparison, made now or kept from an earlier scan, shows the change's sides.
            for (const GitFileChange& change : model.changes()) {
                SCOPED_TRACE(change.id().toStdString());
                const auto detail = model.detailModel(change);
                EXPECT_EQ(detail->leftURL(), change.leftURL);
                EXPECT_EQ(detail->rightURL(), change.rightURL);
                EXPECT_EQ(detail->shownOrigins(), model.detailOrigins(change));
                const QString oldPath = change.oldPath.value_or(change.path);
                const bool hasOld = change.status != GitChangeStatus::added && change.status != GitChangeStatus::untracked;
                const QByteArray left = hasOld ? repository.git({ "show", "HEAD:" + oldPath }) : QByteArray();
                const QByteArray right = change.status == GitChangeStatus::deleted
                    ? QByteArray()
                    : fileBytes(repository.path() + QLatin1Char('/') + change.path);
                EXPECT_EQ(fileBytes(change.leftURL), left);
                EXPECT_EQ(fileBytes(change.rightURL), right);
                EXPECT_TRUE(settled(detail)); // read, not failed on a side that is now a folder
            }
        }
    }
}
