/*
 * Shows a modal dialog for the deadline of one document and leaves the values to model_. Controls
 * pass user input to the model, its changed signal runs refresh(), and refresh() writes the
 * model's values back with the controls' signals blocked. Saving and removing go through the
 * Services callbacks, which registerSheet ties to the window's manager. The dialog is accepted
 * when the model emits close, not when a button is pressed.
 */
#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheet.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelvane {

// The model is built in the initialiser list because the body already needs it for the title and
// for canRemove(). The first refresh() comes after all controls exist, since it touches nearly all
// of them.
DocumentDeadlineSheet::DocumentDeadlineSheet(KBDocument document, std::optional<KBDeadline> initial,
                                             DocumentDeadlineSheetModel::Services services, QWidget* parent)
    : QDialog(parent), model_(std::move(document), std::move(initial), std::move(services)) {
    setObjectName("document-deadline");
    setModal(true);
    setMinimumWidth(minimumWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(Style::sheetTitle(model_.title(), "deadline-title", this));
    auto* explanation =
        Style::label(tr("The entry goes into your calendar as an event or a to-do and links back to this document."),
                     12, SemanticColor::secondaryLabel, this);
    explanation->setObjectName("deadline-explanation");
    column->addWidget(explanation);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    kind_ = new QButtonGroup(this);
    kind_->setExclusive(true);
    const std::pair<KBDeadline::Kind, QString> kinds[] = {{KBDeadline::Kind::event, tr("Calendar event")},
                                                          {KBDeadline::Kind::reminder, tr("Reminder")}};
    for (const auto& [value, label] : kinds) {
        auto* button = new QPushButton(label, this);
        button->setCheckable(true);
        // Push buttons in a QDialog are auto-default and would take the Return key when focused.
        // Turning that off here and on the other side buttons keeps Return on Save.
        button->setAutoDefault(false);
        // A string_view need not end in a null character, so the length is passed along with the
        // data.
        const std::string_view raw = rawValue(value);
        button->setObjectName(QStringLiteral("deadline-kind-") +
                              QString::fromUtf8(raw.data(), static_cast<int>(raw.size())));
        // The enum value serves as button id: the click handler casts it back to a kind, and
        // refresh() finds the button by it.
        kind_->addButton(button, static_cast<int>(value));
        segments->addWidget(button);
    }
    segments->addStretch(1);
    column->addLayout(segments);

    auto* dateRow = new QHBoxLayout;
    auto* dateLabel = new QLabel(tr("Date"), this);
    date_ = new QDateEdit(this);
    date_->setObjectName("deadline-date");
    date_->setCalendarPopup(true);
    dateLabel->setBuddy(date_);
    dateRow->addWidget(dateLabel);
    dateRow->addWidget(date_);
    dateRow->addStretch(1);
    column->addLayout(dateRow);

    auto* leadRow = new QHBoxLayout;
    leadLabel_ = new QLabel(this);
    leadLabel_->setObjectName("deadline-lead-label");
    leadDays_ = new QSpinBox(this);
    leadDays_->setObjectName("deadline-lead-days");
    // The upper limit comes from the model, so the field cannot offer more days than the model
    // names as its largest value.
    leadDays_->setRange(0, static_cast<int>(DocumentDeadlineSheetModel::largestLeadDays));
    leadDays_->setAccessibleName(tr("Days of advance warning"));
    leadLabel_->setBuddy(leadDays_);
    leadRow->addWidget(leadLabel_);
    leadRow->addWidget(leadDays_);
    leadRow->addStretch(1);
    column->addLayout(leadRow);

    auto* buttons = new QHBoxLayout;
    // Asked once, while the dialog is built; the button does not appear or vanish later.
    if (model_.canRemove()) {
        remove_ = new QPushButton(tr("Remove"), this);
        remove_->setObjectName("deadline-remove");
        remove_->setAutoDefault(false);
        Style::tint(remove_, Style::color(SemanticColor::systemRed));
        buttons->addWidget(remove_);
        connect(remove_, &QPushButton::clicked, this, [this] { model_.remove(); });
    }
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("deadline-cancel");
    cancel->setAutoDefault(false);
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName("deadline-save");
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // idClicked reports user clicks only, whereas dateChanged and valueChanged also fire when code
    // sets a value. refresh() has to block the latter two.
    connect(kind_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.setKind(static_cast<KBDeadline::Kind>(id)); });
    connect(date_, &QDateEdit::dateChanged, this, [this](QDate day) { model_.setDay(day); });
    connect(leadDays_, &QSpinBox::valueChanged, this, [this](int days) { model_.setLeadDays(days); });
    // Saving does not close the dialog by itself. It stays open, with Save disabled while the
    // model is saving, until the model emits close.
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &DocumentDeadlineSheetModel::changed, this, &DocumentDeadlineSheet::refresh);
    connect(&model_, &DocumentDeadlineSheetModel::close, this, &QDialog::accept);
    // Until this call the controls hold Qt's defaults, such as 1 January 2000 in the date field.
    refresh();
}

void DocumentDeadlineSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(
        QStringLiteral("document-deadline"),
        [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
            // The pointer form of any_cast gives null for a record of another type instead of
            // throwing, and no sheet is made then. The record must hold a KBDocument itself, not a
            // pointer to one.
            const auto* document = std::any_cast<KBDocument>(&record);
            if (!document) return nullptr;
            const auto& deadlines = window.scope().deadlinesByDoc.get();
            // A deadline found here is copied into the dialog as its starting value; without one
            // the dialog gets nullopt.
            auto found = deadlines.find(document->id);
            // The callbacks live on inside the dialog's model and may be called after the window's
            // view model is gone. They then do nothing.
            QPointer<KnowledgeBaseViewModel> owner(&window);
            DocumentDeadlineSheetModel::Services services;
            services.save = [owner](const KBDocument& d, KBDeadline::Kind kind, Date date, std::int64_t lead) {
                if (owner) owner->manager().setDeadline(d, kind, date, lead);
            };
            services.remove = [owner](const KBDocument& d) {
                if (owner) owner->manager().removeDeadline(d);
            };
            return new DocumentDeadlineSheet(*document,
                                             found == deadlines.end() ? std::nullopt : std::optional(found->second),
                                             std::move(services), parent);
        });
}

// Spontaneous show events come from the window system, for instance when a minimised window
// returns. They are left out, so the model hears only of shows made by the program.
void DocumentDeadlineSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) model_.shown();
}

// Brings all controls in line with the model. It is run by the model's changed signal, so it must
// not feed values back.
void DocumentDeadlineSheet::refresh() {
    if (auto* button = kind_->button(static_cast<int>(model_.kind()))) {
        QSignalBlocker block(kind_);
        button->setChecked(true);
    }
    {
        // Without the blocker setDate() would emit dateChanged, and the day would return to the
        // model through setDay() as if the user had picked it. The same holds for the lead days
        // below.
        QSignalBlocker block(date_);
        date_->setDate(DocumentDeadlineSheetModel::localDay(model_.date()));
    }
    {
        QSignalBlocker block(leadDays_);
        leadDays_->setValue(static_cast<int>(model_.leadDays()));
    }
    leadLabel_->setText(model_.leadDaysLabel());
    // Keeps a second click from starting another save while one is running.
    save_->setEnabled(!model_.isSaving());
}

}  // namespace kelvane
