/*
 * Gathers ignore lines from two folders through a chain of overloads ending in the byte-path
 * readLines, which checks the opened file, reads it whole, decodes it and hands the text to
 * splitLines. No state is kept between calls. A refused file gives an empty list, just as an empty
 * file does.
 */
#include "Folder/GitIgnoreFile.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlon {

QStringList GitIgnoreFile::lines(const QString& leftFolder, const QString& rightFolder, bool includeInfoExclude)
{
    QStringList result;
    for (const QString& folder : {leftFolder, rightFolder}) {
        if (folder.isEmpty())
            continue;
        if (includeInfoExclude)
            result += readLines(infoExcludePath(), folder);
        result += readLines(fileName(), folder);
    }
    return result;
}

QStringList GitIgnoreFile::readLines(const QString& name, const QString& folder)
{
    return readLines(folder + QLatin1Char('/') + name);
}

QStringList GitIgnoreFile::readLines(const QString& path) { return readLines(QFile::encodeName(path)); }

QStringList GitIgnoreFile::readLines(const QByteArray& encoded)
{
    // O_NONBLOCK matters for the open itself, which would wait on a FIFO without a writer before
    // fstat could reject it.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat info {};
    bool readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maximumSize;
    if (readable) {
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // Zero means the file shrank after fstat, so the bytes read so far are kept; an
                // error drops the file.
                readable = got == 0;
                break;
            }
            done += got;
        }
        bytes.truncate(done);
    }
    ::close(fd);
    if (!readable)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return splitLines(text);
}

QStringList GitIgnoreFile::splitLines(const QString& text)
{
    QStringList result;
    qsizetype start = 0;
    // Runs one step past the end so that a last line without a terminator is still added: "a\r\nb"
    // gives "a" and "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n' && text[i] != u'\r')
            continue;
        if (i > start)
            result.push_back(text.mid(start, i - start));
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    return result;
}

} // namespace tavlon
