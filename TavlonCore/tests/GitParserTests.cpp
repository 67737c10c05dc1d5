/*
 * Checks the two parsers that turn git's NUL-separated output into records, GitNameStatus for
 * `diff --name-status -z` and GitStatus for `status --porcelain -z`. Table tests feed hand-written
 * bytes and compare whole lists, so a missing, extra or misplaced record fails. Two further tests
 * run real git in a temporary repository and send its output through the same parsers. A byte that
 * is not UTF-8 comes out differently: as U+FFFD in name-status records, but as a lone surrogate
 * such as U+DCE9 in status entries parsed from bytes.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <unistd.h>

#include <fstream>
#include <string>

#include "Git/GitNameStatus.h"
#include "Git/GitProcess.h"
#include "Git/GitPathBytes.h"
#include "Git/GitStatus.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;

namespace tavlon {

// GoogleTest finds this overload through the record's namespace, also for the elements of a QList,
// so it has to stay in tavlon for failures to be readable.
void PrintTo(const GitNameStatusRecord& record, std::ostream* out)
{
    *out << rawValue(record.status).toStdString() << " \"" << record.path.toStdString() << '"';
    // A missing old path prints nothing, while an empty one would print `from ""`, so the two can
    // be told apart in a failure.
    if (record.oldPath)
        *out << " from \"" << record.oldPath->toStdString() << '"';
}

// An untracked file and an unstaged change share the same staging state, so the flag is printed
// separately.
void PrintTo(const GitStatusEntry& entry, std::ostream* out)
{
    *out << rawValue(entry.staging).toStdString() << (entry.isUntracked ? " untracked" : "") << " \""
         << entry.path.toStdString() << '"';
    if (entry.oldPath)
        *out << " from \"" << entry.oldPath->toStdString() << '"';
}

} // namespace tavlon

namespace {

// Bytes of a literal, embedded NULs included.
template <size_t N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the terminator the literal gets by itself, so N - 1 drops only that and keeps a NUL
    // written at the end: "M\0a\0" has N = 5 and gives 4 bytes. Without the length the array would
    // stop at the first NUL.
    return QByteArray(text, N - 1);
}

GitNameStatusRecord record(GitChangeStatus status, const QString& path, std::optional<QString> oldPath = std::nullopt)
{
    return {status, path, std::move(oldPath)};
}

GitStatusEntry entry(const QString& path, StagingState staging, bool untracked = false,
                     std::optional<QString> oldPath = std::nullopt)
{
    // The entry wants the old path second, whereas this helper takes it last so that callers can
    // leave it out.
    return {path, std::move(oldPath), staging, untracked};
}

// Writes a file whose name is the given bytes, valid UTF-8 or not.
// A file whose name is not valid UTF-8. QTemporaryDir cannot remove such a name (it goes through
// QString), so the file removes itself before the repository folder is cleared.
class RawNamedFile {
public:
    // Only the folder is encoded from QString. The name is appended as raw bytes, because a
    // QString could not carry a byte such as 0xE9 unchanged. The folder must already exist, as the
    // stream does not create it.
    RawNamedFile(const QString& folder, const QByteArray& name, const QByteArray& content)
        : path_((QFile::encodeName(folder) + '/' + name).toStdString())
    {
        // The stream is local, so it is flushed and closed when the constructor ends, before git
        // looks at the file.
        std::ofstream file(path_, std::ios::binary);
        file.write(content.constData(), content.size());
    }
    ~RawNamedFile() { ::unlink(path_.c_str()); }
    // A copy would hold the same path, and the first of the two to be destroyed would delete the
    // file under the other.
    RawNamedFile(const RawNamedFile&) = delete;
    RawNamedFile& operator=(const RawNamedFile&) = delete;

private:
    std::string path_;
};

} // namespace

// A plain status takes one path; R100 or C75 takes two, the old path first. Merge statuses take
// one path and follow their first letter: AM gives added, while RM and CRM give modified without
// an old path.
TEST(GitNameStatus, ParsesRecordsOfEveryShape)
{
    using S = GitChangeStatus;
    struct Case {
        const char* name;
        QByteArray output;
        QList<GitNameStatusRecord> expected;
    };
    // A record whose path is missing at the end is dropped and those before it stay, but a last
    // path without its NUL still counts. Empty pieces vanish before statuses and paths are paired,
    // so runs of NULs do not shift the pairing. The byte order mark literal is split because the
    // hex escape would otherwise swallow the `a` after it.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one modification", bytes("M\0a.txt\0"), {record(S::modified, QStringLiteral("a.txt"))}},
        {"rename with similarity", bytes("R100\0old name\0dir/new name\0"),
         {record(S::renamed, QStringLiteral("dir/new name"), QStringLiteral("old name"))}},
        {"copy with similarity", bytes("C75\0src.c\0copy.c\0"),
         {record(S::copied, QStringLiteral("copy.c"), QStringLiteral("src.c"))}},
        {"letters", bytes("A\0a\0D\0d\0T\0t\0U\0u\0X\0x\0M\0m\0"),
         {record(S::added, QStringLiteral("a")), record(S::deleted, QStringLiteral("d")),
          record(S::typeChanged, QStringLiteral("t")), record(S::modified, QStringLiteral("u")),
          record(S::modified, QStringLiteral("x")), record(S::modified, QStringLiteral("m"))}},
        {"rename cut off after the old path", bytes("M\0a\0R100\0old\0"), {record(S::modified, QStringLiteral("a"))}},
        {"lone status at the end", bytes("M\0a\0D\0"), {record(S::modified, QStringLiteral("a"))}},
        {"no final NUL", bytes("A\0b"), {record(S::added, QStringLiteral("b"))}},
        {"consecutive NULs", bytes("\0\0M\0\0\0a\0\0R90\0\0o\0\0n\0\0"),
         {record(S::modified, QStringLiteral("a")), record(S::renamed, QStringLiteral("n"), QStringLiteral("o"))}},
        {"paths kept exactly", bytes("M\0 lead and trail \0A\0two\nlines\0"),
         {record(S::modified, QStringLiteral(" lead and trail ")), record(S::added, QStringLiteral("two\nlines"))}},
        {"invalid UTF-8", bytes("M\0caf\xe9.txt\0"), {record(S::modified, QStringLiteral("caf\uFFFD.txt"))}},
        {"a leading byte order mark is part of the name", bytes("A\0\xef\xbb\xbf" "a.txt\0M\0a.txt\0"),
            {record(S::added, QStringLiteral("\uFEFFa.txt")), record(S::modified, QStringLiteral("a.txt"))}},
        // A merge lists one letter per parent and the merged path only, a rename included.
        {"merge records", bytes("RM\0h.txt\0MM\0g.txt\0AM\0new\0CRM\0c\0M\0plain\0"),
            {record(S::modified, QStringLiteral("h.txt")), record(S::modified, QStringLiteral("g.txt")),
             record(S::added, QStringLiteral("new")), record(S::modified, QStringLiteral("c")),
             record(S::modified, QStringLiteral("plain"))}},
        {"merge record cut off", bytes("MM\0a\0RM\0"), {record(S::modified, QStringLiteral("a"))}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitNameStatus::parse(c.output), c.expected) << c.name;
}

TEST(GitNameStatus, FieldsDropEmptyPiecesAndStatusLettersMapByTable)
{
    // Three pieces survive out of this input, the last one without a closing NUL. The lone 0xFF
    // becomes U+FFFD rather than being dropped as empty.
    EXPECT_EQ(GitNameStatus::fields(bytes("\0\0a b\0\0\xff\0c")),
              (QStringList{QStringLiteral("a b"), QStringLiteral("\uFFFD"), QStringLiteral("c")}));
    EXPECT_TRUE(GitNameStatus::fields({}).isEmpty());

    EXPECT_EQ(GitNameStatus::statusForLetter(u"A"), GitChangeStatus::added);
    EXPECT_EQ(GitNameStatus::statusForLetter(u"D"), GitChangeStatus::deleted);
    EXPECT_EQ(GitNameStatus::statusForLetter(u"T"), GitChangeStatus::typeChanged);
    // R and C give modified here because the lookup sees a bare letter; parse reports a rename or
    // copy for forms such as R100 and C75. The lower-case `a` shows that case matters.
    for (const char16_t* other : {u"M", u"U", u"R", u"C", u"X", u"a"})
        EXPECT_EQ(GitNameStatus::statusForLetter(other), GitChangeStatus::modified);
}

TEST(GitNameStatus, ReadsRealGitOutputWithAwkwardNames)
{
    GitRepository repository;
    repository.write(QStringLiteral("with space.txt"), "one\n");
    // The file is moved unchanged below, so -M can pair both names into one rename in place of a
    // deletion and an addition.
    repository.write(QStringLiteral("old name.txt"), "a file long enough to be found again after its move\n");
    repository.write(QStringLiteral("gone.txt"), "bye\n");
    repository.commitAll(QStringLiteral("first"));

    repository.write(QStringLiteral("with space.txt"), "two\n");
    repository.git({QStringLiteral("mv"), QStringLiteral("old name.txt"), QStringLiteral("new name.txt")});
    repository.git({QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("gone.txt")});
    repository.write(QStringLiteral("line\nbreak.txt"), "n\n");
    // This must be a named variable declared after the repository: a temporary would remove the
    // file before `git add`, and locals are destroyed in reverse order, so the file goes before
    // its folder.
    const RawNamedFile latin1Name(repository.path(), "caf\xe9.txt", "latin-1 name\n");
    // `git diff HEAD` leaves out untracked files, so the new ones have to be in the index to
    // appear as added.
    repository.git({QStringLiteral("add"), QStringLiteral("-A")});

    // With -z git prints names unquoted, so the line break and the 0xE9 byte reach the parser as
    // they are.
    const GitProcess::Result result = GitProcess(repository.path()).run(
        {QStringLiteral("diff"), QStringLiteral("--name-status"), QStringLiteral("-M"), QStringLiteral("-z"),
         QStringLiteral("HEAD")});
    ASSERT_EQ(result.status, 0) << result.standardError.toStdString();

    using S = GitChangeStatus;
    QList<GitNameStatusRecord> records = GitNameStatus::parse(result.standardOutput);
    // Sorting by path keeps the comparison independent of the order in which git lists files.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(records, (QList<GitNameStatusRecord>{
                           record(S::added, QStringLiteral("caf\uFFFD.txt")),
                           record(S::deleted, QStringLiteral("gone.txt")),
                           record(S::added, QStringLiteral("line\nbreak.txt")),
                           record(S::renamed, QStringLiteral("new name.txt"), QStringLiteral("old name.txt")),
                           record(S::modified, QStringLiteral("with space.txt")),
                       }));
}

// The first letter describes the index, the second the working tree. `M ` is staged, ` M`
// unstaged, and two set letters are partial, which includes the conflict pairs UU, AA and DD.
TEST(GitStatus, StagingFollowsTheTwoLetters)
{
    struct Case {
        const char* record;
        StagingState staging;
        bool untracked;
    };
    const Case cases[] = {
        {"MM f", StagingState::partial, false},   {"M  f", StagingState::staged, false},
        {" M f", StagingState::unstaged, false},  {"?? f", StagingState::unstaged, true},
        {"AM f", StagingState::partial, false},   {" D f", StagingState::unstaged, false},
        {"D  f", StagingState::staged, false},    {"UU f", StagingState::partial, false},
        {"AA f", StagingState::partial, false},   {"DD f", StagingState::partial, false},
        {"!! f", StagingState::unstaged, false},  {"T  f", StagingState::staged, false},
        {"A  f", StagingState::staged, false},    {" T f", StagingState::unstaged, false},
    };
    for (const Case& c : cases) {
        // Building from a C string stops at its terminator, so the NUL that ends the record is
        // added here.
        const QByteArray output = QByteArray(c.record) + '\0';
        EXPECT_EQ(GitStatus::parse(output), QList<GitStatusEntry>{entry(QStringLiteral("f"), c.staging, c.untracked)})
            << c.record;
    }
}

// Here the new path comes first and the old one follows as a token of its own, the reverse of
// name-status. The parser must consume that token even when it looks like a record, or `M  looks
// like a record` would become a change.
TEST(GitStatus, RecordShapes)
{
    using St = StagingState;
    struct Case {
        const char* name;
        QByteArray output;
        QList<GitStatusEntry> expected;
    };
    // A rename without its old path is kept, unlike in name-status. The path starts at the fourth
    // character, so ` M  lead` gives " lead"; `M f` and `MMxa` lack the blank in third place and
    // are skipped without disturbing the next token.
    const Case cases[] = {
        {"empty", {}, {}},
        {"rename consumes its old path", bytes("R  new\0M  looks like a record\0 M next\0"),
         {entry(QStringLiteral("new"), St::staged, false, QStringLiteral("M  looks like a record")),
          entry(QStringLiteral("next"), St::unstaged)}},
        {"rename in the working-tree letter", bytes(" R new\0old\0"),
         {entry(QStringLiteral("new"), St::unstaged, false, QStringLiteral("old"))}},
        {"copy", bytes("C  copy\0src\0"), {entry(QStringLiteral("copy"), St::staged, false, QStringLiteral("src"))}},
        {"rename as the last token", bytes("R  new"), {entry(QStringLiteral("new"), St::staged)}},
        {"rename cut off after its NUL", bytes("RM new\0"), {entry(QStringLiteral("new"), St::partial)}},
        {"short and malformed tokens are skipped", bytes("M f\0MMxa\0\0?? u\0"),
         {entry(QStringLiteral("u"), St::unstaged, true)}},
        {"blanks in paths kept", bytes(" M  lead\0M  trail \0?? a b\0"),
         {entry(QStringLiteral(" lead"), St::unstaged), entry(QStringLiteral("trail "), St::staged),
          entry(QStringLiteral("a b"), St::unstaged, true)}},
        {"a path beginning with a combining mark", bytes("M  \xcc\x81x\0"),
         {entry(QStringLiteral("\u0301x"), St::staged)}},
        // A byte that is not UTF-8 is kept, so the path names the real file.
        {"invalid UTF-8", bytes("?? caf\xe9\0"), {entry(QStringLiteral("caf") + QChar(char16_t(0xDCE9)), St::unstaged, true)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GitStatus::parse(c.output), c.expected) << c.name;
        // Text already decoded has lost such a byte.
        QList<GitStatusEntry> text = c.expected;
        // Decoding turns 0xE9 into U+FFFD, so the expected path is brought to that form too. Old
        // paths are left alone, which works while no row has such a byte in one.
        for (GitStatusEntry& entry : text)
            entry.path = GitPathBytes::displayed(entry.path);
        EXPECT_EQ(GitStatus::parseText(QString::fromUtf8(c.output)), text) << c.name << " (text)";
    }
}

TEST(GitStatus, StagingByPathLetsALaterDuplicateWin)
{
    EXPECT_TRUE(GitStatus::stagingByPath({}).isEmpty());
    // `a` occurs first as unstaged, then as staged, and the later record decides. The rename is
    // filed under its new path `n`; `o` gets no entry.
    const QHash<QString, StagingState> staging = GitStatus::stagingByPath(bytes(" M a\0?? u\0M  a\0R  n\0o\0"));
    EXPECT_EQ(staging, (QHash<QString, StagingState>{{QStringLiteral("a"), StagingState::staged},
                                                     {QStringLiteral("u"), StagingState::unstaged},
                                                     {QStringLiteral("n"), StagingState::staged}}));
}

TEST(GitStatus, ReadsRealGitStatusWithAwkwardNames)
{
    GitRepository repository;
    repository.write(QStringLiteral("both.txt"), "1\n");
    repository.write(QStringLiteral("staged only.txt"), "1\n");
    repository.write(QStringLiteral("old.txt"), "a file long enough to be found again after its move\n");
    repository.commitAll(QStringLiteral("first"));

    // Staging "2" and then writing "3" changes both the index and the working tree, which makes
    // this file partial. Adding it after the last write would leave it merely staged.
    repository.write(QStringLiteral("both.txt"), "2\n");
    repository.git({QStringLiteral("add"), QStringLiteral("both.txt")});
    repository.write(QStringLiteral("both.txt"), "3\n");
    repository.write(QStringLiteral("staged only.txt"), "2\n");
    repository.git({QStringLiteral("add"), QStringLiteral("staged only.txt")});
    // `git mv` does not create the target folder, so dir has to exist before the move.
    repository.write(QStringLiteral("dir/.keep"), {});
    repository.git({QStringLiteral("add"), QStringLiteral("dir/.keep")});
    repository.git({QStringLiteral("mv"), QStringLiteral("old.txt"), QStringLiteral("dir/new.txt")});
    repository.write(QStringLiteral(" new\nline "), "u\n");
    const RawNamedFile latin1Name(repository.path(), "caf\xe9", "u\n");

    const GitProcess::Result result = GitProcess(repository.path()).run(
        {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z")});
    ASSERT_EQ(result.status, 0) << result.standardError.toStdString();

    QList<GitStatusEntry> entries = GitStatus::parse(result.standardOutput);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(entries, (QList<GitStatusEntry>{
                           entry(QStringLiteral(" new\nline "), StagingState::unstaged, true),
                           entry(QStringLiteral("both.txt"), StagingState::partial),
                           entry(QStringLiteral("caf") + QChar(char16_t(0xDCE9)), StagingState::unstaged, true),
                           entry(QStringLiteral("dir/.keep"), StagingState::staged),
                           entry(QStringLiteral("dir/new.txt"), StagingState::staged, false, QStringLiteral("old.txt")),
                           entry(QStringLiteral("staged only.txt"), StagingState::staged),
                       }));
}
