/*
 * Builds many paths from two tables of known names and checks that each way to detection agrees on
 * the language. formsOf varies a name, and expectEveryPath and expectMerge send the result through
 * direct detection, the comparison load and the merge load; a further test takes the names from a
 * scan of a real repository. Installed definitions are shared by the whole process, so tests set
 * or clear them before they detect anything. The last test leaves file names and compares the
 * built-in word lists with a written copy, then scans the words with the grammars.
 */
#include <gtest/gtest.h>

#include "Comparison/ComparisonLoad.h"
#include "Comparison/LanguageDetection.h"
#include "Git/GitChangeScanner.h"
#include "Merge/MergeLoad.h"
#include "Syntax/BuiltInLanguage.h"
#include "Syntax/BuiltInSpecs.h"
#include "Syntax/CLikeGrammar.h"
#include "Syntax/LanguageDefinition.h"
#include "Syntax/SyntaxLanguage.h"
#include "SyntaxTestSupport.h"
#include "TestSupport.h"

#include <QtCore/QFileInfo>

#include <random>
#include <set>

// One sweep over how a file's language is chosen: every extension and file name the built-in
// tables know, written in the forms files reach the application in (any case, several dots,
// folders named like other extensions, revision copies, merge inputs), through every caller's
// path to detection; and the built-in word lists, word by word, as the grammar classes them.

using namespace tavlon;
using namespace tavlon::syntaxtest;

namespace {

using L = BuiltInLanguage;

// The tables as the languages are documented: extension or whole file name, then identifier.
struct Known {
    const char* key;
    const char* identifier;
};

// Keys are lower case and have no leading dot; the sweep puts "file." in front of them and makes
// the upper-case forms itself. The size is asserted in the first test, so an added entry needs
// that number changed too.
const std::vector<Known> knownExtensions {
    { "swift", "swift" }, { "cjs", "javascript" }, { "js", "javascript" }, { "jsx", "javascript" },
    { "mjs", "javascript" }, { "cts", "typescript" }, { "mts", "typescript" }, { "ts", "typescript" },
    { "tsx", "typescript" }, { "json", "json" }, { "json5", "json" }, { "jsonc", "json" }, { "htm", "html" },
    { "html", "html" }, { "xhtml", "html" }, { "css", "css" }, { "sass", "scss" }, { "scss", "scss" },
    { "php", "php" }, { "phtml", "php" }, { "py", "python" }, { "pyi", "python" }, { "pyw", "python" },
    { "yaml", "yaml" }, { "yml", "yaml" }, { "markdown", "markdown" }, { "md", "markdown" },
    { "mdown", "markdown" }, { "mkd", "markdown" }, { "bash", "shell" }, { "fish", "shell" }, { "ksh", "shell" },
    { "sh", "shell" }, { "zsh", "shell" }, { "svelte", "svelte" }, { "vue", "vue" }, { "astro", "astro" },
    { "twig", "twig" }, { "plist", "xml" }, { "svg", "xml" }, { "xaml", "xml" }, { "xml", "xml" }, { "xsl", "xml" },
    { "xslt", "xml" }, { "go", "go" }, { "rs", "rust" }, { "c", "c" }, { "h", "c" }, { "c++", "cpp" },
    { "cc", "cpp" }, { "cpp", "cpp" }, { "cxx", "cpp" }, { "hh", "cpp" }, { "hpp", "cpp" }, { "hxx", "cpp" },
    { "cs", "csharp" }, { "java", "java" }, { "kt", "kotlin" }, { "kts", "kotlin" }, { "sc", "scala" },
    { "scala", "scala" }, { "dart", "dart" }, { "gemspec", "ruby" }, { "rake", "ruby" }, { "rb", "ruby" },
    { "lua", "lua" }, { "pl", "perl" }, { "pm", "perl" }, { "r", "r" }, { "sql", "sql" }, { "toml", "toml" },
    { "cfg", "ini" }, { "conf", "ini" }, { "ini", "ini" }, { "mk", "makefile" }, { "cmake", "cmake" },
    { "gql", "graphql" }, { "graphql", "graphql" }, { "proto", "protobuf" }, { "hcl", "hcl" }, { "tf", "hcl" },
    { "tfvars", "hcl" }, { "zig", "zig" }, { "ex", "elixir" }, { "exs", "elixir" }, { "erl", "erlang" },
    { "hrl", "erlang" }, { "hs", "haskell" }, { "clj", "clojure" }, { "cljc", "clojure" }, { "cljs", "clojure" },
    { "edn", "clojure" }, { "m", "objectivec" }, { "mm", "objectivec" },
};

// A whole name goes before the extension: nginx.conf is nginx and httpd.conf is apache, although
// conf alone gives ini. The keys carry their usual case here, while the lookup has to accept them
// in any case.
const std::vector<Known> knownFileNames {
    { ".zshrc", "shell" }, { ".bashrc", "shell" }, { ".bash_profile", "shell" }, { ".profile", "shell" },
    { ".zprofile", "shell" }, { "Dockerfile", "dockerfile" }, { "Containerfile", "dockerfile" },
    { "Makefile", "makefile" }, { "GNUmakefile", "makefile" }, { "BSDmakefile", "makefile" },
    { "CMakeLists.txt", "cmake" }, { "nginx.conf", "nginx" }, { "httpd.conf", "apache" },
    { "apache2.conf", "apache" }, { ".htaccess", "apache" },
};

using Random = std::mt19937;

// Raises about half of the characters and lowers none, so "py" can become "py", "Py", "pY" or
// "PY". One number is drawn per character, digits and dots included, so the length of a name
// shifts what the generator gives to everything after it.
QString randomCase(const QString& text, Random& random)
{
    QString result = text;
    for (QChar& c : result) {
        if (random() % 2)
            c = c.toUpper();
    }
    return result;
}

// The list must not be empty, since the remainder is taken by its size.
QString pick(const std::vector<QString>& from, Random& random)
{
    return from[random() % from.size()];
}

// Folders that look like files of other languages, or like the names of the table.
QString folders(Random& random)
{
    static const std::vector<QString> parts { QStringLiteral("src.py"), QStringLiteral("Makefile"),
        QStringLiteral("lib.rs"), QStringLiteral(".bashrc"), QStringLiteral("v1.2"), QStringLiteral("nginx.conf"),
        QStringLiteral("x.md"), QStringLiteral("Dockerfile"), QStringLiteral("build") };
    // Three times out of four the path is absolute. With a depth from 0 to 3 the result may be
    // empty, "/" or something like "/src.py/Makefile/"; it is either empty or ends in a slash, so
    // a file name can be added directly.
    QString path = random() % 4 ? QStringLiteral("/") : QString();
    const int depth = int(random() % 4);
    for (int i = 0; i < depth; ++i)
        path += pick(parts, random) + QLatin1Char('/');
    return path;
}

struct Form {
    QString path;
    // Tells the form apart in failure messages, and is also compared by the sweep to pick out the
    // merge inputs.
    const char* how;
};

// The path forms a file of this name reaches detection in. `name` is a file name whose language
// the tables decide.
std::vector<Form> formsOf(const QString& name, bool byExtension, Random& random)
{
    // Dots, blanks, a leading dot and a letter outside ASCII: whatever stands before the last dot
    // must not change the language.
    static const std::vector<QString> stems { QStringLiteral("a"), QStringLiteral("main"),
        QStringLiteral("a.test"), QStringLiteral("v1.2.3"), QStringLiteral(".hidden"), QStringLiteral("x y"),
        QStringLiteral("Übersicht"), QStringLiteral("..double") };
    std::vector<Form> forms;
    forms.push_back({ name, "as written" });
    forms.push_back({ folders(random) + randomCase(name, random), "any case, in folders named like files" });
    // The random folder in hexadecimal changes with each call, while the file name stays exactly
    // as given, since such a copy keeps the name of its file.
    forms.push_back({ QStringLiteral("/tmp/tavlon-1000/revisions/3f2a9c/%1/").arg(QString::number(random(), 16))
            + name,
        "a revision's copy" });
    if (byExtension) {
        // Everything after the first dot is taken. That is right for the names passed with
        // byExtension, which are "file." and a key, so "file.c++" gives "c++".
        const QString extension = name.mid(name.indexOf(QLatin1Char('.')) + 1);
        forms.push_back({ folders(random) + pick(stems, random) + QLatin1Char('.') + randomCase(extension, random),
            "other stems, several dots, hidden files" });
        // git mergetool's inputs keep the extension after their role and number.
        static const std::vector<QString> roles { QStringLiteral("LOCAL"), QStringLiteral("REMOTE"),
            QStringLiteral("BASE") };
        // The number always has five digits, from 10000 to 99999, as in "./main_LOCAL_12345.py".
        // The extension keeps its case here. The text "a merge input" is matched word for word in
        // the sweep; changed in one place only, these forms would silently lose their merge check.
        forms.push_back({ QStringLiteral("./main_%1_%2.%3").arg(pick(roles, random)).arg(random() % 90000 + 10000)
                              .arg(extension),
            "a merge input" });
    }
    return forms;
}

// Makes "no language" comparable with std::nullopt, so one expected value serves both the names
// that have a language and those that have none.
std::optional<QString> identifierOf(const std::optional<SyntaxLanguage>& language)
{
    return language ? std::optional(language->identifier) : std::nullopt;
}

// Every caller's way to the language of one file: the built-in detection, the detection with
// installed definitions, the comparison load with the file on the right and on the left (the
// other side nameless), and the name the launcher gives the pane, which is never consulted.
void expectEveryPath(
    const QString& path, const std::optional<QString>& expected, const std::string& context, bool builtInToo = true)
{
    // The built-in detection knows nothing of installed definitions, so a caller that has
    // installed some turns this check off; the expected language would be wrong for it.
    if (builtInToo) {
        const auto builtIn = BuiltInLanguages::detect(path, std::nullopt);
        EXPECT_EQ(builtIn ? std::optional(BuiltInLanguages::rawValue(*builtIn)) : std::nullopt, expected) << context;
    }
    EXPECT_EQ(identifierOf(SyntaxLanguage::detect(path, std::nullopt)), expected) << context;

    // Both sides get the same short text, which names no language, so the path alone has to give
    // the answer.
    const TextFile text = *TextFile::fromBytes(std::string_view("x\n"), 1000);
    ComparisonLoadInput right;
    // This name has no extension and is in neither table, so it cannot give a language of its own
    // and hide a failure on the other side.
    right.leftPath = QStringLiteral("/tmp/left");
    right.rightPath = path;
    right.languages = LanguageDetection::standard();
    EXPECT_EQ(identifierOf(ComparisonLoad::language(right, text, text)), expected) << context << " (right)";
    ComparisonLoadInput left = right;
    // After the swap the path under test is on the left and the nameless "/tmp/left" on the right;
    // all other fields stay as they were.
    std::swap(left.leftPath, left.rightPath);
    EXPECT_EQ(identifierOf(ComparisonLoad::language(left, text, text)), expected) << context << " (left)";
}

// The merge window's way: the three inputs bear the path's name in folders of their own, and the
// merge load detects from the local and the remote input.
void expectMerge(const tavlon::testing::TempFolder& folder, int number, const QString& path,
    const std::optional<QString>& expected, const std::string& context)
{
    // The path is about to be put under a folder, so leading "/" and "./" are taken off until none
    // is left: "./main_BASE_10000.c" becomes "main_BASE_10000.c". Folders inside the path stay.
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')) || relative.startsWith(QStringLiteral("./")))
        relative.remove(0, relative.startsWith(QLatin1Char('/')) ? 1 : 2);
    // The caller's running number gives each merge a folder of its own, so files of an earlier
    // case are never overwritten or read again.
    const QString at = QString::number(number) + QLatin1Char('/');
    MergeLoadInput input;
    // Each write gives back the path that goes into the input. Local adds a line at the end and
    // remote one at the start, so both differ from the base without touching the same place.
    input.base = folder.write(at + QStringLiteral("base/") + relative, "one\ntwo\n");
    input.local = folder.write(at + QStringLiteral("local/") + relative, "one\ntwo\nlocal\n");
    input.remote = folder.write(at + QStringLiteral("remote/") + relative, "remote\none\ntwo\n");
    input.languages = LanguageDetection::standard();
    const MergeLoadOutcome outcome = MergeLoad::build(input);
    // The payload is dereferenced next, so a null one has to stop here. ASSERT leaves only this
    // helper, which is why it must return void; the sweep then goes on with the next form.
    ASSERT_NE(outcome.payload, nullptr) << context;
    EXPECT_EQ(identifierOf(outcome.payload->language), expected) << context << " (merge)";
}

} // namespace

TEST(LanguageChoiceSweep, EveryTableEntryInEveryPathFormGivesItsLanguage)
{
    // A fixed start value makes std::mt19937 give the same numbers on each run. The value is part
    // of every context text, so a failure shows what it was started with. Adding a table entry or
    // a draw in the middle changes all the paths that come after it.
    const std::uint32_t start = 0x5eed1a6e;
    Random random(start);
    // Definitions left by another test would claim files before the tables do, so the list is
    // cleared before the first path is detected.
    SyntaxLanguage::setInstalledDefinitions({});
    tavlon::testing::TempFolder folder;
    int checked = 0;
    // Takes every form of one name through all the ways and counts them. The identifier is the
    // same for all forms, because only the case, the stem and the folders vary and none of these
    // may matter.
    const auto sweep = [&](const QString& name, const char* identifier, bool byExtension) {
        for (const Form& form : formsOf(name, byExtension, random)) {
            const std::string context
                = "generator start " + std::to_string(start) + ", " + form.how + ": " + form.path.toStdString();
            expectEveryPath(form.path, QString::fromUtf8(identifier), context);
            // Merges for the forms a merge is started with: the name itself and a merge tool's inputs.
            if (form.path == name || std::string_view(form.how) == "a merge input")
                expectMerge(folder, checked, form.path, QString::fromUtf8(identifier), context);
            ++checked;
        }
    };
    for (const Known& known : knownExtensions)
        sweep(QStringLiteral("file.") + QString::fromUtf8(known.key), known.identifier, true);
    for (const Known& known : knownFileNames)
        sweep(QString::fromUtf8(known.key), known.identifier, false);
    // These two numbers guard the tables against lost entries, which the loops above would not
    // notice.
    EXPECT_EQ(knownExtensions.size(), 94u);
    EXPECT_EQ(knownFileNames.size(), 15u);
    // An extension has five forms and a whole name three, so 94 * 5 + 15 * 3 = 515 forms are
    // checked. The bound only makes sure that the sweep did not run over nearly empty lists.
    EXPECT_GT(checked, 400);
}

// The review's way: git's changes of a real repository, each side written out by the scan under
// a name the review's comparison detects from, for the working tree and for a range of commits.
TEST(LanguageChoiceSweep, AReviewsSidesKeepTheLanguageOfTheirPath)
{
    const std::uint32_t start = 0x5eed1a6f;
    Random random(start);
    tavlon::testing::GitRepository repository;
    // Filled while the files are written, then used three times: to rewrite every file, to count
    // the changes, and to find the language that belongs to a changed path.
    QHash<QString, QString> expected; // repository path, identifier
    // Each file in a folder of its own, then folders named like files: a name of the table can be
    // a file in one place and a folder in another.
    const auto add = [&](const QString& name, const char* identifier) {
        // The current size numbers the folder: e0, e1 and so on. Each insert adds a new key, so no
        // number comes twice, even when two names differ only in case.
        QString relative = QStringLiteral("e%1/").arg(expected.size()) + folders(random) + name;
        // The random folders may begin with a slash, which gives "e0//src.py/" and the like. The
        // key has to be written the way git reports the path, or the lookup by change.path would
        // fail.
        relative.replace(QStringLiteral("//"), QStringLiteral("/"));
        expected.insert(relative, QString::fromUtf8(identifier));
        repository.write(relative, "one\n");
    };
    for (const Known& known : knownExtensions)
        add(QStringLiteral("v1.file.") + randomCase(QString::fromUtf8(known.key), random), known.identifier);
    // A file name of the table is whole, so only its case and folders vary.
    for (const Known& known : knownFileNames)
        add(randomCase(QString::fromUtf8(known.key), random), known.identifier);
    // Three contents make every file change twice: "one" to "two" between the commits, and "two"
    // to "three" in the working tree, which is never committed. Both scopes below therefore report
    // every file, and the two loops must rewrite all of them for the counts to hold.
    repository.commitAll(QStringLiteral("first"));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        repository.write(it.key(), "two\n");
    repository.commitAll(QStringLiteral("second"));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        repository.write(it.key(), "three\n");

    // As in the first sweep, only the built-in tables may decide.
    SyntaxLanguage::setInstalledDefinitions({});
    for (const GitDiffScope& scope : { GitDiffScope::workingTree(), GitDiffScope::range("HEAD~1", "HEAD") }) {
        auto scanned = GitChangeScanner(repository.path()).scan(scope);
        ASSERT_TRUE(scanned.has_value());
        // One change per file: a missing one would otherwise go unnoticed, since the loop looks
        // only at the changes that were found.
        EXPECT_EQ(scanned->changes.size(), expected.size());
        for (const GitFileChange& change : scanned->changes) {
            const std::string context = "generator start " + std::to_string(start) + ": " + change.path.toStdString();
            // QHash::value gives an empty string for an unknown key, so a path spelled differently
            // has to be caught here first, with its name in the message.
            ASSERT_TRUE(expected.contains(change.path)) << context;
            for (const QString& side : { change.leftURL, change.rightURL }) {
                // Only the last part of the written name is passed on. The language has to be
                // readable from that alone, without help from the folders of the repository or of
                // the copy.
                EXPECT_EQ(identifierOf(SyntaxLanguage::detect(QFileInfo(side).fileName(), std::nullopt)),
                    expected.value(change.path))
                    << context << " written as " << side.toStdString();
            }
        }
        scanned->removeMaterialization();
    }
}

// Installed definitions claim a file before the tables, by its whole name or its longest claimed
// extension, on every caller's way alike and whatever the folders around it.
TEST(LanguageChoiceSweep, InstalledDefinitionsClaimTheSameFilesOnEveryPath)
{
    // Sets just the three fields that matter for claiming a file; the rest of the definition keeps
    // its defaults.
    const auto definition = [](const char* id, QStringList extensions, QStringList fileNames) {
        LanguageDefinition made;
        made.id = QString::fromUtf8(id);
        made.extensions = std::move(extensions);
        made.fileNames = std::move(fileNames);
        return made;
    };
    // The claims overlap on purpose. Both beta and alpha claim md, with beta listed first, so the
    // order of the list cannot explain why alpha wins. An archive.tar.gz fits both gz of beta and
    // tar.gz of decl. The claimed name "makefile" is in lower case, while the path below has it in
    // capitals.
    SyntaxLanguage::setInstalledDefinitions({
        definition("beta", { "md", "gz" }, {}),
        definition("alpha", { "md" }, {}),
        definition("decl", { "d.ts", "tar.gz" }, { "makefile", ".bashrc" }),
    });
    struct Case {
        const char* path;
        std::optional<QString> language;
    };
    // The expected value is optional, since a file may be claimed by nobody and be unknown to the
    // tables too. For d.ts the claim on the extension d.ts does not apply, because nothing stands
    // before it; detection then falls back to ts, which the tables know as typescript. The folders
    // /docs.rs and /src.py name other languages and must not count.
    const std::vector<Case> cases {
        { "README.md", QStringLiteral("alpha") }, // equal scores: the smaller id
        { "/docs.rs/Notes.MD", QStringLiteral("alpha") },
        { "types/index.d.ts", QStringLiteral("decl") },
        { "index.D.TS", QStringLiteral("decl") },
        { "a.ts", QStringLiteral("typescript") }, // unclaimed: the tables decide
        { "archive.tar.gz", QStringLiteral("decl") }, // the longer extension
        { "x.gz", QStringLiteral("beta") },
        { "/src/GNUmakefile", QStringLiteral("makefile") },
        { "/src.py/MAKEFILE", QStringLiteral("decl") }, // by whole name, in any case
        { "/home/me/.bashrc", QStringLiteral("decl") },
        { ".md", std::nullopt }, // nothing before the dot
        { "d.ts", QStringLiteral("typescript") }, // the claimed extension is the whole name
    };
    // The last argument leaves out the built-in detection, which would answer "markdown" for
    // README.md where alpha is expected.
    for (const Case& c : cases)
        expectEveryPath(QString::fromUtf8(c.path), c.language, c.path, false);
    // The next test sets no definitions of its own, so the claims made here must not outlive this
    // one.
    SyntaxLanguage::setInstalledDefinitions({});
}

TEST(LanguageChoiceSweep, NamesThatOnlyLookLikeTableEntriesGiveNone)
{
    // A name of the table with more after it, a folder of that name, a backup copy: none of them
    // is the file the table means.
    const std::vector<QString> paths { QStringLiteral("Dockerfile.dev"), QStringLiteral("Makefile.bak"),
        QStringLiteral("/src/Makefile/notes"), QStringLiteral("/x/main.py/README"), QStringLiteral("main.c.orig"),
        QStringLiteral("CMakeLists.txt~"), QStringLiteral(".md"), QStringLiteral("file."),
        QStringLiteral("pyproject"), QStringLiteral("my.bashrc.old") };
    // Here the built-in detection is checked as well. Only the last extension counts, so
    // main.c.orig is judged by "orig" and not by "c", and file. has an empty one. Whole names must
    // match to the end, which rules out Dockerfile.dev and CMakeLists.txt~.
    for (const QString& path : paths)
        expectEveryPath(path, std::nullopt, path.toStdString());
}

namespace {

// One language with its three lists, each a single text with blanks between the words. An empty
// text stands for a language that has no words of that kind, and the built-in list must then be
// empty too.
struct Words {
    L language;
    const char* keywords;
    const char* types;
    const char* constants;
};

// The word lists of the C-like languages as documented (an extending language's lists include
// its base's).
const std::vector<Words> documentedWords {
    { L::swift, "associatedtype class deinit enum extension fileprivate func import init inout internal let open operator private protocol public rethrows static struct subscript typealias var actor async await throws throw try break case continue default defer do else fallthrough for guard if in repeat return switch where while as is some any catch self Self super mutating nonmutating convenience required final lazy weak unowned override indirect dynamic willSet didSet get set",
        "Int UInt Double Float Bool String Character Array Dictionary Set Optional Void Data Date URL Result",
        "true false nil" },
    { L::javascript, "async await break case catch class const continue debugger default delete do else export extends finally for function if import in instanceof let new of return static super switch this throw try typeof var void while with yield get set from as",
        "Array Object String Number Boolean Symbol BigInt Map Set Promise Date RegExp Error JSON Math console",
        "true false null undefined NaN Infinity" },
    { L::typescript, "async await break case catch class const continue debugger default delete do else export extends finally for function if import in instanceof let new of return static super switch this throw try typeof var void while with yield get set from as interface type enum namespace declare abstract implements private protected public readonly keyof infer is satisfies override module",
        "Array Object String Number Boolean Symbol BigInt Map Set Promise Date RegExp Error JSON Math console string number boolean any unknown never void object bigint symbol Record Partial Readonly Pick Omit",
        "true false null undefined NaN Infinity" },
    { L::php, "abstract and array as break callable case catch class clone const continue declare default do echo else elseif empty enddeclare endfor endforeach endif endswitch endwhile enum extends final finally fn for foreach function global goto if implements include include_once instanceof insteadof interface isset list match namespace new or print private protected public readonly require require_once return static switch throw trait try unset use var while xor yield self parent",
        "int float string bool void object mixed iterable self",
        "true false null TRUE FALSE NULL" },
    { L::python, "and as assert async await break class continue def del elif else except finally for from global if import in is lambda nonlocal not or pass raise return try while with yield match case self cls",
        "int float str bool bytes list dict set tuple frozenset object type complex range",
        "True False None NotImplemented Ellipsis" },
    { L::css, "important inherit initial unset auto none and or not only from to",
        "",
        "" },
    { L::scss, "important inherit initial unset auto none and or not only from to if else each for while mixin include function return extend use forward import content default",
        "",
        "" },
    { L::shell, "if then else elif fi case esac for select while until do done in function time coproc return break continue local declare export readonly unset shift eval exec source alias set trap echo printf read cd test",
        "",
        "true false" },
    { L::go, "break case chan const continue default defer else fallthrough for func go goto if import interface map package range return select struct switch type var",
        "bool string int int8 int16 int32 int64 uint uint8 uint16 uint32 uint64 uintptr byte rune float32 float64 complex64 complex128 error any",
        "true false nil iota" },
    { L::rust, "as async await break const continue crate dyn else enum extern fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait type unsafe use where while union",
        "bool char str String Vec Option Result Box Rc Arc i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64",
        "true false None Some Ok Err" },
    { L::c, "auto break case const continue default do else enum extern for goto if inline register restrict return signed sizeof static struct switch typedef union unsigned volatile while",
        "char double float int long short void bool size_t int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t FILE",
        "NULL true false" },
    { L::cpp, "auto break case const continue default do else enum extern for goto if inline register restrict return signed sizeof static struct switch typedef union unsigned volatile while class namespace template typename public private protected virtual override final new delete using this operator friend constexpr consteval noexcept explicit mutable throw try catch co_await co_return co_yield concept requires",
        "char double float int long short void bool size_t int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t FILE string wstring vector map set unordered_map unordered_set pair tuple shared_ptr unique_ptr nullptr_t auto",
        "NULL true false nullptr" },
    { L::csharp, "abstract as async await base break case catch checked class const continue default delegate do else enum event explicit extern finally fixed for foreach goto if implicit in interface internal is lock namespace new operator out override params private protected public readonly ref return sealed sizeof stackalloc static struct switch this throw try typeof unchecked unsafe using var virtual void volatile while yield record get set value nameof when where",
        "bool byte sbyte char decimal double float int uint long ulong short ushort object string dynamic nint nuint",
        "true false null" },
    { L::java, "abstract assert break case catch class const continue default do else enum extends final finally for goto if implements import instanceof interface native new package private protected public return static strictfp super switch synchronized this throw throws transient try var void volatile while yield record sealed permits non-sealed",
        "boolean byte char double float int long short String Object Integer Boolean Long Double List Map",
        "true false null" },
    { L::kotlin, "abstract actual annotation as break by catch class companion const constructor continue crossinline data do dynamic else enum expect external final finally for fun get if import in infix init inline inner interface internal is lateinit noinline object open operator out override package private protected public reified return sealed set super suspend tailrec this throw try typealias val var vararg when where while",
        "Int Long Short Byte Float Double Boolean Char String Array List Map Set Unit Any Nothing",
        "true false null" },
    { L::scala, "abstract case catch class def do else extends final finally for forSome given if implicit import lazy match new object override package private protected return sealed super this throw trait try type using val var while with yield enum export then inline",
        "Int Long Short Byte Float Double Boolean Char String Unit Any AnyRef AnyVal Nothing Option List Seq Map Set",
        "true false null" },
    { L::dart, "abstract as assert async await break case catch class const continue covariant default deferred do dynamic else enum export extends extension external factory final finally for get hide if implements import in interface is late library mixin new on operator part required rethrow return set show static super switch sync this throw try typedef var void while with yield",
        "int double num bool String List Map Set Object dynamic void Future Stream Iterable",
        "true false null" },
    { L::ruby, "alias and begin break case class def defined? do else elsif end ensure for if in module next not or redo rescue retry return self super then undef unless until when while yield lambda proc require require_relative include extend attr_accessor attr_reader attr_writer raise new",
        "",
        "true false nil" },
    { L::lua, "and break do else elseif end for function goto if in local not or repeat return then until while",
        "",
        "true false nil" },
    { L::perl, "and cmp continue do else elsif eq for foreach ge gt if le lt my ne not or our package print return sub unless until use while local wantarray defined undef ref bless last next require",
        "",
        "" },
    { L::r, "if else repeat while function for in next break return library require",
        "",
        "TRUE FALSE NULL NA Inf NaN T F" },
    { L::sql, "select from where insert into update delete create table drop alter add column index view join inner left right outer full cross on group by order having limit offset union all as distinct and or not is in like between exists case when then else end values set primary key foreign references default unique constraint check begin commit rollback transaction grant revoke with returning using cast asc desc",
        "int integer bigint smallint tinyint decimal numeric float real double char varchar nvarchar text date time timestamp datetime boolean bool serial uuid json jsonb blob bytea",
        "true false null" },
    { L::toml, "",
        "",
        "true false" },
    { L::ini, "",
        "",
        "true false yes no on off" },
    { L::dockerfile, "from run cmd label maintainer expose env add copy entrypoint volume user workdir arg onbuild stopsignal healthcheck shell as",
        "",
        "" },
    { L::makefile, "ifeq ifneq ifdef ifndef else endif include define endef export unexport override vpath sinclude",
        "",
        "" },
    { L::cmake, "if elseif else endif foreach endforeach while endwhile function endfunction macro endmacro return break continue set unset option include project message",
        "",
        "on off true false" },
    { L::nginx, "server location listen server_name root index proxy_pass return rewrite if set include upstream worker_processes worker_connections events http error_log access_log ssl_certificate ssl_certificate_key gzip add_header try_files fastcgi_pass expires alias proxy_set_header",
        "",
        "on off" },
    { L::apache, "Order Allow Deny Require Options DirectoryIndex ErrorLog CustomLog ServerName ServerAlias ServerAdmin DocumentRoot RewriteEngine RewriteRule RewriteCond RewriteBase Redirect Header SetEnv AddType Alias ProxyPass ProxyPassReverse",
        "",
        "On Off" },
    { L::graphql, "type query mutation subscription fragment on schema scalar enum interface union input implements directive extend",
        "Int Float String Boolean ID",
        "true false null" },
    { L::protobuf, "syntax package import option message service rpc returns enum extend oneof map reserved repeated optional required stream group public weak",
        "double float int32 int64 uint32 uint64 sint32 sint64 fixed32 fixed64 sfixed32 sfixed64 bool string bytes",
        "true false" },
    { L::hcl, "resource variable module data output provider terraform locals for_each count depends_on for in if dynamic backend provisioner connection lifecycle",
        "string number bool list map set object tuple any",
        "true false null" },
    { L::zig, "const var fn pub return if else while for switch break continue defer errdefer try catch orelse struct enum union error comptime inline export extern packed align threadlocal test unreachable and or usingnamespace async await suspend resume nosuspend anytype opaque",
        "i8 i16 i32 i64 i128 u8 u16 u32 u64 u128 usize isize f16 f32 f64 f128 bool void type anyerror comptime_int comptime_float noreturn c_int c_uint",
        "true false null undefined" },
    { L::elixir, "def defp defmodule defmacro defstruct defprotocol defimpl do end fn if else unless case cond when for with try rescue catch after raise import alias require use quote unquote receive send spawn and or not in",
        "",
        "true false nil" },
    { L::erlang, "after begin case catch cond end fun if let of receive when try andalso orelse band bor bxor bnot div rem not and or xor",
        "",
        "true false undefined" },
    { L::haskell, "case class data default deriving do else foreign if import in infix infixl infixr instance let module newtype of then type where mdo rec",
        "",
        "True False" },
    { L::clojure, "def defn defn- defmacro let fn if do cond condp when when-not when-let case loop recur try catch throw finally ns require import use defprotocol defrecord deftype reify quote var and or not in-ns",
        "",
        "true false nil" },
    { L::objectivec, "auto break case const continue default do else enum extern for goto if inline register restrict return signed sizeof static struct switch typedef union unsigned volatile while id self super in out inout bycopy byref oneway instancetype typeof nil Nil",
        "char double float int long short void bool size_t int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t FILE BOOL NSObject NSString NSArray NSDictionary NSInteger NSUInteger CGFloat IBOutlet IBAction",
        "NULL true false YES NO nil Nil" },
};

// Skipping empty parts turns an empty list into an empty set and not into one holding an empty
// word. In a set neither the order nor a word written twice makes a difference.
std::set<QString> wordsOf(const char* list)
{
    std::set<QString> words;
    for (const QString& word : QString::fromUtf8(list).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.insert(word);
    return words;
}

// Brings the built-in list into the same ordered type as the written one, so that the two can be
// compared directly and a failure can print both.
std::set<QString> wordsOf(const WordSet& set)
{
    return { set.begin(), set.end() };
}

} // namespace

TEST(LanguageChoiceSweep, EveryDocumentedWordIsInItsListAndTokenizesInItsClass)
{
    // Has to agree with the number of languages that have a C-like spec, which
    // CLikeGrammarTests.cpp counts as 38; a new one needs a row here.
    EXPECT_EQ(documentedWords.size(), 38u);
    for (const Words& words : documentedWords) {
        const std::string name = BuiltInLanguages::rawValue(words.language).toStdString();
        // Safe to dereference only because each row names a language with such a spec.
        const LanguageSpec& builtIn = *builtInSpec(words.language);
        const std::set<QString> keywords = wordsOf(words.keywords);
        const std::set<QString> types = wordsOf(words.types);
        const std::set<QString> constants = wordsOf(words.constants);
        // Sets are compared as a whole, so a word too many in the built-in list fails as well as a
        // missing one. An extending language such as cpp is compared with its full list, base
        // words included.
        EXPECT_EQ(wordsOf(builtIn.keywords), keywords) << name;
        EXPECT_EQ(wordsOf(builtIn.types), types) << name;
        EXPECT_EQ(wordsOf(builtIn.constants), constants) << name;

        // Each word alone on a line, through the language's own grammar.
        const GrammarPointer grammar = BuiltInLanguages::grammar(words.language);
        // The word is the whole line, so exactly one token from 0 to its length is expected. For
        // "select" that is { 0, 6 } with the keyword class; a word cut short or split would give
        // other tokens.
        const auto expectClass = [&](const QString& word, TokenClass kind) {
            const auto result = line(*grammar, word);
            const Tokens expected { { 0, std::int32_t(word.size()), kind } };
            EXPECT_EQ(result.tokens, expected) << name << ": " << word.toStdString();
            // Where case does not matter, the upper-case form must give the same token: "select"
            // in SQL is tried as "SELECT" too. A word that upper case leaves unchanged is not
            // scanned again.
            if (builtIn.keywordsCaseInsensitive && word.toUpper() != word) {
                EXPECT_EQ(line(*grammar, word.toUpper()).tokens, expected) << name << ": " << word.toUpper().toStdString();
            }
        };
        // A word holding other characters than letters, digits and "_" ("non-sealed", "defined?",
        // "when-let") is in its list but never one word for the scanner, which ends a word there.
        const auto isScannerWord = [](const QString& word) {
            return std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
        };
        for (const QString& word : keywords) {
            // A word such as "when-let" was already compared as part of its list above; as a line
            // of its own it would not give the single token that expectClass wants.
            if (isScannerWord(word))
                expectClass(word, TokenClass::keyword);
        }
        // Constants are expected in the keyword class, as there is none of their own. No filter is
        // needed, because the constants listed hold nothing but letters.
        for (const QString& word : constants)
            expectClass(word, TokenClass::keyword);
        for (const QString& word : types) {
            // A word that stands in several lists takes the keyword class first. In C++ "auto" is
            // both a keyword and a type and was checked as a keyword above; expecting the type
            // class for it here would contradict that.
            if (!keywords.contains(word) && !constants.contains(word))
                expectClass(word, TokenClass::type);
        }
    }
}
