/*
 * Builds a dialog that turns the field names of one reading into a document type, with the view
 * model doing the deriving and saving. Typing goes to the view model, whose changed() leads back
 * to visible(), which updates the name field and the Create button. Create only asks the view
 * model to save; the dialog is accepted when that emits schliessen. A factory registered with the
 * view registry builds the same sheet inside a host widget, from JSON held in the host's "daten"
 * property.
 */
#include "Kelvane/editors/doctypes/ui/DokumenttypAusAuslesungSheet.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "content/defaults/TagRulesStore.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kelvane {
namespace {

// One titled block of names, used for both the fields and the columns so that they look alike.
QWidget* feldliste(const QString& titel, const QStringList& names, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName("doctype-reading-block");
    auto* spalte = new QVBoxLayout(block);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(2);
    auto* kopf = Style::label(titel, 10, SemanticColor::secondaryLabel, block, false);
    QFont font = kopf->font();
    font.setWeight(QFont::DemiBold);
    kopf->setFont(font);
    spalte->addWidget(kopf);
    auto* liste = Style::label(DokumenttypAusAuslesungViewModel::liste(names), 11, SemanticColor::label, block);
    // The names come from the reading, so they are shown literally even if they look like markup.
    liste->setTextFormat(Qt::PlainText);
    liste->setObjectName("doctype-reading-names");
    QFont mono = monospaceFont();
    mono.setPixelSize(11);
    liste->setFont(mono);
    spalte->addWidget(liste);
    return block;
}

}  // namespace

// The view model is complete before the body runs, which reads the field and column names from it
// once. Later changes refresh the name and the button but do not rebuild these lists.
DokumenttypAusAuslesungSheet::DokumenttypAusAuslesungSheet(nlohmann::json daten, QString vorschlagName,
                                                           TagRulesStore& store, LogManager& log, QWidget* parent)
    : QDialog(parent), vm_(std::move(daten), std::move(vorschlagName), store, log) {
    setObjectName("doctype-from-reading");
    setWindowTitle(tr("Save as document type"));
    setFixedWidth(breite);
    auto* spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(20, 20, 20, 20);
    spalte->setSpacing(14);

    auto* kopf = new QVBoxLayout;
    kopf->setSpacing(3);
    kopf->addWidget(Style::sheetTitle(tr("Save as document type"), "doctype-from-reading-title", this));
    kopf->addWidget(Style::label(tr("The recognized field names are kept. The next sheet of this kind then comes out "
                                    "with the same keys – that is what a document type is for."),
                                 11, SemanticColor::secondaryLabel, this));
    spalte->addLayout(kopf);

    name_ = new QLineEdit(this);
    name_->setObjectName("doctype-from-reading-name");
    name_->setPlaceholderText(tr("Name, e.g. sorting protocol"));
    name_->setAccessibleName(tr("Name, e.g. sorting protocol"));
    // textEdited is not emitted by setText(), so the name that visible() writes does not come back
    // here as user input.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { vm_.setName(text); });
    spalte->addWidget(name_);

    auto* box = new QFrame(this);
    box->setObjectName("doctype-reading-fields");
    QColor grund = Style::color(SemanticColor::secondaryLabel);
    grund.setAlphaF(0.08f);
    // The selector names the frame's object name, so the labels inside do not inherit the
    // background; the two strings must stay equal. HexArgb keeps the alpha, which the default form
    // of name() drops: 0.08 becomes the leading 14 in "#14rrggbb".
    box->setStyleSheet(
        QString("#doctype-reading-fields { background: %1; border-radius: 8px; }").arg(grund.name(QColor::HexArgb)));
    auto* boxSpalte = new QVBoxLayout(box);
    boxSpalte->setContentsMargins(10, 10, 10, 10);
    boxSpalte->setSpacing(6);
    // Fields get a block only when there are some. Columns get one whenever the view model returns
    // a list, even an empty one.
    if (const auto felder = vm_.felder(); !felder.isEmpty()) boxSpalte->addWidget(feldliste(tr("Fields"), felder, box));
    if (const auto spalten = vm_.spalten()) boxSpalte->addWidget(feldliste(tr("Columns per line"), *spalten, box));
    spalte->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("doctype-from-reading-cancel");
    // Keeps Enter on Create even when Cancel was focused before.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    createButton_ = new QPushButton(tr("Create"), this);
    createButton_->setObjectName("doctype-from-reading-create");
    createButton_->setDefault(true);
    // Does not close the dialog itself, so the sheet stays open if sichere() ends without
    // schliessen.
    connect(createButton_, &QPushButton::clicked, this, [this] { vm_.sichere(); });
    buttons->addWidget(createButton_);
    spalte->addLayout(buttons);

    connect(&vm_, &DokumenttypAusAuslesungViewModel::changed, this, &DokumenttypAusAuslesungSheet::visible);
    connect(&vm_, &DokumenttypAusAuslesungViewModel::schliessen, this, &QDialog::accept);
    visible();
}

// Runs at each show event, so shown() can be called more than once for the same sheet.
void DokumenttypAusAuslesungSheet::showEvent(QShowEvent* event) {
    vm_.shown();
    QDialog::showEvent(event);
}

void DokumenttypAusAuslesungSheet::visible() {
    // setText() moves the cursor to the end. Without the comparison, correcting a letter in the
    // middle of the name would throw the cursor there after each keystroke.
    if (name_->text() != vm_.name()) name_->setText(vm_.name());
    createButton_->setEnabled(vm_.canSave());
}

// Both pointers may be null, in which case the factory uses a store of its own and the shared log.
// Pointers that are given are captured as they are and must stay valid for as long as the registry
// can build this sheet.
void DokumenttypAusAuslesungSheet::registerView(TagRulesStore* store, LogManager* log) {
    ViewRegistry::shared().add(
        QStringLiteral("DokumenttypAusAuslesungSheet"), [store, log](const ViewContext& context) -> QWidget* {
            QWidget* host = context.parent;
            // With exceptions switched off, bad JSON yields a discarded value instead of throwing.
            // That value, an array such as [1], and the empty text of a missing host or property
            // all fail is_object() and become an empty object.
            auto daten = nlohmann::json::parse(host ? host->property("daten").toString().toStdString() : std::string(),
                                               nullptr, false);
            if (!daten.is_object()) daten = nlohmann::json::object();
            // The program's types live as long as the sheet that writes them.
            std::shared_ptr<TagRulesStore> own;
            if (!store) own = std::make_shared<TagRulesStore>(SettingsStore::standard());
            auto* sheet = new DokumenttypAusAuslesungSheet(std::move(daten), QString(), store ? *store : *own,
                                                           log ? *log : LogManager::shared(), host);
            // The empty handler exists for its capture: the connection holds the shared pointer.
            // destroyed is emitted from the QObject destructor, after the sheet's members are
            // gone, so the store outlives the view model that was given a reference to it.
            if (own) QObject::connect(sheet, &QObject::destroyed, [own] {});
            // Shown inside the host's dialog, so it is a plain widget there.
            sheet->setWindowFlags(Qt::Widget);
            // Passes the result code on, so Create ends the host with Accepted and Cancel with
            // Rejected. A host that is not a dialog is not closed from here.
            if (auto* dialog = qobject_cast<QDialog*>(host))
                QObject::connect(sheet, &QDialog::finished, dialog, &QDialog::done);
            return sheet;
        });
}

}  // namespace kelvane
