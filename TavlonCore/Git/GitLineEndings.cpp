/*
 * Decides whether a file's CR LF line ends become LF, and converts them. autoCrlf() reads the
 * config value, clean() weighs it against the attribute values to pick a kind, and cleaned()
 * applies that kind to the bytes. For the automatic kind, byte counts from statistics() decide
 * whether the file or its index version is binary. The functions keep no state between calls.
 */
#include "Git/GitLineEndings.h"

namespace tavlon::GitLineEndings {

namespace {

struct Stats {
    qsizetype crlf = 0;
    qsizetype loneCR = 0;
    qsizetype loneLF = 0;
    qsizetype nul = 0;
    qsizetype printable = 0;
    qsizetype nonPrintable = 0;
};

// Counted as git counts them.
Stats statistics(QByteArrayView bytes)
{
    Stats stats;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            if (i + 1 < size && bytes[i + 1] == '\n') {
                ++stats.crlf;
                // Steps over the LF of the pair, which would otherwise be counted again as a lone
                // LF.
                ++i;
            } else {
                ++stats.loneCR;
            }
            continue;
        }
        if (c == '\n') {
            ++stats.loneLF;
            continue;
        }
        if (c == 127) {
            ++stats.nonPrintable;
        } else if (c < 32) {
            switch (c) {
            case '\b':
            case '\t':
            case '\033':
            case '\014':
                ++stats.printable;
                break;
            case 0:
                ++stats.nul;
                ++stats.nonPrintable;
                break;
            default:
                ++stats.nonPrintable;
            }
        } else {
            ++stats.printable;
        }
    }
    // A DOS end-of-file mark at the very end is not counted against the text.
    if (size >= 1 && bytes[size - 1] == '\032')
        --stats.nonPrintable;
    return stats;
}

bool isBinary(const Stats& stats)
{
    // The shift divides by 128: with 1280 printable bytes, 10 non-printable ones still pass as
    // text and 11 make it binary. Below 128 printable bytes, a single non-printable one is enough.
    return stats.loneCR > 0 || stats.nul > 0 || (stats.printable >> 7) < stats.nonPrintable;
}

enum class Action { undefined, binary, text, automatic };

Action fromValue(QByteArrayView value)
{
    if (value == "set")
        return Action::text;
    if (value == "unset")
        return Action::binary;
    if (value == "input")
        return Action::text;
    if (value == "auto")
        return Action::automatic;
    return Action::undefined;
}

} // namespace

AutoCrlf autoCrlf(const std::optional<QByteArray>& configValue)
{
    if (!configValue)
        return AutoCrlf::off;
    const QByteArray value = configValue->trimmed().toLower();
    if (value == "input")
        return AutoCrlf::input;
    if (value == "true" || value == "yes" || value == "on")
        return AutoCrlf::on;
    bool isNumber = false;
    // Any non-zero integer means on, so "2" and "-1" do while "0" does not; a word that is no
    // number means off.
    const long long number = value.toLongLong(&isNumber);
    return isNumber && number != 0 ? AutoCrlf::on : AutoCrlf::off;
}

Clean clean(QByteArrayView text, QByteArrayView crlf, QByteArrayView eol, AutoCrlf setting)
{
    // `text` wins, and `crlf` is consulted only when `text` gives no known value.
    Action action = fromValue(text);
    if (action == Action::undefined)
        action = fromValue(crlf);
    // An "eol" attribute makes a file text unless it is marked binary; with "text=auto" it stays a guess.
    if (action != Action::binary && (eol == "lf" || eol == "crlf") && action != Action::automatic)
        action = Action::text;
    // The config setting counts only when the attributes decide nothing; `on` and `input` then act
    // alike.
    if (action == Action::undefined)
        action = setting == AutoCrlf::off ? Action::binary : Action::automatic;
    switch (action) {
    case Action::text: return Clean::text;
    case Action::automatic: return Clean::automatic;
    case Action::binary:
    case Action::undefined: break;
    }
    return Clean::none;
}

bool looksBinary(QByteArrayView bytes)
{
    return isBinary(statistics(bytes));
}

std::optional<QByteArray> cleaned(
    QByteArrayView bytes, Clean kind, const std::function<std::optional<QByteArray>()>& indexVersion)
{
    // No value means that the bytes stay as they are, so the caller goes on with its own copy.
    if (kind == Clean::none || bytes.isEmpty() || !bytes.contains("\r\n"))
        return std::nullopt;
    if (kind == Clean::automatic) {
        if (looksBinary(bytes))
            return std::nullopt;
        // A file committed with CR LF keeps them: converting it would show every line as changed.
        if (const std::optional<QByteArray> index = indexVersion ? indexVersion() : std::nullopt;
            index && index->contains('\r')) {
            // A binary index version does not hold the conversion back; only a text one with at
            // least one CR LF does.
            const Stats stats = statistics(*index);
            if (!isBinary(stats) && stats.crlf > 0)
                return std::nullopt;
        }
    }
    QByteArray result;
    result.reserve(bytes.size());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Only a CR directly before a LF is dropped: in the text kind, CR CR LF becomes CR LF and
        // a CR at the very end stays.
        const char c = bytes[i];
        // The automatic kind has no lone CR (it would be binary), so this drops every CR there.
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            continue;
        result.append(c);
    }
    return result;
}

} // namespace tavlon::GitLineEndings
