/*
 * Keeps its own copy of the written types and text, because Qt's clipboard takes a whole set of
 * data at a time. Each write updates that copy and then publishes all of it again.
 */
#include "Kelvane/ui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kelvane {

void QtClipboard::clear() {
    // The kept copy must go too, or the next write would publish the old types again.
    data_.clear();
    text_.reset();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear();
}

void QtClipboard::declareTypes(const std::vector<std::string>&) {
    // Qt offers the types of the data it holds; nothing to announce beforehand.
}

bool QtClipboard::setData(std::string_view bytes, const std::string& type) {
    data_[type] = std::string(bytes);
    return publish();
}

bool QtClipboard::setText(const std::string& text) {
    text_ = text;
    return publish();
}

bool QtClipboard::publish() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    // A fresh object each time, since the clipboard owns the one handed over before.
    auto* mime = new QMimeData;
    for (const auto& [type, bytes] : data_)
        mime->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Set after the typed data, so this text wins over a "text/plain" entry among them.
    if (text_) mime->setText(QString::fromStdString(*text_));
    clipboard->setMimeData(mime);  // takes ownership
    return true;
}

}  // namespace kelvane
