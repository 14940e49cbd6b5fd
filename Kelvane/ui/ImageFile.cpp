#include "Kelvane/ui/ImageFile.h"

#include "platform/paths/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace kelvane {

QImage readImageFile(const std::filesystem::path& file) {
    // The bytes come through the one reader that never waits on a pipe; Qt's own would.
    const auto bytes = platform::AtomicFile::readBytes(file, platform::AtomicFile::maximumDocumentBytes);
    if (!bytes || bytes->empty()) return {};
    // A picture larger than the reader's limit is refused instead of filling the memory.
    if (QImageReader::allocationLimit() <= 0) QImageReader::setAllocationLimit(256);
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace kelvane
