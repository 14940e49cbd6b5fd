/*
 * Builds the dialog for naming a folder and choosing its symbol and colour, and redraws it from
 * the model. User input goes to the model, and refresh() then derives the preview, the checked
 * buttons, the refusal line and the confirm button from the model's state. The symbol and swatch
 * buttons are matched to the model's lists by index, so both must keep the same order. The
 * starting values appear only when the dialog is shown, which is why registerSheet() can still
 * adjust the model after construction.
 */
#include "Kelvane/knowledge/ui/sheets/FolderNameSheet.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/ui/sheets/SheetButtons.h"

#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/RefusalLine.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/views/HexColor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Gives no value both for a missing colour and for text that cannot be parsed, so callers choose
// their own fallback: grey for a swatch, the accent colour for the preview.
std::optional<QColor> parsed(const std::optional<std::string>& hex) {
    if (!hex) return std::nullopt;
    auto color = colorFromHex(*hex);
    if (!color) return std::nullopt;
    return QColor::fromRgbF(color->red, color->green, color->blue);
}

QString swatchStyle(const std::string& hex, bool chosen) {
    const QColor fill = parsed(hex).value_or(Style::color(SemanticColor::systemGray));
    QColor ring = Style::color(SemanticColor::label);
    // An unchosen swatch keeps its 2 px border at zero opacity, so choosing it does not alter the
    // space left for the fill.
    ring.setAlphaF(chosen ? 0.8 : 0.0);
    // The first arg call fills %1 and %2 together, the second fills %3 with the radius: 20 / 2 =
    // 10, half the side, which makes the square button a circle.
    return QStringLiteral("QToolButton { background: %1; border: 2px solid %2; border-radius: %3px; }")
        .arg(Style::css(fill), Style::css(ring))
        .arg(FolderNameSheet::swatchSize / 2);
}

QString symbolStyle(bool chosen) {
    QColor fill = Style::color(SemanticColor::accent);
    fill.setAlphaF(chosen ? 0.25 : 0.0);
    return QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px; }").arg(Style::css(fill));
}

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = Style::label(text, 12, SemanticColor::secondaryLabel, parent, false);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

}  // namespace

FolderNameSheet::FolderNameSheet(std::string initialName, std::optional<std::string> initialIcon,
                                 std::optional<std::string> initialColor, FolderNameSheetModel::OnSave onSave,
                                 QWidget* parent)
    : QDialog(parent),
      model_(std::move(initialName), std::move(initialIcon), std::move(initialColor), std::move(onSave)) {
    setObjectName("folder-name");
    setModal(true);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(Style::sheetTitle(model_.title(), "kb-folder-name-title", this));

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    previewFrame_ = new QWidget(this);
    previewFrame_->setObjectName("kb-folder-preview");
    previewFrame_->setFixedSize(54, 44);
    auto* frameLayout = new QHBoxLayout(previewFrame_);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setAlignment(Qt::AlignCenter);
    nameRow->addWidget(previewFrame_);
    name_ = new QLineEdit(this);
    name_->setObjectName("kb-folder-name");
    name_->setPlaceholderText(tr("Folder name"));
    nameRow->addWidget(name_, 1);
    column->addLayout(nameRow);
    refusal_ = addRefusalLine(column, "kb-folder-name-refusal", this);

    column->addWidget(sectionLabel(tr("Symbol"), this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    const auto icons = FolderNameSheetModel::stockIcons();
    const QColor tint = Style::color(SemanticColor::label);
    for (int i = 0; i < static_cast<int>(icons.size()); ++i) {
        const std::string& icon = icons[static_cast<std::size_t>(i)];
        auto* cell = new QToolButton(this);
        cell->setFixedSize(symbolCell, symbolCell);
        cell->setCheckable(true);
        cell->setIcon(Symbols::icon(icon, tint, 14));
        cell->setIconSize(QSize(14, 14));
        Style::identifyIconOnly(cell, QStringLiteral("kb-folder-symbol-%1").arg(QString::fromStdString(icon)),
                                QString::fromStdString(icon));
        // The lambda copies `icon`, because the reference points into a local vector that is gone
        // when the click comes. The direct refresh() matters when the chosen symbol is clicked
        // again: Qt has already unchecked the button, while chooseIcon() sees no change and emits
        // nothing, so only this call checks it again.
        connect(cell, &QToolButton::clicked, this, [this, icon] {
            model_.chooseIcon(icon);
            refresh();
        });
        symbols_.append(cell);
        // Fills the grid row by row: with ten symbols per row, index 23 lands in row 2, column 3,
        // both counted from 0.
        grid->addWidget(cell, i / FolderNameSheetModel::symbolsPerRow, i % FolderNameSheetModel::symbolsPerRow,
                        Qt::AlignCenter);
    }
    // Columns are at least 34 px wide, so the 30 px cells sit centred with a little room around
    // them.
    for (int c = 0; c < FolderNameSheetModel::symbolsPerRow; ++c) grid->setColumnMinimumWidth(c, 34);
    auto* gridRow = new QHBoxLayout;
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    column->addLayout(gridRow);

    column->addWidget(sectionLabel(tr("Color"), this));
    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(8);
    for (const auto& hex : FolderNameSheetModel::palette()) {
        auto* swatch = new QToolButton(this);
        swatch->setFixedSize(swatchSize, swatchSize);
        swatch->setCheckable(true);
        Style::identifyIconOnly(swatch, QStringLiteral("kb-folder-color-%1").arg(QString::fromStdString(hex)),
                                QString::fromStdString(hex));
        // `hex` is copied too, since the palette vector lives only as long as the loop.
        connect(swatch, &QToolButton::clicked, this, [this, hex] {
            model_.pressSwatch(hex);
            refresh();
        });
        swatches_.append(swatch);
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch(1);
    column->addLayout(swatchRow);

    const auto buttons = addSheetButtons(column, this, model_.confirmTitle(), "kb-folder-cancel", "kb-folder-confirm");
    auto* cancel = buttons.cancel;
    confirm_ = buttons.confirm;

    // textEdited fires for the user's edits only, so the setText() in refresh() does not come back
    // here as a new name.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setName(text.toStdString()); });
    // Return does not depend on the confirm button being enabled; model_.save() itself checks
    // canSave() and does nothing for a refused name or a second call.
    connect(name_, &QLineEdit::returnPressed, this, [this] { model_.save(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { model_.save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &FolderNameSheetModel::changed, this, &FolderNameSheet::refresh);
    connect(&model_, &FolderNameSheetModel::close, this, &QDialog::accept);
    // Creates the first preview glyph, with the default symbol; the folder's own values follow in
    // showEvent().
    refresh();
}

void FolderNameSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(
        QStringLiteral("folder-name"),
        [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
            // A record of another type yields null here, and then no sheet is opened.
            const auto* target = std::any_cast<KnowledgeBaseRecords::FolderSheetTarget>(&record);
            if (!target) return nullptr;
            // Without a folder to rename, the name passed on is empty, and the model takes an
            // empty initial name to mean a new folder.
            const auto& folder = target->renaming;
            // Held weakly for the save callback, which does nothing if the window's view model has
            // been destroyed meanwhile.
            QPointer<KnowledgeBaseViewModel> owner(&window);
            auto* sheet = new FolderNameSheet(
                folder ? folder->name : std::string(), folder ? folder->icon : std::nullopt,
                folder ? folder->colorHex : std::nullopt,
                [owner](const std::string& name, const std::optional<std::string>& icon,
                        const std::optional<std::string>& colorHex) {
                    if (owner) owner->dialogs().saveFolder(name, icon, colorHex);
                },
                parent);
            // Must come before the sheet is shown: the setter emits no signal, so the refusal line
            // and confirm button pick up the rule through the changed signal of model_.shown().
            sheet->model().setInBoundStore(window.manager().projectFolders().folderURL(window.projectId()).has_value());
            return sheet;
        });
}

void FolderNameSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the program's own show loads the starting values. A show event from the window system,
    // as after restoring a minimized window, would otherwise discard the name, symbol and colour
    // chosen so far.
    if (!event->spontaneous()) model_.shown();
}

void FolderNameSheet::refresh() {
    // Setting the text moves the cursor to the end, so it is skipped when the field already
    // matches; otherwise typing in the middle of a name would make the cursor jump.
    if (name_->text().toStdString() != model_.name()) name_->setText(QString::fromStdString(model_.name()));
    QColor fill = Style::color(SemanticColor::accent);
    fill.setAlphaF(0.8);
    // The accent colour at 80 % stands in for the folder's colour when none is set or its text
    // cannot be parsed.
    if (auto color = parsed(model_.colorHex())) fill = *color;
    // The glyph is replaced only when its symbol or fill differs, so typing a name does not
    // rebuild it. The fill is kept as a dynamic property on the glyph so that the next refresh can
    // compare it.
    if (!preview_ || preview_->icon() != std::optional(model_.icon()) || preview_->property("fill") != fill) {
        if (preview_) Style::discard(preview_);
        preview_ = new FolderGlyph(model_.icon(), fill, previewSize, Qt::white, previewFrame_);
        preview_->setObjectName("kb-folder-glyph");
        preview_->setProperty("fill", fill);
        previewFrame_->layout()->addWidget(preview_);
    }
    // Asks for the list again and relies on it matching the one the buttons were built from, entry
    // for entry; a shorter list would be indexed past its end.
    const auto icons = FolderNameSheetModel::stockIcons();
    for (int i = 0; i < symbols_.size(); ++i) {
        const bool chosen = icons[static_cast<std::size_t>(i)] == model_.icon();
        symbols_[i]->setChecked(chosen);
        symbols_[i]->setStyleSheet(symbolStyle(chosen));
    }
    const auto palette = FolderNameSheetModel::palette();
    for (int i = 0; i < swatches_.size(); ++i) {
        // A folder colour that is not in the palette can fill the preview while no swatch is
        // marked.
        const bool chosen = model_.isChosenColor(palette[static_cast<std::size_t>(i)]);
        swatches_[i]->setChecked(chosen);
        swatches_[i]->setStyleSheet(swatchStyle(palette[static_cast<std::size_t>(i)], chosen));
    }
    // The sentence and the button are worked out separately: a blank name disables the button
    // without showing a refusal.
    showRefusal(refusal_, model_.refusal());
    confirm_->setEnabled(model_.canSave());
}

}  // namespace kelvane
