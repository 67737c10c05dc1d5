// libFuzzer harness: the readers under theme files, property lists (XML and binary) and lenient
// JSON (comments, trailing commas). Built by fuzz/build.sh only; not part of the project's build.
#include "Syntax/LenientJSONReader.h"
#include "Syntax/PropertyList.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto list = tavlon::PropertyList::read(bytes); list && list->isObject())
        QJsonDocument(list->toObject()).toJson(); // walks every value read
    tavlon::LenientJSONReader::jsonObject(bytes);
    return 0;
}
