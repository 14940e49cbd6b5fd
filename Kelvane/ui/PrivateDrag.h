// Drags inside Kelvane (documents onto stores, chats onto folders) carry a private MIME type
// whose payload names this process, so a drop from another process, or another running
// Kelvane, is refused.
#pragma once

#include <QByteArray>

#include <optional>

class QMimeData;

namespace kelvane {

class PrivateDrag {
public:
    static constexpr const char* mimeType = "application/x-kelvane-private-drag";

    //! Mime data holding `payload` for this process (the caller owns it, or hands it to QDrag).
    static QMimeData* make(const QByteArray& payload);
    //! The payload, when the data came from this process.
    static std::optional<QByteArray> read(const QMimeData* data);
};

}  // namespace kelvane
