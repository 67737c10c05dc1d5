#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace tavlon {

// One file or folder handed to the welcome screen. The caller says whether it is a folder; the
// drop rule never looks at the file system.
struct DropItem {
    QString path;
    bool isDirectory = false;
    bool operator==(const DropItem&) const = default;
};

// What one hand-over to the welcome screen leads to.
struct DropOutcome {
    enum class Kind { staged, compareFiles, compareFolders, rejected, ignored };
    Kind kind = Kind::ignored;
    // staged: the waiting item in `left`; the comparisons: both sides.
    std::optional<DropItem> left;
    std::optional<DropItem> right;
    // rejected: what the user is told.
    QString message;

    static DropOutcome staged(const DropItem& item) { return { Kind::staged, item, std::nullopt, {} }; }
    static DropOutcome compareFiles(const DropItem& left, const DropItem& right)
    {
        return { Kind::compareFiles, left, right, {} };
    }
    static DropOutcome compareFolders(const DropItem& left, const DropItem& right)
    {
        return { Kind::compareFolders, left, right, {} };
    }
    static DropOutcome rejected(const QString& message) { return { Kind::rejected, {}, {}, message }; }
    static DropOutcome ignored() { return {}; }

    bool operator==(const DropOutcome&) const = default;
};

// The welcome screen's drop rule: files and folders arrive one or two at a time; one waits
// (staged) for a partner, two of a kind make a comparison, anything else is refused with a
// message and leaves the waiting item as it was. A plain value; main thread.
struct WelcomeDropModel {
    static inline const QString mixMessage = QStringLiteral("Compare two files or two folders, not a mix of both.");
    static inline const QString countMessage = QStringLiteral("Drop just one or two items to compare.");

    std::optional<DropItem> pending;

    // The staged item (if any) comes first, then the new items in the order given; the staged
    // item is therefore always the left side. Two items with the same path are one item.
    DropOutcome receive(const QList<DropItem>& items);

    bool operator==(const WelcomeDropModel&) const = default;
};

} // namespace tavlon
