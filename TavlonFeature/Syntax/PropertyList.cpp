#include "Syntax/PropertyList.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace tavlon::PropertyList {

namespace {

constexpr QByteArrayView binaryMagic = "bplist00";

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

// Depth of arrays and dictionaries in an XML list: every "<array" or "<dict" that does not close
// itself opens a level, every "</array" or "</dict" closes one (never below none). Comments,
// character data, processing instructions and declarations (a document type's bracketed
// declarations whole) are passed over as libplist passes over them: a tag inside one is no tag to
// it, and closers hidden there, counted, would make room for levels past the bound. Such a part
// left open refuses the list.
bool xmlWithinDepth(QByteArrayView data, int limit)
{
    const auto skipTo = [&data](qsizetype from, QByteArrayView end) -> qsizetype {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? -1 : at + end.size() - 1;
    };
    int depth = 0;
    for (qsizetype i = data.indexOf('<'); i >= 0; i = data.indexOf('<', i + 1)) {
        const QByteArrayView rest = data.sliced(i + 1);
        if (rest.startsWith('!') || rest.startsWith('?')) {
            if (rest.startsWith("!--"))
                i = skipTo(i + 4, "-->");
            else if (rest.startsWith("![CDATA["))
                i = skipTo(i + 9, "]]>");
            else if (rest.startsWith('?'))
                i = skipTo(i + 1, "?>"); // from the "?" itself: "<?>" is a whole instruction
            else if (rest.startsWith("!DOCTYPE")) {
                // Declarations of its own in brackets run to "]>", and may hold any ">" before it.
                qsizetype at = i + 9;
                while (at < data.size() && data[at] != '[' && data[at] != '>')
                    ++at;
                i = at < data.size() && data[at] == '[' ? skipTo(at + 1, "]>") : (at < data.size() ? at : -1);
            } else
                i = skipTo(i + 2, ">");
            if (i < 0)
                return false;
            continue;
        }
        const bool closes = rest.startsWith('/');
        const QByteArrayView name = closes ? rest.sliced(1) : rest;
        if (!name.startsWith("array") && !name.startsWith("dict"))
            continue;
        if (closes) {
            depth = std::max(depth - 1, 0);
            continue;
        }
        const qsizetype end = data.indexOf('>', i);
        if (end > 0 && data[end - 1] == '/')
            continue;
        if (++depth > limit)
            return false;
    }
    return true;
}

std::uint64_t bigEndian(QByteArrayView data, qsizetype at, int size)
{
    std::uint64_t value = 0;
    for (int k = 0; k < size; ++k)
        value = (value << 8) | std::uint8_t(data[at + k]);
    return value;
}

// Whether a binary list's object at `at` is a UTF-16 string holding U+0000. libplist reads such a
// string into a C string shorter than its length, and aborts the process when it is asked for it
// as a dictionary key (plist_get_key_val asserts on the length; keys have no length-checked form).
bool isUtf16WithNul(QByteArrayView data, qsizetype at)
{
    const std::uint8_t marker = std::uint8_t(data[at]);
    if ((marker >> 4) != 0x6)
        return false;
    std::uint64_t units = marker & 0xF;
    qsizetype next = at + 1;
    if (units == 0xF) {
        if (next >= data.size())
            return false;
        const std::uint8_t intMarker = std::uint8_t(data[next]);
        const int bytes = 1 << (intMarker & 0x3);
        if ((intMarker >> 4) != 0x1 || next + 1 + bytes > data.size())
            return false;
        units = bigEndian(data, next + 1, bytes);
        next += 1 + bytes;
    }
    if (units > std::uint64_t(data.size() - next) / 2)
        return false; // libplist refuses it itself
    for (std::uint64_t unit = 0; unit < units; ++unit) {
        const qsizetype offset = next + qsizetype(unit) * 2;
        if (data[offset] == 0 && data[offset + 1] == 0)
            return true;
    }
    return false;
}

// Longest chain of containers in a binary list, found once per object; a reference cycle, an
// offset outside the data, a chain deeper than the limit or a dictionary key holding U+0000 fails.
bool binaryWithinDepth(QByteArrayView data, int limit)
{
    const qsizetype size = data.size();
    if (size < 8 + 32)
        return false;
    const qsizetype trailer = size - 32;
    const int offsetSize = std::uint8_t(data[trailer + 6]);
    const int referenceSize = std::uint8_t(data[trailer + 7]);
    const std::uint64_t objectCount = bigEndian(data, trailer + 8, 8);
    const std::uint64_t top = bigEndian(data, trailer + 16, 8);
    const std::uint64_t table = bigEndian(data, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objectCount == 0
        || top >= objectCount || table >= std::uint64_t(trailer)
        || objectCount > std::uint64_t(trailer - qsizetype(table)) / std::uint64_t(offsetSize))
        return false;

    const auto offsetOf = [&](std::uint64_t object) -> std::optional<qsizetype> {
        const std::uint64_t offset = bigEndian(data, qsizetype(table + object * std::uint64_t(offsetSize)), offsetSize);
        if (offset < 8 || offset >= table)
            return std::nullopt;
        return qsizetype(offset);
    };
    // The references a container holds: where they start and how many.
    struct Children {
        qsizetype first = 0;
        std::uint64_t count = 0;
    };
    const auto childrenOf = [&](qsizetype at) -> std::optional<Children> {
        const std::uint8_t marker = std::uint8_t(data[at]);
        const int type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD)
            return Children {};
        std::uint64_t count = marker & 0xF;
        qsizetype next = at + 1;
        if (count == 0xF) {
            if (next >= size)
                return std::nullopt;
            const std::uint8_t intMarker = std::uint8_t(data[next]);
            const int bytes = 1 << (intMarker & 0x3);
            if ((intMarker >> 4) != 0x1 || next + 1 + bytes > size)
                return std::nullopt;
            count = bigEndian(data, next + 1, bytes);
            next += 1 + bytes;
        }
        if (type == 0xD)
            count *= 2;
        if (count > std::uint64_t(size) || next + qsizetype(count) * referenceSize > size)
            return std::nullopt;
        return Children { next, count };
    };

    // Heights are found once per object (shared objects are common), in post-order without
    // recursion: a container's height is one more than its tallest child's.
    constexpr std::uint32_t unseen = 0;
    constexpr std::uint32_t open = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> heights(objectCount, unseen);
    struct Frame {
        std::uint64_t object;
        Children children;
        bool isDictionary = false;
        std::uint64_t next = 0;
        std::uint32_t tallest = 0;
    };
    std::vector<Frame> stack;
    const auto enter = [&](std::uint64_t object) -> bool {
        const auto at = offsetOf(object);
        if (!at)
            return false;
        const auto children = childrenOf(*at);
        if (!children)
            return false;
        heights[object] = open;
        stack.push_back({ object, *children, (std::uint8_t(data[*at]) >> 4) == 0xD });
        return int(stack.size()) <= limit;
    };
    if (!enter(top))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.count) {
            const std::uint32_t height = frame.tallest + 1;
            heights[frame.object] = height;
            stack.pop_back();
            if (!stack.empty())
                stack.back().tallest = std::max(stack.back().tallest, height);
            continue;
        }
        const std::uint64_t child
            = bigEndian(data, frame.children.first + qsizetype(frame.next) * referenceSize, referenceSize);
        const bool isKey = frame.isDictionary && frame.next < frame.children.count / 2;
        ++frame.next;
        if (child >= objectCount || heights[child] == open)
            return false;
        if (isKey) {
            const auto keyAt = offsetOf(child);
            if (!keyAt || isUtf16WithNul(data, *keyAt))
                return false;
        }
        if (heights[child] != unseen) {
            if (int(stack.size() + heights[child]) > limit)
                return false;
            frame.tallest = std::max(frame.tallest, heights[child]);
            continue;
        }
        if (!enter(child))
            return false;
    }
    return true;
}

QJsonValue toJson(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QJsonValue(value != 0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return QJsonValue(double(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QJsonValue(value);
    }
    case PLIST_STRING: {
        // A string may hold U+0000, which plist_get_string_val asserts on. libplist keeps no text
        // past it (the bytes after it are not the file's), so the string ends there, as a key
        // holding one does in libplist's own reading.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text || length > std::uint64_t(std::numeric_limits<qsizetype>::max()))
            return QJsonValue(QString());
        return QJsonValue(QString::fromUtf8(text, qsizetype(::strnlen(text, std::size_t(length)))));
    }
    case PLIST_ARRAY: {
        QJsonArray array;
        const std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i)
            array.append(toJson(plist_array_get_item(node, i)));
        return array;
    }
    case PLIST_DICT: {
        QJsonObject object;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!key)
                break;
            object.insert(QString::fromUtf8(key), toJson(value));
            std::free(key);
        }
        std::free(iterator);
        return object;
    }
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

} // namespace

bool isWithinDepth(const QByteArray& data, int limit)
{
    if (QByteArrayView(data).startsWith(binaryMagic))
        return binaryWithinDepth(data, limit);
    return xmlWithinDepth(data, limit);
}

std::optional<QJsonValue> read(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > std::numeric_limits<std::uint32_t>::max() || !isWithinDepth(data, maximumDepth))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), std::uint32_t(data.size()), &root);
    if (!root)
        return std::nullopt;
    const PlistPointer owner(root);
    return toJson(root);
}

} // namespace tavlon::PropertyList
