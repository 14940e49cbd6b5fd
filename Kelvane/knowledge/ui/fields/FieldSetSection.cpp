/*
 * Builds the section as a picker that stays and a content widget that is thrown away and made
 * afresh from the window's state. Changes of the field table, the projects, three settings keys or
 * the index records go through queueRebuild, which merges them into one rebuild on the next turn
 * of the event loop. The controls do not update the section themselves: they write to the field
 * reading, the settings or the shared state, and a later rebuild reads the result. Showing the
 * section loads the index, so the counts can change shortly after it appears.
 */
#include "Kelvane/knowledge/ui/fields/FieldSetSection.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/FieldReading.h"
#include "Kelvane/knowledge/ui/FieldReadingRun.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/ProgressRow.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QLabel* caption(const QString& text, const QString& name, QWidget* parent, bool wrap) {
    auto* label = Style::label(text, 11, SemanticColor::secondaryLabel, parent, wrap);
    label->setObjectName(name);
    return label;
}

QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // In a dialog a push button is auto-default from the start, so Enter could press it; these are
    // pressed on purpose only.
    b->setAutoDefault(false);
    b->setFont(Style::font(11));
    return b;
}

//! A switch whose label is a title over a wrapping caption.
QCheckBox* schalter(const QString& titel, const QString& text, const QString& name, bool an, QWidget* parent,
                    QVBoxLayout* into) {
    // Title and caption share one box, so the pair sits in the outer layout as one item with its
    // own tight spacing of 2.
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* check = new QCheckBox(titel, box);
    check->setObjectName(name);
    // Set before the caller connects to toggled, so building the switch does not write the setting
    // back.
    check->setChecked(an);
    v->addWidget(check);
    // The caption's name follows from the switch's: "kb-beleg-auto" gives "kb-beleg-auto-text".
    v->addWidget(caption(text, name + QStringLiteral("-text"), box, true));
    into->addWidget(box);
    return check;
}

}  // namespace

// Sets up what lasts for the section's life: the picker, the connections and the outer layout, to
// which rebuild adds the content. The window is held by reference and must outlive the section.
FieldSetSection::FieldSetSection(KnowledgeBaseViewModel& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName(QStringLiteral("belegfelderSection"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    // The picker outlives the rebuilds below: a count that comes in while a user chooses with
    // the keyboard or the open list must not take the picker away from under them.
    auto* pickerRow = new QHBoxLayout();
    pickerRow->addWidget(new QLabel(tr("Field set"), this));
    picker_ = new QComboBox(this);
    Style::identify(picker_, QStringLiteral("kb-beleg-feldsatz"));
    picker_->setAccessibleName(tr("Field set"));
    // activated comes only from a user's choice, not from setCurrentIndex, so the selection made
    // in rebuild never assigns a field set.
    connect(picker_, &QComboBox::activated, this, [this](int i) {
        // The entry for reading by document type carries no id and is passed on as nullopt, which
        // stands for no field set.
        const QString id = picker_->itemData(i).toString();
        window_.fieldReading().feldsatzZuordnen(id.isEmpty() ? std::nullopt
                                                             : std::optional<std::string>(id.toStdString()));
    });
    pickerRow->addWidget(picker_, 1);
    v->addLayout(pickerRow);
    const auto queue = [this] { queueRebuild(); };
    connect(&window_.state(), &KnowledgeBaseState::fieldTableChanged, this, queue);
    watches_.emplace_back(window_.manager().projects.changed, queue);
    // The settings announce changes of any key; only these three alter what the section shows, the
    // rest would rebuild for nothing.
    watches_.emplace_back(window_.settings().changed, [this](const std::string& key) {
        if (key == Belegdaten::autoProjectsKey || key == Belegdaten::onlyWithTypeKey ||
            key == FeldsatzStore::assignmentKey)
            queueRebuild();
    });
    // The window may have no index. Then there are no records to watch, and rebuild works with an
    // empty index instead.
    if (auto* index = window_.belegIndex()) watches_.emplace_back(index->saetzeChanged, queue);
    // Called directly rather than queued, so the content exists as soon as the constructor
    // returns.
    rebuild();
}

// Loading waits for the showing, so a section that is built but not shown does not load records.
// Records that come in are announced by saetzeChanged, which queues the rebuild with the new
// counts.
void FieldSetSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The counts rest on fresh records of every document of the store.
    if (auto* index = window_.belegIndex()) index->laden(window_.scope().documents());
}

// Merges a burst of changes: while a rebuild is waiting, further calls return at once, so a
// hundred records announced in one turn lead to one rebuild.
void FieldSetSection::queueRebuild() {
    if (queued_) return;
    queued_ = true;
    // With the section as context object, the timer is dropped if the section is destroyed before
    // it fires.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change announced during it queues another one instead
        // of being lost.
        queued_ = false;
        rebuild();
    });
}

// Replaces everything below the picker. The picker itself is refilled only when its entries differ
// and is moved only when its selection differs.
void FieldSetSection::rebuild() {
    if (content_) Style::discard(content_);
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);

    const std::string& projectId = window_.projectId();
    SettingsStore& settings = window_.settings();
    const auto& table = window_.state().fieldTable();
    // Empty while the store reads by document type; the explanation and the second switch depend
    // on it.
    const auto feldsatz = window_.fieldReading().aktuellerFeldsatz();
    // Stands in when the window has no index, so the lists are worked out the same way in both
    // cases. It is declared here because the reference below may bind to it and must stay valid to
    // the end of the method.
    BelegdatenIndex leer(settings);
    const BelegdatenIndex& index = window_.belegIndex() ? *window_.belegIndex() : leer;
    const auto listen = KBBrowser::feldsatzSectionLists(window_.scope().documents(), index);

    // 1. The field set, its explanation and the two buttons.
    std::vector<std::pair<QString, QString>> choices{{tr("By document type (as before)"), QString()}};
    for (const auto& satz : table.feldsaetze)
        choices.emplace_back(QString::fromStdString(satz.name), QString::fromStdString(satz.id));
    // Keeps the picker from sending signals while it is refilled and reselected; it holds until
    // the method returns.
    const QSignalBlocker quiet(picker_);
    if (choices != pickerChoices_) {
        pickerChoices_ = choices;
        picker_->clear();
        picker_->addItem(choices.front().first, choices.front().second);
        // The separator takes up an index of its own. With two field sets the entries stand at 0,
        // 2 and 3, so a position in choices is not a position in the picker.
        if (choices.size() > 1) picker_->insertSeparator(picker_->count());
        for (std::size_t i = 1; i < choices.size(); ++i) picker_->addItem(choices[i].first, choices[i].second);
    }
    const QString zugeordnet = QString::fromStdString(FeldsatzStore::zugeordnet(projectId, settings).value_or(""));
    // Found by id for that reason. An assigned id that is no longer listed gives -1, which leaves
    // the picker without a selection.
    if (const int at = picker_->findData(zugeordnet); at != picker_->currentIndex()) picker_->setCurrentIndex(at);
    auto* block = new QWidget(content_);
    auto* b = new QVBoxLayout(block);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(6);
    // The name is put in last, so a "%1" inside a field set's name stays as it is.
    const QString erklaerung =
        feldsatz ? tr("Every document of this knowledge store is read against the %1 fields of \u201C%2\u201D \u2013 "
                      "whatever its document type \u2013 so the table has the same columns in every row. The check "
                      "before the export tells which documents are ready, which must be read again and which do "
                      "not belong. Field sets are managed in Settings \u203A Field Sets.")
                       .arg(feldsatz->felder.size())
                       .arg(QString::fromStdString(feldsatz->name))
                 : tr("By document type: the fields come from the extraction prompt of the recognized document type "
                      "\u2013 invoices get invoice fields, other kinds the fields of their type or none. Choose a "
                      "field set to read every document against the same columns, for example everything about a "
                      "vehicle or a person's health records.");
    b->addWidget(caption(erklaerung, QStringLiteral("kb-beleg-erklaerung"), block, true));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    auto* vorschlag = smallButton(tr("Propose a field set from the documents\u2026"),
                                  QStringLiteral("kb-beleg-feldsatz-vorschlag"), block);
    // Without a readable document there is nothing to derive a proposal from.
    vorschlag->setEnabled(!listen.lesbar.empty());
    connect(vorschlag, &QPushButton::clicked, this,
            [this] { window_.state().updateFieldTable([](auto& f) { f.feldsatzVorschlagOffen = true; }); });
    buttons->addWidget(vorschlag);
    auto* manage = smallButton(tr("Manage field sets\u2026"), QStringLiteral("kb-beleg-feldsaetze-verwalten"), block);
    // The tab is chosen first, so the settings window opens on the field sets.
    connect(manage, &QPushButton::clicked, this, [this] {
        SettingsWindowState::shared().setSelectedTab(SettingsTab::fieldSets);
        window_.openSettings();
    });
    buttons->addWidget(manage);
    buttons->addStretch(1);
    b->addLayout(buttons);
    v->addWidget(block);

    // 2. and 3. The switches; the second only while reading by document type.
    auto* auto_ = schalter(
        tr("Read document fields during import"),
        tr("After the import analysis, every new document also gets the fields of its recognized document type read "
           "\u2013 date, issuer, net, VAT, gross, invoice number \u2026 \u2013 one extra model call per document. The "
           "fields appear as columns in the file list and feed the export, the pivot table and the chart."),
        QStringLiteral("kb-beleg-auto"), Belegdaten::contains(Belegdaten::autoProjectsKey, projectId, settings),
        content_, v);
    // The project id is asked for when the switch is toggled, not kept from the time of the
    // rebuild.
    connect(auto_, &QCheckBox::toggled, this,
            [this](bool an) { Belegdaten::setzeAutomatisch(an, window_.projectId(), window_.settings()); });
    if (!feldsatz) {
        auto* typeOnly = schalter(
            tr("Read fields only with a matching document type"),
            tr("Off: a document whose kind matches no document type is read freely \u2013 the model picks the field "
               "names from the document itself, so every receipt may bring its own keys. On: such documents get no "
               "fields until a document type exists for them."),
            QStringLiteral("kb-beleg-nur-typ"), Belegdaten::contains(Belegdaten::onlyWithTypeKey, projectId, settings),
            content_, v);
        connect(typeOnly, &QCheckBox::toggled, this,
                [this](bool an) { Belegdaten::setzeNurMitTyp(an, window_.projectId(), window_.settings()); });
    }

    // 4. The status row.
    auto* status = new QHBoxLayout();
    status->setSpacing(12);
    status->addWidget(caption(
        tr("%1 of %2 documents have document fields.").arg(listen.withFields.size()).arg(listen.dokumente.size()),
        QStringLiteral("kb-beleg-status-text"), content_, false));
    status->addStretch(1);
    // The pair holds the documents done and the total. A running reading takes the place of the
    // read button, so no second one can be started from here.
    if (const auto& lauf = table.belegAuslesen) {
        auto* bar = new QProgressBar(content_);
        bar->setObjectName(QStringLiteral("kb-beleg-progress"));
        // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least
        // 1.
        bar->setRange(0, std::max(lauf->second, 1));
        bar->setValue(lauf->first);
        bar->setTextVisible(false);
        auto* stop = smallButton(tr("Stop"), QStringLiteral("kb-beleg-stop"), content_);
        connect(stop, &QPushButton::clicked, this, [this] { window_.fieldReading().stopRun(); });
        // The text counts the document being read, the bar those finished: with 3 of 10 done the
        // bar stands at 3 and the text says "Reading 4 of 10".
        addProgressRow(status, bar, tr("Reading %1 of %2 \u2026").arg(lauf->first + 1).arg(lauf->second), stop,
                       content_)
            ->setObjectName(QStringLiteral("kb-beleg-progress-text"));
    } else if (!listen.remaining.empty()) {
        auto* jetzt = smallButton(tr("Read now for the remaining %1").arg(listen.remaining.size()),
                                  QStringLiteral("kb-beleg-jetzt-lesen"), content_);
        // The list is copied into the handler, since listen ends with this method and the click
        // comes later.
        connect(jetzt, &QPushButton::clicked, this,
                [this, rest = listen.remaining] { window_.fieldReading().starten(rest, false); });
        status->addWidget(jetzt);
    }
    v->addLayout(status);
    // Made while shown: a layout would show it only on a later turn of the loop.
    content_->show();
}

void FieldSetSection::registerPart(KnowledgeBaseParts* parts) {
    (parts ? *parts : KnowledgeBaseParts::shared())
        .add(QStringLiteral("belegfelderSection"), [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
            // The new section belongs to its Qt parent.
            return new FieldSetSection(window, parent);
        });
}

}  // namespace kelvane
