/*
 * Shows an ImageTextEditorModel as a dialog with a preview, a text field and buttons. Data runs in
 * a loop: the widgets call the model, the model signals a change, and follow() copies its whole
 * state back into the widgets. A flag marks the time of that copying, so that text set by the
 * sheet is not taken for typing. The widgets have to exist before the first follow(), and the
 * subscription has to stand before loading starts.
 */
#include "Kelvane/knowledge/ui/ImageTextEditorSheet.h"

#include "Kelvane/knowledge/ImageTextEditorModel.h"
#include "Kelvane/ui/ImageFile.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Takes the length from the view, so the text needs no terminating zero.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The image scaled into the preview box, with rounded corners and a thin border.
QPixmap framed(const QImage& image, QSize box) {
    // Fits the image into the box and keeps its proportions, enlarging small images too: 1000 x
    // 500 in a box of 260 x 340 becomes 260 x 130. The image must not be null; showPreview()
    // checks that.
    const QSize size = image.size().scaled(box, Qt::KeepAspectRatio);
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it is drawn sharp and lies
    // wholly inside the pixmap.
    path.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 8, 8);
    painter.setClipPath(path);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    // With the clip still set, the outer half of the border would be cut off.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.drawPath(path);
    return out;
}

}  // namespace

ImageTextEditorSheet::ImageTextEditorSheet(KBDocument document, KnowledgeBaseManager& manager, SettingsStore& settings,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("image-text"));
    setMinimumSize(leastWidth, leastHeight);
    ImageTextEditorModel::Environment env;
    env.manager = &manager;
    env.settings = &settings;
    // Calls the base class directly: the sheet's own reject() would go back to the model and might
    // cancel it while it is closing the sheet.
    env.dismiss = [this] { QDialog::reject(); };
    model_ = std::make_unique<ImageTextEditorModel>(std::move(document), env);
    setWindowTitle(QString::fromStdString(model_->title()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* title = new QLabel(QString::fromStdString(model_->title()), this);
    title->setObjectName(QStringLiteral("image-editor-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    auto* note = new QLabel(q(ImageTextEditorModel::note), this);
    note->setObjectName(QStringLiteral("image-editor-note"));
    note->setWordWrap(true);
    layout->addWidget(note);

    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("image-editor-body"));
    auto* busy = new QProgressBar(body_);
    busy->setObjectName(QStringLiteral("image-editor-loading"));
    // An empty range makes the bar a busy indicator without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    auto* busyPage = new QWidget(body_);
    auto* busyLayout = new QVBoxLayout(busyPage);
    busyLayout->addStretch();
    busyLayout->addWidget(busy);
    busyLayout->addStretch();
    // Becomes page 0, the editor below page 1; follow() selects them by these numbers.
    body_->addWidget(busyPage);

    auto* editorPage = new QWidget(body_);
    auto* row = new QHBoxLayout(editorPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    preview_ = new QLabel(editorPage);
    preview_->setObjectName(QStringLiteral("image-editor-preview"));
    preview_->setMaximumSize(previewWidth, previewHeight);
    preview_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(preview_, 0, Qt::AlignTop);
    text_ = new QPlainTextEdit(editorPage);
    text_->setObjectName(QString::fromUtf8(ImageTextEditorModel::textId.data()));
    text_->setAccessibleName(tr("Text of the image"));
    text_->setMinimumSize(editorWidth, previewHeight);
    row->addWidget(text_, 1);
    body_->addWidget(editorPage);
    layout->addWidget(body_, 1);

    auto* regenerateRow = new QHBoxLayout();
    regenerateRow->setSpacing(12);
    regenerate_ = new QPushButton(q(ImageTextEditorModel::regenerateTitle), this);
    regenerate_->setObjectName(QString::fromUtf8(ImageTextEditorModel::regenerateId.data()));
    regenerateRow->addWidget(regenerate_);
    regenerateHelp_ = new QLabel(this);
    regenerateHelp_->setObjectName(QStringLiteral("image-editor-regenerate-help"));
    regenerateHelp_->setWordWrap(true);
    regenerateRow->addWidget(regenerateHelp_, 1);
    layout->addLayout(regenerateRow);
    nothing_ = new QLabel(q(ImageTextEditorModel::nothingRecognized), this);
    nothing_->setObjectName(QStringLiteral("image-editor-nothing"));
    layout->addWidget(nothing_);

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(q(ImageTextEditorModel::cancelTitle), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("image-editor-cancel"));
    // "&" is a mnemonic marker in a button title.
    save_ = buttons->addButton(q(ImageTextEditorModel::saveTitle).replace(QLatin1Char('&'), QStringLiteral("&&")),
                               QDialogButtonBox::AcceptRole);
    save_->setObjectName(QString::fromUtf8(ImageTextEditorModel::saveId.data()));
    save_->setDefault(true);
    layout->addWidget(buttons);

    connect(cancel, &QPushButton::clicked, this, &ImageTextEditorSheet::reject);
    connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
    connect(regenerate_, &QPushButton::clicked, this, [this] { model_->regenerate(); });
    // textChanged also fires for setPlainText(), so changes made by follow() are kept from going
    // back into the model.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        if (!following_) model_->setText(text_->toPlainText().toStdString());
    });
    // The order counts: subscribe, show the initial state, then load. A change signalled during
    // load() thus already reaches the widgets.
    changed_ = ScopedConnection(model_->changed, [this] { follow(); });
    follow();
    model_->load();
}

// Defined here because the header just declares ImageTextEditorModel, and unique_ptr needs the
// full type to delete it. Members go in reverse order of declaration, so the subscription ends
// before the model does.
ImageTextEditorSheet::~ImageTextEditorSheet() = default;

// The model is told first, unless it has already closed, and then the dialog closes in either
// case.
void ImageTextEditorSheet::reject() {
    // Escape and "Cancel": nothing is saved.
    if (!model_->isClosed()) model_->cancel();
    QDialog::reject();
}

// Runs on every model change, so it compares the path with the one last shown and reads the file
// just when that differs.
void ImageTextEditorSheet::showPreview() {
    const auto& file = model_->fileURL();
    std::optional<std::string> key;
    if (file) key = file->string();
    if (key == shownFile_) return;
    // Remembered before reading, so a file that can't be read is not tried again at each change;
    // the preview then stays empty.
    shownFile_ = key;
    preview_->clear();
    if (!file) return;
    const QImage image = readImageFile(*file);
    if (!image.isNull()) preview_->setPixmap(framed(image, QSize(previewWidth, previewHeight)));
}

void ImageTextEditorSheet::follow() {
    // Set until the end of the method, because setPlainText() below emits textChanged at once.
    following_ = true;
    body_->setCurrentIndex(model_->isLoading() ? 0 : 1);
    const QString text = QString::fromStdString(model_->text());
    // Setting the text resets the cursor and the undo history, so it is left alone when it already
    // matches. That is the case after each keystroke, which the model already holds.
    if (text_->toPlainText() != text) text_->setPlainText(text);
    // Typing is blocked while the model saves or regenerates, so the text can't change under
    // either.
    text_->setReadOnly(model_->isSaving() || model_->isRegenerating());
    showPreview();
    regenerate_->setEnabled(model_->regenerateEnabled());
    regenerateHelp_->setText(q(model_->regenerateHelp()));
    regenerate_->setToolTip(regenerateHelp_->text());
    nothing_->setVisible(model_->regenerateFailed());
    save_->setEnabled(model_->saveEnabled());
    following_ = false;
}

}  // namespace kelvane
