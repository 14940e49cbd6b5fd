/*
 * Draws the icons of documents and folders and looks up the dates of document files. New input or
 * a repeated show leads to load(), which takes a preview from the shared cache or starts a task
 * that makes one as a QImage; its result is turned into an icon, cached and painted. While there
 * is no preview, painting falls back to a mail icon, a terminal tile or the icon of the file type.
 * Previews and type icons share one bounded cache, whereas file dates are kept in a map of their
 * own and read from disk when their key is first asked for.
 */
#include "Kelvane/knowledge/ui/DocumentIcons.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "platform/image/Picture.h"
#include "platform/paths/AtomicFile.h"
#include "platform/pdf/PdfDocument.h"

#include <QFile>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The longer side of a preview before the screen's scale is applied; at a scale of 2 it comes to
// 1024 pixels.
constexpr double previewSide = 512;

std::optional<std::vector<std::uint8_t>> readAll(const fs::path& path) {
    return platform::AtomicFile::readBytes(path, platform::AtomicFile::maximumDocumentBytes);
}

std::optional<QImage> pdfPreview(const std::vector<std::uint8_t>& bytes, double scale) {
    const auto pdf = platform::PdfDocument::open(bytes);
    if (!pdf || pdf->isLocked() || pdf->pageCount() < 1) return std::nullopt;
    const auto box = pdf->mediaBox(0);
    if (!box || box->width <= 0 || box->height <= 0) return std::nullopt;
    const double longer = std::max(box->width, box->height);
    // The factor brings the longer side of the page to the preview side: for a box of 600 by 800
    // at scale 2 it is 1024 / 800 = 1.28.
    const auto page = pdf->renderColor(0, previewSide * scale / longer);
    if (!page || page->width <= 0 || page->height <= 0) return std::nullopt;
    // The line length is given because QImage otherwise assumes lines padded to 4 bytes: 5 pixels
    // take 15 bytes here, not 16. The image only borrows the buffer of `page`, so the copy below
    // is needed before `page` goes away.
    QImage image(page->rgb.data(), page->width, page->height, page->width * 3, QImage::Format_RGB888);
    return image.copy();
}

std::optional<QImage> imagePreview(const std::vector<std::uint8_t>& bytes, double scale) {
    // decode() reads the declared size first and refuses giants before any pixel.
    const auto picture = platform::Picture::decode(bytes);
    if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
    QImage image(picture->rgba.data(), picture->width, picture->height, picture->width * 4, QImage::Format_RGBA8888);
    const int side = static_cast<int>(std::lround(previewSide * scale));
    // Images are only ever made smaller: at scale 2, 2000 by 1000 becomes 1024 by 512, and 300 by
    // 200 stays as it is. Either way the returned image owns its pixels, which must not refer to
    // `picture` after the return.
    if (image.width() > side || image.height() > side)
        return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.copy();
}

double screenScale() {
    const auto* screen = QGuiApplication::primaryScreen();
    // Without a primary screen previews are made for a scale of 2.
    return screen ? screen->devicePixelRatio() : 2.0;
}

}  // namespace

QCache<QString, QIcon>& DocumentIconCache::shared() {
    // Each insert uses the default cost of 1, so the limit means 120 icons, previews and type
    // icons together. QCache owns the inserted pointers and may delete them on a later insert;
    // callers therefore copy the icon instead of keeping the pointer.
    static QCache<QString, QIcon> cache(120);
    return cache;
}

DocumentSource DocumentSource::manager() {
    return {[](const std::string& id) { return KnowledgeBaseManager::shared().fileURL(id); },
            [](const std::string& id) { return KnowledgeBaseManager::shared().documentText(id); }};
}

// ---- DocumentFileIcon ----

DocumentFileIcon::DocumentFileIcon(QWidget* parent, std::optional<DocumentSource> source)
    : QWidget(parent), source_(source ? std::move(*source) : DocumentSource::manager()) {
    // Clicks and drags go to the widget underneath, as if the icon were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize DocumentFileIcon::sizeHint() const {
    const int side = static_cast<int>(std::lround(input_.size));
    return {side, side};
}

void DocumentFileIcon::setInput(const Input& input) {
    // Compared before input_ is overwritten, as sizeHint() below already reads the new size. A
    // flexible icon is not pinned and leaves its size to the layout.
    const bool sizeChanged = input.size != input_.size;
    input_ = input;
    if (sizeChanged) {
        if (!input_.flexible) setFixedSize(sizeHint());
        updateGeometry();
    }
    load();
    update();
}

void DocumentFileIcon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again: the cache has what an earlier run made.
    if (!thumbnail_) load();
}

DocumentFileIcon::Shows DocumentFileIcon::shows() const {
    // The order matters: a preview wins over everything, and the mail flag wins over a script's
    // file extension.
    if (thumbnail_) return Shows::thumbnail;
    if (input_.isEmail) return Shows::email;
    if (KBBrowser::fileKind(input_.filename) == KBBrowser::FileKind::script) return Shows::terminal;
    return Shows::typeIcon;
}

// The identity joins document and revision, as in "a#3", so a new revision of the same document
// counts as something new to load. The cache is asked first, and a hit needs no task.
void DocumentFileIcon::load() {
    const std::string identity = input_.docId + "#" + std::to_string(input_.revision);
    if (!KBBrowser::wantsPreview(input_.filename, input_.flexible, input_.size)) {
        thumbnail_.reset();
        loadedIdentity_ = identity;
        loading_ = false;
        task_.run(
            identity, [] { return 0; }, [](int) {});  // an older run's result is dropped
        return;
    }
    const QString key = QString::fromStdString(KBBrowser::thumbnailKey(input_.docId, input_.revision));
    if (auto* cached = DocumentIconCache::shared().object(key)) {
        thumbnail_ = *cached;
        loadedIdentity_ = identity;
        loading_ = false;
        return;
    }
    // With an unchanged identity the present preview stays visible while it is made again.
    if (identity != loadedIdentity_) thumbnail_.reset();  // the old revision's preview goes first
    loadedIdentity_ = identity;
    const auto kind = KBBrowser::fileKind(input_.filename);
    // Everything that is neither a PDF nor an image is previewed as a page of its text.
    const bool textPage = kind != KBBrowser::FileKind::pdf && kind != KBBrowser::FileKind::image;
    loading_ = true;
    task_.run(
        identity,
        [source = source_, docId = input_.docId, filename = input_.filename, textPage, scale = screenScale()] {
            return makePreview(source, docId, filename, textPage, scale);
        },
        [this, key](const std::optional<QImage>& image) {
            loading_ = false;
            // A failed preview is not cached, and if no earlier one is held, the next showEvent
            // tries again.
            if (!image) return;
            // The conversion to a pixmap is left to this handler because Qt ties QPixmap to the
            // GUI thread; makePreview deals in QImage only.
            QIcon icon(QPixmap::fromImage(*image));
            DocumentIconCache::shared().insert(key, new QIcon(icon));
            thumbnail_ = icon;
            update();
            Q_EMIT previewChanged();
        },
        [this](std::exception_ptr) { loading_ = false; });
}

std::optional<QImage> DocumentFileIcon::makePreview(const DocumentSource& source, const std::string& docId,
                                                    const std::string& filename, bool textPage, double scale) {
    const auto kind = KBBrowser::fileKind(filename);
    if (!textPage && source.fileURL) {
        if (const auto file = source.fileURL(docId)) {
            if (const auto bytes = readAll(*file)) {
                auto image = kind == KBBrowser::FileKind::pdf ? pdfPreview(*bytes, scale) : imagePreview(*bytes, scale);
                if (image) return image;
            }
        }
        // A PDF or image whose file is absent, unreadable or not decodable gives no preview; its
        // text is not tried instead.
        return std::nullopt;
    }
    if (!textPage || !source.documentText) return std::nullopt;
    const QString text = QString::fromStdString(source.documentText(docId));
    if (text.trimmed().isEmpty()) return std::nullopt;
    // The cut bounds the layout work for long texts. The class name is required here, since the
    // bool parameter textPage hides the function of that name.
    return DocumentFileIcon::textPage(text.left(1400), scale);
}

QImage DocumentFileIcon::textPage(const QString& original, double scale) {
    // A text layout breaks lines only at line separators: the file's line breaks become them.
    QString text = original;
    // This goes first, or a carriage return would be left in front of every separator.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QSizeF page(360, 480);
    // At scale 2 the image has 720 by 960 pixels, but with the ratio set below the painter still
    // works in units of 360 by 480.
    QImage image((page * scale).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(13);
    // The margins leave an area of 316 by 432 for the text.
    const QRectF area(22, 24, page.width() - 44, page.height() - 48);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    // Lines from the top; the last one that fits is elided when more text follows.
    std::vector<std::pair<int, int>> lines;
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(area.width());
        // A line that would cross the lower edge is not recorded, so `lines` holds whole lines
        // only.
        if (y + line.height() > area.height()) break;
        lines.emplace_back(line.textStart(), line.textLength());
        y += line.height();
    }
    layout.endLayout();
    painter.setFont(font);
    const double lineHeight = metrics.height();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QString part = text.mid(lines[i].first, lines[i].second);
        if (part.endsWith(QChar::LineSeparator)) part.chop(1);
        // Uses the recorded length, with any separator still counted. If the last line starts at
        // 640 with a length of 50 in a text of 900, it ends at 690 and more follows, so it gets
        // the ellipsis.
        const bool last = i + 1 == lines.size() && lines[i].first + lines[i].second < text.size();
        // The ellipsis is appended by hand so that a short last line shows it too; elidedText then
        // shortens the line if it has become too wide.
        if (last) part = metrics.elidedText(part + QStringLiteral("…"), Qt::ElideRight, area.width());
        // drawText takes the baseline at this point, so the ascent is added to the top of the
        // line.
        painter.drawText(QPointF(area.left(), area.top() + i * lineHeight + metrics.ascent()), part);
    }
    return image;
}

QIcon DocumentFileIcon::typeIcon(const std::string& filename) {
    const QString key = QString::fromStdString(KBBrowser::typeIconKey(filename));
    auto& cache = DocumentIconCache::shared();
    if (auto* cached = cache.object(key)) return *cached;
    static const QMimeDatabase database;
    const std::string ext = KBBrowser::lowerExtension(filename);
    QMimeType type =
        database.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(ext), QMimeDatabase::MatchExtension);
    if (ext.empty() || !type.isValid() || type.isDefault())
        type = database.mimeTypeForName(QStringLiteral("application/octet-stream"));
    // The specific theme icon is tried first, then the generic one of the type, then the built-in
    // symbol, so a theme lacking both still gives an icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = Symbols::icon("doc", Style::color(SemanticColor::secondaryLabel), 64);
    cache.insert(key, new QIcon(icon));
    return icon;
}

void DocumentFileIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    // Centres the largest size of the same proportions: 200 by 100 into a 50 by 50 square gives 50
    // by 25, starting 12.5 from the top. An empty natural size fills the whole area.
    const auto fit = [&](const QSizeF& natural, const QRectF& into) {
        QSizeF size = natural.isEmpty() ? into.size() : natural.scaled(into.size(), Qt::KeepAspectRatio);
        return QRectF(into.center() - QPointF(size.width() / 2, size.height() / 2), size);
    };
    switch (shows()) {
        case Shows::thumbnail: {
            const QSize natural = thumbnail_->availableSizes().value(0, QSize(512, 512));
            const QRectF target = fit(natural, bounds);
            QPainterPath clip;
            clip.addRoundedRect(target, 3, 3);
            painter.setClipPath(clip);
            const qreal dpr = devicePixelRatioF();
            painter.drawPixmap(target, thumbnail_->pixmap((target.size() * dpr).toSize()),
                               QRectF(QPointF(), target.size() * dpr));
            // The border is drawn unclipped. Its inset of 0.25 is half the pen's width, which
            // keeps the stroke just inside the preview's edge.
            painter.setClipping(false);
            QColor border = Style::color(SemanticColor::secondaryLabel);
            border.setAlphaF(0.3);
            painter.setPen(QPen(border, 0.5));
            painter.drawRoundedRect(target.adjusted(0.25, 0.25, -0.25, -0.25), 3, 3);
            break;
        }
        // A fixed name is used, so every mail gets the same icon whatever its own file is called.
        case Shows::email: typeIcon("mail.eml").paint(&painter, bounds.toRect()); break;
        case Shows::terminal: {
            // All measures follow the width: at 100 the padding is 6, the tile 88, its corner
            // radius 15.84 and the symbol 70.
            const double pad = bounds.width() * 0.06;
            const QRectF inner = bounds.adjusted(pad, pad, -pad, -pad);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x3a, 0x3a, 0x3c));
            painter.drawRoundedRect(inner, inner.width() * 0.18, inner.width() * 0.18);
            const int glyph = std::max(1, static_cast<int>(inner.width() * 0.8));
            painter.drawPixmap(fit(QSizeF(glyph, glyph), inner).toRect(),
                               Symbols::pixmap("apple.terminal.fill", Qt::white, glyph));
            break;
        }
        case Shows::typeIcon: typeIcon(input_.filename).paint(&painter, bounds.toRect()); break;
    }
}

// ---- FolderGlyph ----

FolderGlyph::FolderGlyph(std::optional<std::string> icon, QColor color, double size, QColor badge, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), color_(color), size_(size), badge_(badge) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

bool FolderGlyph::hasBadge(const std::optional<std::string>& icon) {
    // The two plain folder names get no badge, as the folder itself is already the base glyph.
    return icon && *icon != "folder.fill" && *icon != "folder";
}

QSize FolderGlyph::sizeHint() const {
    // Rounded up so that a fraction does not cut the glyph: a size of 17.2 gives a side of 18 and
    // a font of 17.
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void FolderGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = rect();
    painter.setFont(Symbols::font(static_cast<int>(std::lround(size_))));
    painter.setPen(color_);
    const char32_t folder = Symbols::glyph("folder.fill");
    painter.drawText(bounds, Qt::AlignCenter, QString::fromUcs4(&folder, 1));
    if (!hasBadge(icon_)) return;
    // Dereferencing is allowed here because hasBadge() returns false for an absent icon.
    const char32_t badge = Symbols::glyph(*icon_);
    // At size 48 the badge font is 20 and the badge is moved down by 3.84; max keeps the font at 1
    // or more for tiny sizes.
    QFont small = Symbols::font(std::max(1, static_cast<int>(std::lround(size_ * 0.42))));
    small.setWeight(QFont::DemiBold);
    painter.setFont(small);
    painter.setPen(badge_);
    painter.drawText(bounds.translated(0, size_ * 0.08), Qt::AlignCenter, QString::fromUcs4(&badge, 1));
}

// ---- FileDateCache ----

FileDateCache& FileDateCache::shared() {
    static FileDateCache cache;
    return cache;
}

FileDateCache::FileDateCache(Locator locator) : locator_(std::move(locator)) {
    // An empty locator is replaced by the manager's lookup, so dates() can call it without a
    // check.
    if (!locator_)
        locator_ = [](const std::string& docId, bool sealed) {
            return KnowledgeBaseManager::storedFile(docId, sealed);
        };
}

FileDateCache::Dates FileDateCache::dates(const KBDocument& document) {
    const std::string key = KBBrowser::fileDateKey(document);
    if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    ++reads_;
    Dates dates;
    // The file is looked for with the sealed flag off, then on, and only then at the document's
    // source path.
    auto file = locator_(document.id, false);
    if (!file) file = locator_(document.id, true);
    // A document of a store's folder keeps no copy: its file is the one in the folder.
    if (!file && document.sourcePath && !document.sourcePath->empty())
        file = std::filesystem::path(*document.sourcePath);
    struct statx info {};
    // With no flags statx follows symbolic links, so the dates are those of the target. If there
    // is no file or the call fails, both dates stay absent.
    if (file && ::statx(AT_FDCWD, file->c_str(), 0, STATX_BTIME | STATX_MTIME, &info) == 0) {
        const auto at = [](const struct statx_timestamp& t) {
            return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(t.tv_sec) +
                                                                   std::chrono::nanoseconds(t.tv_nsec)));
        };
        // Some file systems keep no birth time; the date is then absent, not guessed.
        if (info.stx_mask & STATX_BTIME) dates.created = at(info.stx_btime);
        if (info.stx_mask & STATX_MTIME) dates.modified = at(info.stx_mtime);
    }
    // Absent dates are remembered as well: a file that was not found is not looked for again under
    // the same key.
    cache_.emplace(key, dates);
    return dates;
}

}  // namespace kelvane
