/*
 * Reads, searches, edits and encodes a property list of compare tools through libplist, working on
 * the parsed tree itself. The list owns the root, and the root owns every entry, so nodes handed
 * out by itemAt are borrowed. A list from read is checked to be an array of dictionaries before it
 * is given out, and the lookups and edits build on that. Edits change only the tree in memory;
 * toXml gives the bytes to store.
 */
#include "Integrations/CompareToolsList.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <plist/plist.h>

#include "Support/PrivateFiles.h"

namespace tavlon {

namespace {

// Far above any list of compare tools.
constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

// Shared by makeEntry and entryEquals, so what one writes the other recognises. A changed key
// makes entries already stored compare as different, and a changed "Identifier" hides them from
// indexOf too.
const char* const keyApplicationIdentifier = "ApplicationIdentifier";
const char* const keyApplicationName = "ApplicationName";
const char* const keyDisplayName = "DisplayName";
const char* const keyIdentifier = "Identifier";
const char* const keyLaunchScript = "LaunchScript";
const char* const keySupportsMergeTool = "SupportsMergeTool";
const char* const keySupportsDiffChangeset = "SupportsDiffChangeset";

// A missing key arrives as a null node and equals nothing, not even an empty string. The
// comparison is byte for byte in UTF-8.
bool stringEquals(plist_t node, const QString& expected)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return false;
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    return bytes && QByteArray(bytes, qsizetype(length)) == expected.toUtf8();
}

// The type must match as well: an integer 1 is not the boolean true.
bool booleanEquals(plist_t node, bool expected)
{
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN)
        return false;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return (value != 0) == expected;
}

// The new dictionary belongs to the caller until it is put into an array. libplist copies each
// string, so the temporary UTF-8 bytes may go at the end of the statement.
plist_t makeEntry(const CompareToolEntry& entry)
{
    plist_t dictionary = plist_new_dict();
    const auto setString = [&](const char* key, const QString& value) {
        plist_dict_set_item(dictionary, key, plist_new_string(value.toUtf8().constData()));
    };
    setString(keyApplicationIdentifier, entry.applicationIdentifier);
    setString(keyApplicationName, entry.applicationName);
    setString(keyDisplayName, entry.displayName);
    setString(keyIdentifier, entry.identifier);
    setString(keyLaunchScript, entry.launchScript);
    plist_dict_set_item(dictionary, keySupportsMergeTool, plist_new_bool(entry.supportsMergeTool));
    plist_dict_set_item(dictionary, keySupportsDiffChangeset, plist_new_bool(entry.supportsDiffChangeset));
    return dictionary;
}

} // namespace

// Freeing the root frees the whole tree, so no entry may be freed on its own.
void CompareToolsList::PlistDeleter::operator()(void* node) const
{
    if (node)
        plist_free(node);
}

CompareToolsList::CompareToolsList()
    : root_(plist_new_array())
{
}

// Takes over the root, which may be null when read could not parse the file.
CompareToolsList::CompareToolsList(void* root)
    : root_(root)
{
}

// The list moved from is left with a null root; assign a new list to it before using it again.
CompareToolsList::CompareToolsList(CompareToolsList&&) noexcept = default;
CompareToolsList& CompareToolsList::operator=(CompareToolsList&&) noexcept = default;
CompareToolsList::~CompareToolsList() = default;

CompareToolsList::ReadResult CompareToolsList::read(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a link that leads nowhere needs the second test: something is at
    // the path, and it must not be reported as missing.
    if (!info.exists() && !info.isSymLink())
        return { ReadStatus::missing, {} };

    // Outside input: a regular file of a bounded size, opened without blocking (a FIFO or a device
    // in its place would hold the integration's work for good).
    const auto read = readRegularFile(path, maximumFileSize);
    if (!read)
        return { ReadStatus::invalid, {} };
    const QByteArray& bytes = *read;
    if (bytes.isEmpty())
        return { ReadStatus::invalid, {} };

    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    // Owns the tree before the checks below, so every early return frees it.
    CompareToolsList list(root);
    if (!root || plist_get_node_type(root) != PLIST_ARRAY)
        return { ReadStatus::invalid, {} };
    // indexOf, entryEquals and removeEntries look up keys without checking the type of the item;
    // one item of another type makes the whole file invalid.
    for (int index = 0; index < list.size(); ++index) {
        if (plist_get_node_type(list.itemAt(index)) != PLIST_DICT)
            return { ReadStatus::invalid, {} };
    }
    return { ReadStatus::entries, std::move(list) };
}

int CompareToolsList::size() const
{
    return int(plist_array_get_size(root_.get()));
}

void* CompareToolsList::itemAt(int index) const
{
    return plist_array_get_item(root_.get(), uint32_t(index));
}

int CompareToolsList::indexOf(const QString& identifier) const
{
    for (int index = 0; index < size(); ++index) {
        if (stringEquals(plist_dict_get_item(itemAt(index), keyIdentifier), identifier))
            return index;
    }
    return -1;
}

bool CompareToolsList::entryEquals(int index, const CompareToolEntry& entry) const
{
    if (index < 0 || index >= size())
        return false;
    plist_t dictionary = itemAt(index);
    // The count rules out extra keys, and the seven comparisons rule out missing ones.
    return plist_dict_get_size(dictionary) == 7
        && stringEquals(plist_dict_get_item(dictionary, keyApplicationIdentifier), entry.applicationIdentifier)
        && stringEquals(plist_dict_get_item(dictionary, keyApplicationName), entry.applicationName)
        && stringEquals(plist_dict_get_item(dictionary, keyDisplayName), entry.displayName)
        && stringEquals(plist_dict_get_item(dictionary, keyIdentifier), entry.identifier)
        && stringEquals(plist_dict_get_item(dictionary, keyLaunchScript), entry.launchScript)
        && booleanEquals(plist_dict_get_item(dictionary, keySupportsMergeTool), entry.supportsMergeTool)
        && booleanEquals(plist_dict_get_item(dictionary, keySupportsDiffChangeset), entry.supportsDiffChangeset);
}

// The old dictionary is replaced as a whole, so keys it held beyond the seven are gone. Later
// entries with the same identifier stay. Either call passes the new dictionary to the array.
void CompareToolsList::setEntry(const CompareToolEntry& entry)
{
    const int index = indexOf(entry.identifier);
    if (index >= 0)
        plist_array_set_item(root_.get(), makeEntry(entry), uint32_t(index)); // frees the old entry
    else
        plist_array_append_item(root_.get(), makeEntry(entry));
}

int CompareToolsList::removeEntries(const QString& identifier)
{
    int removed = 0;
    // Runs backwards because a removal moves the later items down: with matches at 1 and 2, a
    // forward loop would remove 1 and then step over the other, now at 1.
    for (int index = size() - 1; index >= 0; --index) {
        if (stringEquals(plist_dict_get_item(itemAt(index), keyIdentifier), identifier)) {
            plist_array_remove_item(root_.get(), uint32_t(index));
            ++removed;
        }
    }
    return removed;
}

std::expected<QByteArray, QString> CompareToolsList::toXml() const
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root_.get(), &xml, &length);
    if (!xml || length == 0) {
        plist_to_xml_free(xml);
        return std::unexpected(QStringLiteral("The compare-tools list could not be encoded as a property list."));
    }
    // Copies the text, since the buffer belongs to libplist and is released on the next line.
    QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return bytes;
}

} // namespace tavlon
