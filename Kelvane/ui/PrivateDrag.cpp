/*
 * Writes the sender's process id ahead of the payload; read() compares that prefix with its own
 * and cuts it off again.
 */
#include "Kelvane/ui/PrivateDrag.h"

#include <QCoreApplication>
#include <QMimeData>

namespace kelvane {

namespace {

// The newline ends the number: without it, process 12 would accept data tagged by process 123.
QByteArray processTag() {
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n';
}

}  // namespace

QMimeData* PrivateDrag::make(const QByteArray& payload) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType), processTag() + payload);
    return data;
}

std::optional<QByteArray> PrivateDrag::read(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(mimeType))) return std::nullopt;
    QByteArray bytes = data->data(QString::fromLatin1(mimeType));
    const QByteArray tag = processTag();
    if (!bytes.startsWith(tag)) return std::nullopt;
    return bytes.mid(tag.size());
}

}  // namespace kelvane
