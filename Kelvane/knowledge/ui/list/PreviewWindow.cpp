/*
 * Shows one file at a time on one of four stacked pages: PDF, image, text, or a plain page with
 * icon and name. The buttons and reload() all go through showItem(), which clamps the index, asks
 * the controller for path and name, lets kind() choose a page and then tries to load the content.
 * Whatever cannot be loaded falls back to the plain page. The value of shows_ doubles as the page
 * index, so the enum and the stack must keep the same order.
 */
#include "Kelvane/knowledge/ui/list/PreviewWindow.h"

#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/ui/ImageFile.h"
#include "Kelvane/ui/Style.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

namespace kelvane {

namespace {

// The most bytes of a text file that are read, 524288; a longer file shows only its beginning.
constexpr qint64 textLimit = 512 * 1024;

// Keeps the dot: "A.PDF" gives ".pdf", a name without an extension gives an empty string.
QString lowerExtension(const std::filesystem::path& file) {
    return QString::fromStdString(file.extension().string()).toLower();
}

// Judges by the first 4096 bytes: a zero byte means binary. An empty file, or one that does not
// open, does not count as text.
bool looksLikeText(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4096);
    return !head.isEmpty() && !head.contains('\0');
}

}  // namespace

PreviewWindow::PreviewWindow(PreviewController& controller, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowDoesNotAcceptFocus), controller_(controller) {
    setObjectName(QStringLiteral("kb-preview-window"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(720, 820);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    auto* bar = new QHBoxLayout;
    previous_ = new QPushButton(QStringLiteral("‹"), this);
    previous_->setObjectName(QStringLiteral("kb-preview-previous"));
    previous_->setToolTip(tr("Previous"));
    previous_->setAccessibleName(tr("Previous"));
    next_ = new QPushButton(QStringLiteral("›"), this);
    next_->setObjectName(QStringLiteral("kb-preview-next"));
    next_->setToolTip(tr("Next"));
    next_->setAccessibleName(tr("Next"));
    for (auto* button : {previous_, next_}) button->setFocusPolicy(Qt::NoFocus);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("kb-preview-title"));
    title_->setAlignment(Qt::AlignCenter);
    bar->addWidget(previous_);
    bar->addWidget(title_, 1);
    bar->addWidget(next_);
    v->addLayout(bar);
    // showItem() clamps, so stepping past either end stays on the first or last item.
    connect(previous_, &QPushButton::clicked, this, [this] { showItem(index_ - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { showItem(index_ + 1); });

    pages_ = new QStackedLayout;
    pdf_ = new QPdfDocument(this);
    pdfView_ = new QPdfView(this);
    pdfView_->setObjectName(QStringLiteral("kb-preview-pdf"));
    pdfView_->setDocument(pdf_);
    pdfView_->setPageMode(QPdfView::PageMode::MultiPage);
    // A whole page at once, as a quick look shows it.
    pdfView_->setZoomMode(QPdfView::ZoomMode::FitInView);
    pdfView_->setFocusPolicy(Qt::NoFocus);
    image_ = new QLabel(this);
    image_->setObjectName(QStringLiteral("kb-preview-image"));
    image_->setAlignment(Qt::AlignCenter);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("kb-preview-text"));
    text_->setReadOnly(true);
    text_->setFocusPolicy(Qt::NoFocus);
    auto* filePage = new QWidget(this);
    auto* fv = new QVBoxLayout(filePage);
    fileIcon_ = new QLabel(filePage);
    fileIcon_->setAlignment(Qt::AlignCenter);
    fileName_ = new QLabel(filePage);
    fileName_->setObjectName(QStringLiteral("kb-preview-file-name"));
    fileName_->setAlignment(Qt::AlignCenter);
    fv->addStretch(1);
    fv->addWidget(fileIcon_);
    fv->addWidget(fileName_);
    fv->addStretch(1);
    // The order must match Shows, as showItem() casts it to the page index: pdf 0, image 1, text
    // 2, file 3.
    pages_->addWidget(pdfView_);
    pages_->addWidget(image_);
    pages_->addWidget(text_);
    pages_->addWidget(filePage);
    v->addLayout(pages_, 1);
}

PreviewWindow::Shows PreviewWindow::kind(const std::filesystem::path& file) {
    // A pipe, a socket or a device is shown by its name: reading one could wait for ever.
    std::error_code error;
    // The overload with an error code does not throw. A path that does not exist passes the next
    // check and is still judged by its extension, while a directory, even one named "x.pdf", is
    // shown as a file.
    const auto status = std::filesystem::status(file, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return Shows::file;
    const QString ext = lowerExtension(file);
    if (ext == QLatin1String(".pdf")) return Shows::pdf;
    // Drops the dot, since Qt lists its formats without one: ".png" becomes "png". An empty
    // extension stays empty and is not looked up.
    const QByteArray format = ext.mid(1).toLatin1();
    if (!format.isEmpty() && QImageReader::supportedImageFormats().contains(format)) return Shows::image;
    static const std::array<std::string_view, 12> texts = {".txt", ".md",   ".csv", ".json", ".log", ".xml",
                                                           ".yml", ".yaml", ".tsv", ".ini",  ".eml", ".html"};
    const std::string e = ext.toStdString();
    if (std::find(texts.begin(), texts.end(), e) != texts.end()) return Shows::text;
    // Only files without an extension, such as "README", are opened for a look; an unlisted
    // extension goes to the plain page whatever the content.
    if (ext.isEmpty() && looksLikeText(file)) return Shows::text;
    return Shows::file;
}

// Starts at the first item because the old index may mean nothing in a replaced list.
void PreviewWindow::reload() {
    showItem(0);
}

void PreviewWindow::showItem(int index) {
    const int count = controller_.count();
    // The inner max keeps the upper bound from going below 0 when the list is empty. With three
    // files an index of 5 becomes 2; with none it becomes 0.
    index_ = std::clamp(index, 0, std::max(0, count - 1));
    previous_->setVisible(count > 1);
    next_->setVisible(count > 1);
    previous_->setEnabled(index_ > 0);
    next_->setEnabled(index_ + 1 < count);
    const auto file = controller_.item(index_);
    // Releases the previous document first, so none stays loaded while an item of another kind is
    // shown.
    pdf_->close();
    // After the clamp, an item is missing only when the list is empty; the plain page is then
    // shown blank.
    if (!file) {
        title_->clear();
        shows_ = Shows::file;
        fileName_->clear();
        fileIcon_->clear();
        pages_->setCurrentIndex(3);
        return;
    }
    const QString path = QString::fromStdString(file->string());
    // The document's name, not its stored copy's internal one.
    const QString name = controller_.name(index_);
    title_->setText(count > 1 ? tr("%1 (%2 of %3)").arg(name).arg(index_ + 1).arg(count) : name);
    setWindowTitle(name);
    shows_ = kind(*file);
    // The extension only suggests a PDF. If loading fails, shows_ changes here, before the
    // branches below test it.
    if (shows_ == Shows::pdf && pdf_->load(path) != QPdfDocument::Error::None) shows_ = Shows::file;
    if (shows_ == Shows::image) {
        const QImage picture = readImageFile(path.toStdString());
        if (picture.isNull()) {
            shows_ = Shows::file;
        } else {
            // Fits the picture into a square of 1400 and keeps its proportions: 2800 by 1400
            // becomes 1400 by 700.
            image_->setPixmap(
                QPixmap::fromImage(picture.scaled(QSize(1400, 1400), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
    }
    if (shows_ == Shows::text) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text_->setPlainText(QString::fromUtf8(f.read(textLimit)));
        else
            shows_ = Shows::file;
    }
    // Must come after the PDF, image and text attempts, because each of them may have fallen back
    // to this kind.
    if (shows_ == Shows::file) {
        fileName_->setText(name);
        fileIcon_->setPixmap(QFileIconProvider().icon(QFileInfo(path)).pixmap(96, 96));
    }
    pages_->setCurrentIndex(static_cast<int>(shows_));
}

}  // namespace kelvane
