/*
 * Puts copied files on the system clipboard together with a private entry, and reads both back.
 * write() raises the serial and stores it behind the process tag; changeCount() accepts the entry
 * only under that same tag. fileURLs() ignores the entry and reads whatever URLs are there,
 * whoever copied them.
 */
#include "Kelvane/knowledge/ui/list/DocumentClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace kelvane {

namespace {

// The line break ends the number, so process 12 with the tag "12\n" does not take "123\n4" for its
// own entry.
QByteArray processTag() {
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n';
}

}  // namespace

DocumentClipboard& DocumentClipboard::shared() {
    static DocumentClipboard clipboard;
    return clipboard;
}

std::uint64_t DocumentClipboard::write(const std::vector<std::filesystem::path>& urls) {
    auto* data = new QMimeData;
    if (!urls.empty()) {
        QList<QUrl> list;
        for (const auto& u : urls) list << QUrl::fromLocalFile(QString::fromStdString(u.string()));
        data->setUrls(list);
    }
    ++serial_;
    data->setData(QString::fromLatin1(mimeType), processTag() + QByteArray::number(qulonglong(serial_)));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    return serial_;
}

std::optional<std::uint64_t> DocumentClipboard::changeCount() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(QString::fromLatin1(mimeType))) return std::nullopt;
    const QByteArray bytes = data->data(QString::fromLatin1(mimeType));
    const QByteArray tag = processTag();
    if (!bytes.startsWith(tag)) return std::nullopt;
    bool ok = false;
    const auto serial = bytes.mid(tag.size()).toULongLong(&ok);
    if (!ok) return std::nullopt;
    return serial;
}

std::vector<std::filesystem::path> DocumentClipboard::fileURLs() const {
    std::vector<std::filesystem::path> out;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls()) return out;
    for (const auto& url : data->urls())
        if (url.isLocalFile()) out.emplace_back(url.toLocalFile().toStdString());
    return out;
}

}  // namespace kelvane
