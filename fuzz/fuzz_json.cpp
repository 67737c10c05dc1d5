// Fuzzing harness (libFuzzer's entry point, run by AFL++ through its libFuzzer driver): every JSON
// reader of input from outside — files the user or another program may have written, answers of
// `gh`, peers on the instance socket, downloaded feeds. Built by fuzz/build-json.sh only; not part
// of the project's build.
//
// The first byte of an input picks the reader (modulo their count, so every input is valid); the
// rest is the document. The starting inputs (written by fuzz/build-json.sh) carry each reader's letter.
#include "Jobs/JobTicket.h"
#include "Review/GitHubReviewSubmitter.h"
#include "Review/PairsManifest.h"
#include "Review/PullRequestConversationLoader.h"
#include "Review/ReviewDraft.h"
#include "Review/ReviewDraftStore.h"
#include "Sessions/RecentComparisons.h"
#include "Settings/UserDefaults.h"

#include "Syntax/CLikeGrammar.h"
#include "Syntax/GalleryCatalog.h"
#include "Syntax/LanguageDefinition.h"
#include "Syntax/LenientJSONReader.h"
#include "Syntax/SyntaxTheme.h"

#include "AppsFeed.h"
#include "ChangelogFeed.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QUrl>

#include <cstddef>
#include <cstdint>

#include <unistd.h>

namespace tavlon::fuzz {
// fuzz/fuzz_json_private.cpp: readers that live in an anonymous namespace.
bool readPreferences(QIODevice& device, QSettings::SettingsMap& map);
qsizetype decodeInstanceMessage(const QByteArray& body);
} // namespace tavlon::fuzz

namespace {

QString scratchPath;

QJsonObject objectOf(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

void walk(const QJsonObject& object)
{
    QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A user's language: its definition, then the grammar made of it over a few lines, the lines after
// the first NUL of the input when there is one.
void language(const QByteArray& input)
{
    const qsizetype nul = input.indexOf('\0');
    const QByteArray definitionBytes = nul < 0 ? input : input.left(nul);
    const auto definition = tavlon::LanguageDefinition::parse(definitionBytes, QStringLiteral("fuzz-lang"));
    if (!definition)
        return;
    definition->displayName();
    definition->summaryLine();
    definition->matchScore(QStringLiteral("main.fuzz"));
    const tavlon::CLikeGrammar grammar = definition->makeGrammar();
    QString text = nul < 0
        ? QStringLiteral("int main() { /* a */ return \"s\\\"x\" + 'c' + 0x1F + 1.5e3; } // end\n"
                         "@at $var #hash #fff `tmpl ${x}` <!-- c --> (* n *) -- l\n\"open\n")
        : QString::fromUtf8(input.mid(nul + 1));
    tavlon::LineState state = tavlon::LineState::normal();
    for (const QStringView line : QStringView(text).split(u'\n')) {
        std::vector<tavlon::SyntaxToken> tokens;
        state = grammar.tokenize(tavlon::LineScanner(line), state, tokens);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    scratchPath = QStringLiteral("/dev/shm/tavlon-fuzz-json-%1").arg(::getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 16) {
    case 0: { // the preferences file
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap map;
        if (tavlon::fuzz::readPreferences(buffer, map)) {
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                tavlon::UserDefaults::storedBool(*it);
                tavlon::UserDefaults::looseBool(*it);
                tavlon::UserDefaults::storedDouble(*it);
                tavlon::UserDefaults::storedInteger(*it);
                tavlon::UserDefaults::storedText(*it);
            }
        }
        break;
    }
    case 1: // the recent comparisons, a JSON text inside the preferences
        if (auto settings = tavlon::UserDefaults::open(QString())) {
            settings->setValue(tavlon::RecentComparisons::key, bytes);
            for (const tavlon::RecentComparison& entry : tavlon::RecentComparisons::load(*settings))
                walk(entry.toJson());
        }
        break;
    case 2: // a job ticket written by the launcher
        if (const auto ticket = tavlon::JobTicket::decode(bytes))
            walk(ticket->toJson());
        break;
    case 3: // a job's result file
        if (const auto result = tavlon::JobResult::decode(bytes))
            result->encode();
        break;
    case 4: { // a review's pairs manifest, read from its file
        QFile file(scratchPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
            file.close();
            if (const auto manifest = tavlon::loadManifest(scratchPath))
                walk(manifest->toJson());
        }
        break;
    }
    case 5: // a review draft
        if (const auto draft = tavlon::ReviewDraft::fromJson(objectOf(bytes))) {
            draft->validate();
            walk(draft->toJson());
        }
        break;
    case 6: // a submitted review's record
        if (const auto record = tavlon::SubmittedReviewRecord::fromJson(objectOf(bytes)))
            walk(record->toJson());
        break;
    case 7: // a pull request's conversation as `gh` answers
        tavlon::PullRequestConversationLoader::decode(bytes);
        break;
    case 8: // `gh api`'s answer to a submitted review, as a success and as a failure
        tavlon::GitHubReviewSubmitter::interpretResponse(0, bytes, {});
        tavlon::GitHubReviewSubmitter::interpretResponse(1, bytes, bytes);
        break;
    case 9: // a message of another instance on the socket
        tavlon::fuzz::decodeInstanceMessage(bytes);
        break;
    case 10: // a VS Code theme (comments and trailing commas tolerated)
        if (const auto document = tavlon::LenientJSONReader::jsonObject(bytes))
            document->toJson(QJsonDocument::Compact);
        tavlon::SyntaxTheme::parseJSONData(bytes, QStringLiteral("Fuzz Theme"));
        break;
    case 11: // a user's language definition and its grammar at work
        language(bytes);
        break;
    case 12: // the gallery's catalog
        tavlon::GalleryCatalog::decode(bytes);
        break;
    case 13: // hand-written JSON's comments and trailing commas taken out, over any bytes
        tavlon::LenientJSONReader::stripCommentsAndTrailingCommas(bytes);
        break;
    case 14: // the apps feed
        orb::AppsFeed::decode(bytes);
        break;
    case 15: // the changelog feed
        if (const auto feed = orb::ChangelogFeed::decode(bytes)) {
            for (const auto& entry : feed->versions)
                entry.displayDate(QLocale::c());
        }
        break;
    }
    return 0;
}
