#include "Kelvane/drafts/ui/DraftPreviewView.h"

#include "Kelvane/drafts/ui/DraftDocument.h"

#include <QPointer>
#include <QTextDocument>

namespace kelvane {

DraftPreviewView::DraftPreviewView(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("draft-preview"));
    setAccessibleName(tr("Preview"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
}

void DraftPreviewView::showText(const DraftExport::Formatted& text) {
    if (shown_ == text) return;
    shown_ = text;
    std::unique_ptr<QTextDocument> neu = DraftDocument::textDocument(text);
    neu->setDocumentMargin(inset);
    // Qt deletes a document it owns itself when it is replaced.
    QPointer<QTextDocument> alt = document();
    // The view owns what it shows: the document is its child.
    neu->setParent(this);
    setDocument(neu.release());
    if (alt && alt->parent() == this) alt->deleteLater();
}

}  // namespace kelvane
