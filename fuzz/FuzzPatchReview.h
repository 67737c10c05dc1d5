#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <utility>

namespace tavlon::fuzz {

// A review written from a patch file under `root`, as plain values: whether it was written (or
// why not), and the left and right files of its manifest's pairs, in order.
struct WrittenReview {
    bool written = false;
    QString error;
    QList<std::pair<QString, QString>> pairs;
};

WrittenReview writeReview(const QString& patchPath, const QString& root, const QUuid& reviewID);

} // namespace tavlon::fuzz
