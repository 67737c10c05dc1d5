/*
 * Runs GitBlobReader against real repositories. Names are queued with request, and each read
 * answers the oldest one still open, so the reads must follow the order of the requests. A missing
 * object, a folder or a sink that stops fails only its own read, while a cancel or a git that
 * cannot start is reported by the read that meets it.
 */
#include <gtest/gtest.h>

#include "Git/GitBlobReader.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;

TEST(GitBlobReader, AnswersComeInOrderWhateverEachOneIs)
{
    GitRepository repo;
    const QByteArray large(3 * 1024 * 1024 + 17, 'x'); // more than one piece
    repo.write(QStringLiteral("large.bin"), large);
    repo.write(QStringLiteral("empty"), {});
    repo.write(QStringLiteral("dir/a\nb \"c\".txt"), "odd name\n");
    // The explicit length keeps the bytes after the first NUL. The newlines and the word "missing"
    // are content here and must not be taken for the end of an answer or for a failure.
    repo.write(QStringLiteral("nul.bin"), QByteArray("a\0b\nmissing\n", 13));
    const QString head = repo.commitAll(QStringLiteral("one"));

    GitBlobReader reader { GitProcess(repo.path()) };
    const QByteArray at = head.toUtf8() + ':';
    // All asked before any is read: the requests run ahead of the answers.
    for (const QByteArray& name : { at + "large.bin", at + "empty", at + "dir/a\nb \"c\".txt", at + "no\nsuch",
             at + "dir", at + "nul.bin", QByteArray("--output=x") })
        reader.request(name);
    EXPECT_EQ(reader.pending(), 7);

    // Starts at -1 because 0 is a valid size, that of an empty file.
    qint64 announced = -1;
    int pieces = 0;
    QByteArray streamed;
    ASSERT_TRUE(reader.read(
        [&](QByteArrayView piece) {
            ++pieces;
            streamed.append(piece);
            return true;
        },
        [&](qint64 size) { announced = size; }));
    EXPECT_EQ(streamed, large);
    EXPECT_EQ(announced, large.size());
    EXPECT_GT(pieces, 1);

    // An empty file is a success with no bytes, unlike the missing object two reads later.
    EXPECT_EQ(reader.read(), QByteArray());
    EXPECT_EQ(reader.read(), QByteArray("odd name\n"));
    const auto missing = reader.read();
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, GitBlobReadError::Kind::missing);
    EXPECT_EQ(missing.error().object, QString::fromUtf8(at + "no\nsuch"));
    // The name resolves, but to a folder, which is told apart from a name that does not resolve.
    const auto folder = reader.read();
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, GitBlobReadError::Kind::notABlob);
    EXPECT_EQ(reader.read(), QByteArray("a\0b\nmissing\n", 13));
    // An option-like name is only a name.
    EXPECT_EQ(reader.read().error().kind, GitBlobReadError::Kind::missing);
    EXPECT_EQ(reader.pending(), 0);
}

TEST(GitBlobReader, ASinkThatStopsSkipsTheRestAndACancelStopsGit)
{
    GitRepository repo;
    repo.write(QStringLiteral("a"), QByteArray(200000, 'a'));
    repo.write(QStringLiteral("b"), "bee\n");
    repo.commitAll(QStringLiteral("one"));

    CancelFlag cancel = makeCancelFlag();
    GitBlobReader reader(GitProcess(repo.path()), cancel);
    reader.request("HEAD:a");
    reader.request("HEAD:b");
    reader.request("HEAD:b");
    const auto refused = reader.read([](QByteArrayView) { return false; });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GitBlobReadError::Kind::failed);
    // The rest of a's 200000 bytes must have been passed over, or they would be read as the start
    // of this answer.
    EXPECT_EQ(reader.read(), QByteArray("bee\n"));

    // One request is still open, so this read has an answer due and must report the cancel
    // instead.
    cancel->store(true);
    const auto cancelled = reader.read();
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, GitBlobReadError::Kind::cancelled);
}

TEST(GitBlobReader, AReaderThatCannotStartFailsEveryRead)
{
    GitRepository repo;
    GitBlobReader reader(GitProcess(repo.path(), SystemProcessRunner::shared(), QStringLiteral("/nonexistent/env")));
    reader.request("HEAD:a");
    // The failed start shows here, as an ordinary error with a message.
    const auto read = reader.read();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, GitBlobReadError::Kind::failed);
    EXPECT_FALSE(read.error().message.isEmpty());
}
