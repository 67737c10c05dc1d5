#pragma once

#include <QtCore/QString>

#include <optional>

#include "Git/GitFileLocation.h"

namespace tavlon {

// The commit history of one file and the revisions of it written out as plain files so that
// comparisons can show them.
//
// A revision of a file at a commit lives at T/tavlon-file-history/KEY/SHA/NAME, where T is the
// user's temporary folder, KEY names the file's repository location, SHA is the commit's full id
// and NAME the file name; T/tavlon-file-history/KEY/location.txt records the repository folder and
// the repository-relative path (two lines, each ended by LF). The readers below need no context:
// a comparison uses them to recognise a side that is such a revision.
class FileHistoryContext {
public:
    // The name of the folder that holds every written-out revision.
    static constexpr const char* rootFolderName = "tavlon-file-history";

    // The commit id when `filePath` lies in a revision folder of the layout above (the folder
    // above the file is named with 40 hexadecimal digits, either case, and the folder three up is
    // the root folder), returned as written; nothing otherwise. "." and ".." are resolved first,
    // symbolic links are not. A pure path test.
    static std::optional<QString> materializedSHA(const QString& filePath);

    // The location recorded beside a written-out revision: "location.txt" two folders above the
    // file, read as UTF-8, first line the repository folder, second line the path. Nothing when
    // the file is no such revision, the record cannot be read, or either line is empty. Lines
    // are ended by LF alone; a record with CR LF endings is not one this program wrote and
    // gives nothing.
    static std::optional<GitFileLocation> locationOfMaterialized(const QString& filePath);
};

} // namespace tavlon
