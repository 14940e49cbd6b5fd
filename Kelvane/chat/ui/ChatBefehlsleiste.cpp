/*
 * Turns command groups and an optional warning into the widgets of the bar. Each call to show
 * compares its input with the copies kept from the last call; unchanged input leaves the widgets
 * in place, anything else discards them all and builds new ones. A click on a suggestion passes
 * that command's name to the callback given at construction. The bar sets its own visibility at
 * the end of each rebuild, so it takes no space while it has nothing to say.
 */
#include "Kelvane/chat/ui/ChatBefehlsleiste.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QFrame* materialFrame(QWidget* parent) {
    auto* f = new QFrame(parent);
    // Auto-fill paints with the palette's Window role, so that role is given the Base colour;
    // without this flag a plain child frame would not fill its background.
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    f->setPalette(p);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

}  // namespace

ChatBefehlsleiste::ChatBefehlsleiste(Wahl wahl, QWidget* parent) : QWidget(parent), wahl_(std::move(wahl)) {
    setObjectName(QStringLiteral("chat-command-bar"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
}

void ChatBefehlsleiste::show(const std::vector<ChatBefehle::Gruppe>& gruppen, const std::optional<QString>& hinweis) {
    // With no groups and no warning the column holds no items, so even a first call with empty
    // input runs on to the end and hides the bar.
    if (gruppen == gruppen_ && hinweis == hinweis_ && column_->count() > 0) return;
    gruppen_ = gruppen;
    hinweis_ = hinweis;
    // takeAt gives up the layout item, and deleting that item does not delete its widget, so both
    // have to be dealt with.
    while (auto* item = column_->takeAt(0)) {
        if (item->widget()) Style::discard(item->widget());
        delete item;
    }
    if (hinweis_) {
        auto* box = materialFrame(this);
        box->setObjectName(QStringLiteral("chat-command-hint"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 6, 10, 6);
        const QColor orange = Style::color(SemanticColor::systemOrange);
        auto* icon = new QLabel(box);
        icon->setPixmap(Symbols::pixmap("photo.badge.exclamationmark", orange, 12));
        auto* text = new QLabel(*hinweis_, box);
        text->setObjectName(QStringLiteral("chat-command-hint-text"));
        text->setFont(Style::font(11));
        text->setWordWrap(true);
        Style::tint(text, orange);
        row->addWidget(icon);
        row->addWidget(text, 1);
        column_->addWidget(box);
    }
    if (!gruppen_.empty()) {
        auto* list = materialFrame(this);
        list->setObjectName(QStringLiteral("chat-command-suggestions"));
        auto* v = new QVBoxLayout(list);
        v->setContentsMargins(0, 0, 0, 4);
        v->setSpacing(0);
        for (const auto& g : gruppen_) {
            auto* title = new QLabel(QString::fromStdString(g.title).toUpper(), list);
            title->setFont(Style::font(10, true));
            title->setContentsMargins(10, 6, 10, 2);
            Style::tint(title, Style::color(SemanticColor::tertiaryLabel));
            v->addWidget(title);
            for (const auto& item : g.items) {
                auto* button = new QPushButton(list);
                button->setObjectName(QStringLiteral("chat-command-") + QString::fromStdString(item.name));
                button->setFlat(true);
                button->setCursor(Qt::PointingHandCursor);
                auto* row = new QHBoxLayout(button);
                row->setContentsMargins(10, 5, 10, 5);
                row->setSpacing(8);
                auto* name = new QLabel(QStringLiteral("/") + QString::fromStdString(item.name), button);
                QFont mono = monospaceFont(Style::font(12, true));
                name->setFont(mono);
                auto* hint = new QLabel(button);
                hint->setFont(Style::font(11));
                Style::tint(hint, Style::color(SemanticColor::secondaryLabel));
                // The font has to be set before this, because the metrics that cut the hint at 420
                // px are those of the label's current font.
                hint->setText(hint->fontMetrics().elidedText(QString::fromStdString(item.hint), Qt::ElideRight, 420));
                row->addWidget(name);
                row->addWidget(hint, 1);
                // Clicks on the labels must fall through to the button beneath them.
                name->setAttribute(Qt::WA_TransparentForMouseEvents);
                hint->setAttribute(Qt::WA_TransparentForMouseEvents);
                // A push button's size hint comes from its own text and icon, both empty here, and
                // ignores the layout inside it.
                button->setMinimumHeight(row->sizeHint().height());
                // Copied, because the next rebuild replaces the groups this item belongs to.
                const std::string chosen = item.name;
                connect(button, &QPushButton::clicked, this, [this, chosen] {
                    if (wahl_) wahl_(chosen);
                });
                v->addWidget(button);
            }
        }
        column_->addWidget(list);
    }
    setVisible(!isEmpty());
}

}  // namespace kelvane
