#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <expected>
#include <memory>

namespace tavlon {

// One tool of Tower's compare-tools list, as this application writes it: a dictionary with
// exactly these seven keys.
struct CompareToolEntry {
    QString applicationIdentifier; // "ApplicationIdentifier"
    QString applicationName; // "ApplicationName"
    QString displayName; // "DisplayName"
    QString identifier; // "Identifier"
    QString launchScript; // "LaunchScript"
    bool supportsMergeTool = false; // "SupportsMergeTool"
    bool supportsDiffChangeset = false; // "SupportsDiffChangeset"

    bool operator==(const CompareToolEntry&) const = default;
};

// Tower's "CompareTools.plist": a property list whose root is an array of dictionaries, one per
// tool. The list is kept as the parsed property list itself, so every entry of another tool
// survives a read, change and write unchanged, whatever keys and value types it holds.
class CompareToolsList {
public:
    enum class ReadStatus { missing, invalid, entries };
    struct ReadResult;

    // Nothing at the path gives `missing`; a file that cannot be read, is no property list (XML or
    // binary), or whose root is not an array of dictionaries gives `invalid`.
    static ReadResult read(const QString& path);

    CompareToolsList(); // an empty list
    CompareToolsList(CompareToolsList&&) noexcept;
    CompareToolsList& operator=(CompareToolsList&&) noexcept;
    ~CompareToolsList();

    int size() const;
    // The position of the first entry whose "Identifier" is the string `identifier`, or -1.
    // Entries whose "Identifier" is missing or not a string belong to no one we know.
    int indexOf(const QString& identifier) const;
    // True when the entry at `index` has exactly the seven keys of `entry`, with the same types and values.
    bool entryEquals(int index, const CompareToolEntry& entry) const;

    // Replaces the first entry with the same identifier, keeping its place, or appends at the end.
    void setEntry(const CompareToolEntry& entry);
    // Removes every entry with this identifier, keeping the others in their order; gives how many went.
    int removeEntries(const QString& identifier);

    // The list as an XML property list.
    std::expected<QByteArray, QString> toXml() const;

private:
    struct PlistDeleter {
        void operator()(void* node) const;
    };
    explicit CompareToolsList(void* root);
    void* itemAt(int index) const;

    std::unique_ptr<void, PlistDeleter> root_;
};

struct CompareToolsList::ReadResult {
    ReadStatus status = ReadStatus::missing;
    CompareToolsList list; // empty unless status is `entries`
};

} // namespace tavlon
