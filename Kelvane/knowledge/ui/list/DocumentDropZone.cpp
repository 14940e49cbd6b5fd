/*
 * Draws a dashed drop area with hints and takes files or a web address dropped on it into the
 * store. On entering, the drag's URLs are read by zoneDrop to decide whether to accept; on
 * dropping they are read again and handed to the list model. The highlight is not kept in the
 * widget but in the window's selection state, which setTargeted writes and both follow and
 * paintEvent read. After a change to that state from elsewhere, follow must be called to refresh
 * the symbol, the visibility and the outline.
 */
#include "Kelvane/knowledge/ui/list/DocumentDropZone.h"

#include "Kelvane/knowledge/DropDecision.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/list/FolderDrops.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QLabel* line(const QString& text, int size, bool medium, SemanticColor color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(size, medium));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    Style::tint(label, Style::color(color));
    return label;
}

//! What the zone takes: file URLs, else the first web address.
struct ZoneDrop {
    std::vector<std::filesystem::path> files;
    std::optional<std::string> web;
};

// Local files and the first http or https address are collected side by side; other schemes are
// dropped. Two web addresses and one local file give one entry in files and the first address in
// web, and the caller then prefers the file. An empty result means the drag is not for this zone.
ZoneDrop zoneDrop(const QMimeData* data, bool fromOwnProcess) {
    ZoneDrop out;
    // Our own drags are moved by the folders and the list; asking for their files here would
    // write the copy made for other programs and import the document a second time.
    if (!data || !data->hasUrls() || FolderDrops::isOwnReference(data, fromOwnProcess)) return out;
    for (const QUrl& url : data->urls()) {
        const std::string encoded = url.toEncoded().toStdString();
        if (auto path = drop::localFile(encoded))
            out.files.push_back(std::move(*path));
        else if (!out.web && (drop::scheme(encoded) == "http" || drop::scheme(encoded) == "https"))
            out.web = encoded;
    }
    return out;
}

}  // namespace

DocumentDropZone::DocumentDropZone(DocumentListModel& list, QWidget* parent) : QWidget(parent), list_(list) {
    setObjectName(QStringLiteral("kb-drop-zone"));
    setAcceptDrops(true);
    setMinimumHeight(90);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 14, 12, 14);
    v->setSpacing(6);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("kb-drop-zone-symbol"));
    symbol_->setAlignment(Qt::AlignCenter);
    v->addWidget(symbol_);
    auto* title = line(tr("Drop documents for the document store here"), 13, true, SemanticColor::label, this);
    title->setObjectName(QStringLiteral("kb-drop-zone-title"));
    v->addWidget(title);
    // The readable types are shown as they are, not translated.
    v->addWidget(line(QStringLiteral("PDF · Word · Excel · PowerPoint · Pages/Numbers · TXT/MD/CSV · HTML · RTF · "
                                     "E-Mail · JPG/PNG/HEIC"),
                      11, false, SemanticColor::secondaryLabel, this));
    v->addWidget(line(tr("All other file types are stored without text indexing."), 10, false,
                      SemanticColor::tertiaryLabel, this));
    follow();
}

// Reads the window's shared flag, so the zone also shows as targeted when other code has set it.
bool DocumentDropZone::isTargeted() const {
    return list_.window().state().selection().isDropTargeted;
}

// Hides the zone where the list does not allow adding, and picks symbol and colour from the shared
// flag. The update is needed because the outline is painted from the same flag.
void DocumentDropZone::follow() {
    setVisible(list_.canAddHere());
    const bool targeted = isTargeted();
    // The symbol set has one tray symbol, filled or not.
    symbol_->setPixmap(Symbols::pixmap(targeted ? "tray.and.arrow.down" : "doc.badge.plus",
                                       Style::color(targeted ? SemanticColor::accent : SemanticColor::secondaryLabel),
                                       24));
    update();
}

void DocumentDropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool targeted = isTargeted();
    // The dash lengths are divided by this width because QPen measures dashes in pen widths. At
    // 2.5 the pattern is 2.8 and 2.4, at 1.5 about 4.67 and 4, so the dashes stay 7 and 6 long in
    // both states.
    const double width = targeted ? 2.5 : 1.5;
    QColor color = targeted ? Style::color(SemanticColor::accent) : Style::color(SemanticColor::secondaryLabel);
    if (!targeted) color.setAlphaF(0.35f);
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // 7 drawn and 6 left out, in units of the line width.
    pen.setDashPattern({7 / width, 6 / width});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the shape.
    const double inset = width / 2;
    // A stroke lies half on each side of its path. Moving the path in by half the width, 1.25 when
    // targeted and 0.75 otherwise, keeps the outer edge from being clipped by the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
}

void DocumentDropZone::setTargeted(bool targeted) {
    // The state is written only on a real change, so repeated calls cause no needless selection
    // updates. The zone itself is refreshed either way.
    if (isTargeted() != targeted)
        list_.window().state().updateSelection([targeted](auto& s) { s.isDropTargeted = targeted; });
    follow();
}

void DocumentDropZone::dragEnterEvent(QDragEnterEvent* event) {
    // Qt gives a source object only for drags started in this application, so a non-null source
    // marks the drag as our own.
    const auto taken = zoneDrop(event->mimeData(), event->source() != nullptr);
    if (taken.files.empty() && !taken.web) {
        event->ignore();
        return;
    }
    setTargeted(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The data is not read again here, since the enter event has already turned away drags without
// anything to take. Copy is set anew on each move, so the source is not told that its data was
// moved.
void DocumentDropZone::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DocumentDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    event->accept();
}

void DocumentDropZone::dropEvent(QDropEvent* event) {
    // Cleared first, because Qt sends no leave event after a drop and the early return below would
    // otherwise leave the highlight on.
    setTargeted(false);
    const auto taken = zoneDrop(event->mimeData(), event->source() != nullptr);
    // Whether the list refuses drops is asked at the moment of the drop, and an ignored event
    // tells the source that nothing was taken.
    if (list_.dropsRefused() || (taken.files.empty() && !taken.web)) {
        event->ignore();
        return;
    }
    // Files win over a web address in the same drag; the address is used only when there is no
    // local file. The optional argument is left empty for drops on the zone.
    if (!taken.files.empty())
        list_.ingestDropped(taken.files, std::nullopt);
    else
        list_.dropWebURL(*taken.web);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace kelvane
