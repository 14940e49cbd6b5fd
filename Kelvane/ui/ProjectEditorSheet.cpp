/*
 * Builds the form once in the constructor and from then on keeps it in step with `model_`: the
 * handlers of the editing controls change the model and then call follow(), which pushes the state
 * back into the widgets. The cells are buttons that paint themselves from what their show() was
 * last given, and follow() matches them to the model's lists by index. An own image is turned into
 * PNG bytes before the model gets it. Saving goes through confirm(), which needs a result from the
 * model before it calls `onSave_` and closes the sheet.
 */
#include "Kelvane/ui/ProjectEditorSheet.h"

#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/ImageFile.h"

#include "Kelvane/ui/RefusalLine.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/views/HexColor.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Pixels per side of the PNG handed to the model; the preview in the sheet is drawn at 28 on its
// own.
constexpr int ownImageSide = 64;

// A text that colorFromHex() cannot read gives `fallback` instead of an invalid QColor.
QColor fromHex(std::string_view text, const QColor& fallback) {
    if (auto color = colorFromHex(text))
        return QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                                static_cast<float>(color->blue));
    return fallback;
}

// Scales the alpha the colour already has rather than replacing it: an alpha of 0.5 with an
// opacity of 0.8 gives 0.4.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// One cell of the symbol grid: the symbol on a rounded square, tinted while chosen.
class SymbolCell final : public QAbstractButton {
public:
    SymbolCell(std::string symbol, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        // The width is counted into `gridWidth`: ten cells of 38 and nine gaps of 8 make 452, so a
        // change here has to be made there too.
        setFixedSize(38, 34);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(symbol_));
    }
    // Hands over the state to paint and does not make the cell visible; the name hides
    // QWidget::show() on this type. The `selected` property lets code outside this file read the
    // state, since the class itself is local.
    void show(bool selected, const QColor& accent) {
        selected_ = selected;
        accent_ = accent;
        setProperty("selected", selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 34 px square centred in the 38 px wide cell, which leaves 2 px on either side.
        const QRectF box(2, 0, 34, 34);
        QPainterPath path;
        // The inset is half the 1.5 px pen, so the outline stays inside the box instead of being
        // cut off at the cell's upper and lower edge.
        path.addRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
        painter.fillPath(path, selected_ ? withOpacity(accent_, 0.18)
                                         : withOpacity(Style::color(SemanticColor::secondaryLabel, palette()), 0.06));
        if (selected_) painter.strokePath(path, QPen(accent_, 1.5));
        painter.setFont(Symbols::font(15));
        painter.setPen(accent_);
        char32_t glyph = Symbols::glyph(symbol_);
        painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    }

private:
    std::string symbol_;
    bool selected_ = false;
    // Unset until the first show(); the sheet's constructor ends with follow(), so it is filled
    // before anything is painted.
    QColor accent_;
};

// A colour circle (or the no-colour circle) with its selection ring.
class ColorCell final : public QAbstractButton {
public:
    ColorCell(std::optional<QColor> fill, QWidget* parent) : QAbstractButton(parent), fill_(fill) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }
    void show(bool selected) {
        selected_ = selected;
        setProperty("selected", selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, 22, 22);
        const QColor secondary = Style::color(SemanticColor::secondaryLabel, palette());
        if (fill_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(*fill_);
            painter.drawEllipse(circle);
        } else {
            painter.setPen(QPen(secondary, 1.5));
            // Inset by half the pen's width, because the circle touches the widget's edges and the
            // outer half of the line would be clipped.
            painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
            painter.setFont(Symbols::font(11));
            char32_t glyph = Symbols::glyph("slash.circle");
            painter.drawText(circle, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
        }
        // The ring comes last so that it lies over the fill; its inset of 1 is again half the pen,
        // here 2 px wide.
        if (selected_) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withOpacity(Style::color(SemanticColor::label, palette()), 0.8), 2));
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
    }

private:
    std::optional<QColor> fill_;
    bool selected_ = false;
};

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Style::font(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, parent->palette()));
    label->setPalette(secondary);
    return label;
}

}  // namespace

ProjectEditorSheet::ProjectEditorSheet(const std::optional<KBProject>& project, OnSave onSave, QWidget* parent,
                                       ChooseFile chooseFile)
    : QDialog(parent), model_(project), onSave_(std::move(onSave)), chooseFile_(std::move(chooseFile)) {
    setObjectName("project-editor");
    setWindowModality(Qt::WindowModal);
    // A chooser passed in by the caller replaces the file dialog; without one this default is
    // stored, so chooseCustomImage() has the same call for both.
    if (!chooseFile_) {
        chooseFile_ = [](QWidget* parent) -> std::optional<QString> {
            const auto files = FileChooser::open(
                parent, {QString(),
                         false,
                         false,
                         {tr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.heic *.svg)")},
                         QString(),
                         {}});
            if (files.empty()) return std::nullopt;
            return QString::fromStdString(files.front().string());
        };
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(16);

    // The temporary std::string gives tr() a terminated C string and lives until the call is over.
    // The text is looked up at run time, so lupdate finds no literal to collect here.
    auto* title = new QLabel(tr(std::string(model_.title()).c_str()), this);
    title->setObjectName("project-editor-title");
    title->setFont(Style::font(Metrics::bodyFontSize, true));
    layout->addWidget(title);
    setWindowTitle(title->text());

    nameField_ = new QLineEdit(QString::fromStdString(model_.name()), this);
    nameField_->setObjectName("project-editor-name");
    nameField_->setPlaceholderText(tr(std::string(ProjectEditorModel::namensfeld()).c_str()));
    layout->addWidget(nameField_);
    refusal_ = addRefusalLine(layout, "project-editor-refusal", this);

    layout->addWidget(sectionLabel(tr("Symbol"), this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setAlignment(Qt::AlignHCenter);
    for (std::size_t i = 0; i < ProjectEditorModel::stockIcons.size(); ++i) {
        const std::string symbol(ProjectEditorModel::stockIcons[i]);
        auto* cell = new SymbolCell(symbol, this);
        cell->setObjectName(QString::fromStdString("symbol-" + symbol));
        // `symbol` is captured by value, since the loop's variable is gone by the time of a click.
        connect(cell, &QAbstractButton::clicked, this, [this, symbol] {
            model_.chooseIcon(symbol);
            follow();
        });
        // Ten cells to a row: index 12 lands in row 1, column 2.
        grid->addWidget(cell, static_cast<int>(i / 10), static_cast<int>(i % 10));
        // The position equals the index in `stockIcons`; follow() relies on that to pair cell and
        // symbol.
        symbolCells_.push_back(cell);
    }
    layout->addLayout(grid);

    auto* imageRow = new QHBoxLayout;
    imageRow->setSpacing(10);
    auto* ownImage = new QPushButton(tr("Own Image…"), this);
    ownImage->setObjectName("project-editor-image");
    ownImage->setFont(Style::font(12));
    // Push buttons in a QDialog are auto-default, so with the focus here Return would press this
    // one instead of Save.
    ownImage->setAutoDefault(false);
    connect(ownImage, &QPushButton::clicked, this, &ProjectEditorSheet::chooseCustomImage);
    imageRow->addWidget(ownImage);
    preview_ = new QLabel(this);
    preview_->setObjectName("project-editor-image-preview");
    preview_->setFixedSize(28, 28);
    imageRow->addWidget(preview_);
    remove_ = new QPushButton(tr("Remove"), this);
    remove_->setObjectName("project-editor-image-remove");
    remove_->setFlat(true);
    remove_->setAutoDefault(false);
    remove_->setFont(Style::font(12));
    remove_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    connect(remove_, &QPushButton::clicked, this, [this] {
        model_.removeCustomImage();
        follow();
    });
    imageRow->addWidget(remove_);
    imageRow->addStretch();
    layout->addLayout(imageRow);

    layout->addWidget(sectionLabel(tr("Color"), this));
    auto* colorRow = new QHBoxLayout;
    colorRow->setSpacing(8);
    for (auto entry : ProjectEditorModel::palette) {
        const std::string hex(entry);
        auto* cell = new ColorCell(fromHex(hex, Style::color(SemanticColor::accent, palette())), this);
        cell->setObjectName(QString::fromStdString("color-" + hex));
        cell->setAccessibleName(QString::fromStdString(hex));
        connect(cell, &QAbstractButton::clicked, this, [this, hex] {
            model_.chooseColor(hex);
            follow();
        });
        colorRow->addWidget(cell);
        // Pushed in the order of the model's palette, because follow() looks the entry up by the
        // cell's index.
        colorCells_.push_back(cell);
    }
    // Kept out of `colorCells_`: it has no palette entry, and the index loop in follow() would
    // read past the palette's end.
    noColor_ = new ColorCell(std::nullopt, this);
    Style::identifyIconOnly(noColor_, "color-none", tr("No color (standard)"));
    connect(noColor_, &QAbstractButton::clicked, this, [this] {
        model_.chooseColor(std::nullopt);
        follow();
    });
    colorRow->addWidget(noColor_);
    colorRow->addStretch();
    layout->addLayout(colorRow);

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("project-editor-cancel");
    cancel->setAutoDefault(false);
    save_ = buttons->addButton(tr(std::string(model_.confirmTitle()).c_str()), QDialogButtonBox::AcceptRole);
    save_->setObjectName("project-editor-save");
    save_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Wired to confirm() and not to accept(), so a press closes the sheet only when the model
    // yields a result.
    connect(save_, &QPushButton::clicked, this, &ProjectEditorSheet::confirm);
    layout->addWidget(buttons);

    // Connected after the field got its initial name, which therefore is not written back to the
    // model. textChanged also reports texts set by code, so those reach the model as well.
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setName(text.toStdString());
        follow();
    });
    // 452 for the grid and 20 of padding on each side make 492.
    setFixedWidth(gridWidth + 2 * padding);
    follow();
}

// A chosen colour whose hex text cannot be read counts like no choice and gives the accent colour.
QColor ProjectEditorSheet::accentColor() const {
    const QColor accent = Style::color(SemanticColor::accent, palette());
    return model_.selectedColorHex() ? fromHex(*model_.selectedColorHex(), accent) : accent;
}

// Refreshes everything instead of the changed part, because one choice can touch many widgets: a
// new colour repaints each symbol cell. Calling it again without a change in the model gives the
// same picture.
void ProjectEditorSheet::follow() {
    const QColor accent = accentColor();
    // The casts hold because the constructor puts only SymbolCells into this vector and only
    // ColorCells into the next; the header knows them just as QAbstractButton, their classes being
    // local to this file.
    for (std::size_t i = 0; i < symbolCells_.size(); ++i)
        static_cast<SymbolCell*>(symbolCells_[i])
            ->show(model_.isIconSelected(ProjectEditorModel::stockIcons[i]), accent);
    for (std::size_t i = 0; i < colorCells_.size(); ++i)
        static_cast<ColorCell*>(colorCells_[i])->show(model_.isColorSelected(ProjectEditorModel::palette[i]));
    static_cast<ColorCell*>(noColor_)->show(model_.isNoColorSelected());
    // Stays null without image data and also when the bytes cannot be decoded; in both cases the
    // preview and the Remove button are hidden.
    QImage image;
    if (const auto& data = model_.customIconData())
        image = QImage::fromData(data->data(), static_cast<int>(data->size()));
    if (!image.isNull()) {
        // Filled into the square and rounded.
        QPixmap rounded(28, 28);
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 28, 28), 6, 6);
        painter.setClipPath(clip);
        // Scales until the shorter side fills 28 px and centres the rest: 200 × 100 becomes 56 ×
        // 28 drawn from x = -14, and the clip cuts 14 px off each side. A square image fits
        // exactly.
        QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(28, 28), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(
            QRectF((28 - scaled.width()) / 2, (28 - scaled.height()) / 2, scaled.width(), scaled.height()), image);
        // Painting has to be over before the label takes its copy of the pixmap.
        painter.end();
        preview_->setPixmap(rounded);
    }
    preview_->setVisible(!image.isNull());
    remove_->setVisible(!image.isNull());
    showRefusal(refusal_, QString::fromStdString(model_.refusal()));
    save_->setEnabled(model_.canConfirm());
}

std::optional<Data> ProjectEditorSheet::ownImagePNG(const QString& path) {
    const QImage source = readImageFile(path.toStdString());
    if (source.isNull()) return std::nullopt;
    QImage square(ownImageSide, ownImageSide, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is encoded below.
        QPainter painter(&square);
        // Source mode replaces the pixels, alpha included, instead of blending, so transparent
        // parts of the file stay transparent.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, ownImageSide, ownImageSide), source);  // stretched, not cropped
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // A buffer that does not open, a failed encoding and an empty result are all reported as no
    // image, so the caller never gets unusable bytes.
    if (!buffer.open(QIODevice::WriteOnly) || !square.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
    return Data(bytes.begin(), bytes.end());
}

void ProjectEditorSheet::chooseCustomImage() {
    auto file = chooseFile_ ? chooseFile_(this) : std::nullopt;
    // Both early returns come before the model is touched, so the previous own image stays in
    // place.
    if (!file) return;
    auto png = ownImagePNG(*file);
    if (!png) return;
    model_.setCustomImage(std::move(*png));
    follow();
}

void ProjectEditorSheet::confirm() {
    auto result = model_.confirm();
    // No result means the model refused: the sheet stays open and `onSave_` is not called.
    if (!result) return;
    // Runs while the sheet is still open; accept() follows only once the callback has returned.
    if (onSave_) onSave_(*result);
    accept();
}

}  // namespace kelvane
