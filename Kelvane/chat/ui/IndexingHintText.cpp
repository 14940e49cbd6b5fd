/*
 * Keeps a label in step with the progress model: each indexingChanged makes refresh() fetch the
 * sentence for the current state, and the constructor does so once up front.
 */
#include "Kelvane/chat/ui/IndexingHintText.h"

#include "Kelvane/chat/ui/ChatViewModel.h"
#include "Kelvane/knowledge/KBFortschritt.h"

namespace kelvane {

IndexingHintText::IndexingHintText(KBFortschritt& fortschritt, QWidget* parent)
    : QLabel(parent), fortschritt_(fortschritt) {
    setObjectName(QStringLiteral("chat-indexing-hint"));
    connection_ = ScopedConnection(fortschritt_.indexingChanged, [this] { refresh(); });
    refresh();
}

void IndexingHintText::refresh() {
    setText(ChatViewModel::indexingHintText(fortschritt_.indexing()));
}

}  // namespace kelvane
