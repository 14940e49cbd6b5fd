/*
 * Builds a dialog with one checkbox row per conflicting entry and lets the caller's id set hold
 * the choice. A click changes the set at once, and visible() then copies the set back into the
 * boxes, so the set is the one source for what is ticked. The two link buttons rewrite the set and
 * refresh in the same way. OK runs the completion and then closes, while Cancel closes without it.
 */
#include "Kelvane/editors/doctypes/ui/DocumentTypeImportSheet.h"

#include "Kelvane/ui/Style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvane {
namespace {

QPushButton* linkButton(const QString& text, const QString& identifier, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(identifier);
    button->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused link would
    // then take Enter away from OK.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton { border: none; padding: 0; }");
    Style::tint(button, Style::color(SemanticColor::accent));
    return button;
}

}  // namespace

// The keys are compared literally and must match the strings in an entry's unterschiede; an
// unknown one falls through to the last line.
QString DocumentTypeImportSheet::feldname(const std::string& key) {
    if (key == "displayName") return tr("Document Type");
    if (key == "keywords") return tr("Recognition Keywords");
    if (key == "tags") return tr("File Tags");
    if (key == "extractionPrompt") return tr("Extraction");
    return QString::fromStdString(key);
}

// Keeps the order of the entry's keys: "keywords" and "tags" give "Differs in: Recognition
// Keywords, File Tags" in English.
QString DocumentTypeImportSheet::differenceText(const DocumentTypeMerge::Eintrag& entry) {
    QStringList labels;
    for (const auto& key : entry.unterschiede) labels.push_back(feldname(key));
    return tr("Differs in: %1").arg(labels.join(", "));
}

// The entries are moved into entries_, so the body must read the member and not the parameter. Ids
// already in the caller's set show as ticked from the start.
DocumentTypeImportSheet::DocumentTypeImportSheet(std::vector<DocumentTypeMerge::Eintrag> entries,
                                                 std::set<std::string>& overwrite, std::function<void()> onDone,
                                                 QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)), overwrite_(overwrite), onDone_(std::move(onDone)) {
    setObjectName("doctype-import");
    setWindowTitle(tr("Import Document Types"));
    setFixedWidth(breite);
    auto* spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(0);

    auto* kopf = new QVBoxLayout;
    kopf->setContentsMargins(20, 20, 20, 20);
    kopf->setSpacing(6);
    kopf->addWidget(Style::sheetTitle(tr("Import Document Types"), "doctype-import-title", this));
    kopf->addWidget(Style::label(tr("These document types already exist with different settings. Skipping keeps "
                                    "yours; everything else was adopted silently."),
                                 12, SemanticColor::secondaryLabel, this));
    spalte->addLayout(kopf);
    spalte->addWidget(Style::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("doctype-import-list");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* liste = new QWidget(scroll);
    auto* zeilen = new QVBoxLayout(liste);
    zeilen->setContentsMargins(0, 0, 0, 0);
    zeilen->setSpacing(0);
    // One box is appended per entry in the same order; visible() relies on box i belonging to
    // entry i.
    for (const auto& entry : entries_) {
        auto* zeile = new QHBoxLayout;
        zeile->setContentsMargins(20, 10, 20, 10);
        zeile->setSpacing(12);
        auto* box = new QCheckBox(tr("Overwrite"), liste);
        box->setObjectName(QString::fromStdString("doctype-overwrite-" + entry.id()));
        // The handler captures its own copy of the id, so it does not depend on the loop variable.
        const std::string id = entry.id();
        // clicked comes from the user only, whereas toggled would also fire when visible() calls
        // setChecked() and would write the set while it is being shown.
        connect(box, &QCheckBox::clicked, this, [this, id](bool an) {
            if (an)
                overwrite_.insert(id);
            else
                overwrite_.erase(id);
            // Refreshes all rows and not just this one, so entries that share an id stay in step.
            visible();
        });
        boxes_.push_back(box);
        zeile->addWidget(box, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* name = new QLabel(liste);
        // Names come from the imported data; as plain text, a name such as "<b>A</b>" is shown
        // literally and not as markup.
        name->setTextFormat(Qt::PlainText);
        name->setText(QString::fromStdString(entry.eingehend.displayName));
        QFont fett = Style::font(13);
        fett.setWeight(QFont::DemiBold);
        name->setFont(fett);
        name->setObjectName("doctype-import-name");
        text->addWidget(name);
        auto* unterschiede = Style::label(differenceText(entry), 11, SemanticColor::secondaryLabel, liste);
        unterschiede->setTextFormat(Qt::PlainText);
        unterschiede->setObjectName("doctype-import-differences");
        text->addWidget(unterschiede);
        zeile->addLayout(text, 1);
        zeilen->addLayout(zeile);
        auto* trenner = new QHBoxLayout;
        trenner->setContentsMargins(20, 0, 0, 0);
        trenner->addWidget(Style::divider(liste));
        zeilen->addLayout(trenner);
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading over the
    // minimum height.
    zeilen->addStretch(1);
    scroll->setWidget(liste);
    liste->adjustSize();
    scroll->setMinimumHeight(listeMin);
    scroll->setMaximumHeight(listeMax);
    // The list is as high as its rows within the limits: a hint of 70 gives 120, 200 stays 200,
    // and 500 gives 320 with the rest reached by scrolling. It is measured once, after all rows
    // exist.
    scroll->setFixedHeight(std::clamp(liste->sizeHint().height(), listeMin, listeMax));
    spalte->addWidget(scroll);
    spalte->addWidget(Style::divider(this));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    buttons->setSpacing(12);
    auto* alle = linkButton(tr("Select All"), "doctype-import-select-all", this);
    connect(alle, &QPushButton::clicked, this, [this] {
        // Clearing first makes the set exactly the ids listed here; ids from elsewhere do not
        // survive it.
        overwrite_.clear();
        for (const auto& entry : entries_) overwrite_.insert(entry.id());
        visible();
    });
    buttons->addWidget(alle);
    auto* none = linkButton(tr("Deselect All"), "doctype-import-deselect-all", this);
    connect(none, &QPushButton::clicked, this, [this] {
        // Empties the caller's whole set, not only the ids that have a row.
        overwrite_.clear();
        visible();
    });
    buttons->addWidget(none);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("doctype-import-cancel");
    cancel->setAutoDefault(false);
    // Ticks made so far stay in the caller's set. What tells this from OK is the rejected result
    // and that onDone_ is not called.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    ok_ = new QPushButton(tr("OK"), this);
    ok_->setObjectName("doctype-import-ok");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] {
        // The completion runs while the dialog is still open and before finished() is emitted, so
        // its work is done when the caller sees the accepted result. An empty function is allowed.
        if (onDone_) onDone_();
        accept();
    });
    buttons->addWidget(ok_);
    spalte->addLayout(buttons);
    visible();
}

// Copies the set into the boxes and never the other way. It needs boxes_ to be as long as
// entries_, which holds once the constructor's loop has ended.
void DocumentTypeImportSheet::visible() {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        boxes_[static_cast<qsizetype>(i)]->setChecked(overwrite_.count(entries_[i].id()) > 0);
}

}  // namespace kelvane
