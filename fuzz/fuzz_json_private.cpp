// The JSON readers fuzz_json.cpp reaches that live in an anonymous namespace of their source: the
// sources are compiled here, whole, in place of the library's copies.
#include "Settings/UserDefaults.cpp"
#include "Launch/SingleInstance.cpp"

namespace tavlon::fuzz {

bool readPreferences(QIODevice& device, QSettings::SettingsMap& map)
{
    return readJsonFile(device, map);
}

qsizetype decodeInstanceMessage(const QByteArray& body)
{
    const Message message = decodeMessageBody(body);
    return message.urls.size() + (message.job ? 1 : 0);
}

} // namespace tavlon::fuzz
