/*
 * Turns the pinned, excluded and kind fields of one message into a row of icon and text pairs.
 * marks() builds the list and the constructor draws it. hatMarken() says beforehand whether that
 * list has an entry, so a caller can skip the widget.
 */
#include "Kelvane/chat/ui/ChatKontextMarken.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kelvane {

// Tests the same three conditions as marks(). A new mark has to be added in both, or its row stays
// hidden.
bool ChatKontextMarken::hatMarken(const ChatMessage& m) {
    return m.pinned || m.excludedFromContext || m.kind == std::optional<std::string>("compact");
}

std::vector<ChatKontextMarken::Marke> ChatKontextMarken::marks(const ChatMessage& m) {
    std::vector<Marke> out;
    // Filled in place: moving a braced temporary in made GCC warn of a copy out of bounds.
    const auto add = [&out](const QString& text, const char* symbol) {
        Marke& mark = out.emplace_back();
        mark.text = text;
        mark.symbol = symbol;
    };
    if (m.kind == std::optional<std::string>("compact"))
        add(tr("Summary of the earlier conversation – stands in for the older turns in the prompt"),
            "arrow.down.right.and.arrow.up.left");
    if (m.pinned) add(tr("Pinned – always in the context"), "pin.fill");
    if (m.excludedFromContext) add(tr("Not in the context"), "eye.slash");
    return out;
}

ChatKontextMarken::ChatKontextMarken(const ChatMessage& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat-context-mark"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // One tint serves the whole row, so a message both pinned and excluded shows its pin in orange
    // too.
    const QColor tint = Style::color(warns(message) ? SemanticColor::systemOrange : SemanticColor::accent);
    for (const auto& m : marks(message)) {
        auto* icon = new QLabel(this);
        icon->setPixmap(Symbols::pixmap(m.symbol, tint, 10));
        auto* text = new QLabel(m.text, this);
        text->setFont(Style::font(10));
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, tint);
        text->setPalette(p);
        row->addWidget(icon);
        row->addWidget(text);
    }
    row->addStretch();
    // A row without marks hides itself and takes no room in a layout.
    setVisible(hatMarken(message));
}

}  // namespace kelvane
