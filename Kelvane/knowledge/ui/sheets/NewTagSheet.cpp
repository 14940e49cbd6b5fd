/*
 * Builds the new-tag dialog on top of a NewTagSheetModel, which holds the typed name, the chosen
 * colour and the commit. Widget signals feed the model's setters, its changed signal leads back to
 * refresh, which redraws from the model, and its close signal accepts the dialog. registerSheet
 * adds a factory that takes a document id and makes a sheet whose commit calls the manager's
 * addTag for that document.
 */
#include "Kelvane/knowledge/ui/sheets/NewTagSheet.h"
#include "Kelvane/knowledge/ui/sheets/SheetButtons.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/RefusalLine.h"
#include "KelvaneCore/views/HexColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The ring is always 2px wide and only its opacity changes, so choosing a swatch does not shift
// its fill. A hex string that does not parse falls back to the accent colour. With swatchSize 20
// the radius is 10, which makes the square button a circle.
QString swatchStyle(const std::string& hex, bool chosen) {
    QColor fill = Style::color(SemanticColor::accent);
    if (auto parsed = colorFromHex(hex)) fill = QColor::fromRgbF(parsed->red, parsed->green, parsed->blue);
    QColor ring = Style::color(SemanticColor::label);
    ring.setAlphaF(chosen ? 0.8 : 0.0);
    return QStringLiteral("QToolButton { background: %1; border: 2px solid %2; border-radius: %3px; }")
        .arg(Style::css(fill), Style::css(ring))
        .arg(NewTagSheet::swatchSize / 2);
}

}  // namespace

NewTagSheet::NewTagSheet(NewTagSheetModel::OnCreate onCreate, QWidget* parent)
    : QDialog(parent), model_(std::move(onCreate)) {
    setObjectName("new-tag");
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(Style::sheetTitle(tr("New Tag \u2026"), "new-tag-title", this));

    name_ = new QLineEdit(this);
    name_->setObjectName("new-tag-name");
    name_->setPlaceholderText(tr("Tag name"));
    name_->setMinimumWidth(fieldMinimumWidth);
    column->addWidget(name_);
    refusal_ = addRefusalLine(column, "new-tag-refusal", this);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    int number = 1;
    for (const auto& hex : NewTagSheetModel::palette()) {
        auto* swatch = new QToolButton(this);
        swatch->setFixedSize(swatchSize, swatchSize);
        swatch->setCheckable(true);
        // Object names count from 1 while swatches_ counts from 0: "new-tag-swatch-1" is
        // swatches_[0].
        Style::identifyIconOnly(swatch, QStringLiteral("new-tag-swatch-%1").arg(number++), QString::fromStdString(hex));
        // hex is captured by value because the loop variable refers into a temporary vector that
        // is gone after the loop.
        connect(swatch, &QToolButton::clicked, this, [this, hex] {
            // Setting the colour already chosen emits no changed signal, so the handler cannot
            // rely on the model to trigger the redraw.
            model_.setColorHex(hex);
            refresh();  // a second press would otherwise leave the button unchecked
        });
        swatches_.append(swatch);
        row->addWidget(swatch);
    }
    row->addStretch(1);
    column->addLayout(row);

    const auto buttons = addSheetButtons(column, this, tr("Create"), "new-tag-cancel", "new-tag-create");
    auto* cancel = buttons.cancel;
    create_ = buttons.confirm;

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setName(text.toStdString()); });
    // Return bypasses the button's enabled state; create() checks the name itself and runs its
    // commit once, so a blank name or a second trigger has no effect.
    connect(name_, &QLineEdit::returnPressed, this, [this] { model_.create(); });
    connect(create_, &QPushButton::clicked, this, [this] { model_.create(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &NewTagSheetModel::changed, this, &NewTagSheet::refresh);
    connect(&model_, &NewTagSheetModel::close, this, &QDialog::accept);
    // The model emits nothing until something changes, so the starting state has to be drawn here.
    refresh();
}

void NewTagSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(QStringLiteral("new-tag"),
                   [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                       // The pointer form of any_cast yields null for any type but exactly
                       // std::string, where the reference form would throw.
                       const auto* docId = std::any_cast<std::string>(&record);
                       if (!docId) return nullptr;
                       // The sheet may outlive the view model; the QPointer then turns null and
                       // the commit adds no tag.
                       QPointer<KnowledgeBaseViewModel> owner(&window);
                       return new NewTagSheet(
                           [owner, id = *docId](const std::string& name, const std::optional<std::string>& color) {
                               if (owner) owner->manager().addTag(name, color, id);
                           },
                           parent);
                   });
}

void NewTagSheet::refresh() {
    // This is an optional: while it is empty it equals no hex string, so no swatch is ringed or
    // checked.
    const auto& chosen = model_.colorHex();
    const auto palette = NewTagSheetModel::palette();
    for (int i = 0; i < swatches_.size(); ++i) {
        // The index is valid because the constructor appended one swatch for each palette entry,
        // in palette order.
        const std::string& hex = palette[static_cast<std::size_t>(i)];
        swatches_[i]->setStyleSheet(swatchStyle(hex, chosen == hex));
        swatches_[i]->setChecked(chosen == hex);
    }
    showRefusal(refusal_, model_.refusal());
    create_->setEnabled(model_.canCreate());
}

}  // namespace kelvane
