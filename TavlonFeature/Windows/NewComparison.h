#pragma once

#include <QtCore/QString>

class QMimeData;

namespace tavlon {

class SessionStore;

// Scratch comparisons: two editable text files the application writes itself, shown through a
// window's store and never recorded among the recent comparisons. Main thread only.
namespace NewComparison {

// Writes `left` and an empty right side into a new scratch folder and opens them with the
// scratch captions. A folder that cannot be written is logged ("Scratch") and beeps; false then.
bool start(SessionStore& store, const QString& left = {});

// Opens a scratch comparison with the clipboard's plain text on the left. No text, or an empty
// one (an image, files), beeps and opens nothing; white space alone is text.
bool pasteToCompare(SessionStore& store, const QMimeData* clipboard);
// The same with the application's clipboard.
bool pasteToCompare(SessionStore& store);

} // namespace NewComparison

} // namespace tavlon
