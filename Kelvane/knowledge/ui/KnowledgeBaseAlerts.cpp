/*
 * Keeps message boxes in step with the window's state. Each alert is a slot with an identity read
 * from the state, a function that fills the box and one that takes the answer; follow() compares
 * the identity with what is shown and opens, replaces or closes the box. Answers go to
 * KnowledgeBaseDialogs by the object name of the pressed button. Export failures arrive by signal
 * instead and have a box of their own. Apart from the alerts, registerSheets() adds three sheet
 * factories to the shared registry.
 */
#include "Kelvane/knowledge/ui/KnowledgeBaseAlerts.h"
#include "Kelvane/ui/Plural.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/ImageTextEditorSheet.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The object name is more than a label: the answer functions recognise the pressed button by it,
// so a renamed button would be handled as a cancel.
QPushButton* button(QMessageBox& box, const QString& title, QMessageBox::ButtonRole role, const char* name) {
    QPushButton* b = box.addButton(title, role);
    b->setObjectName(QLatin1String(name));
    return b;
}

void texts(QMessageBox& box, const AlertTexts& t) {
    box.setText(t.title);
    box.setInformativeText(t.message);
}

// Confirmation with a destructive first button and "Cancel".
void confirmation(QMessageBox& box, const AlertTexts& t, const char* confirmName) {
    box.setIcon(QMessageBox::Warning);
    texts(box, t);
    button(box, t.destructive, QMessageBox::DestructiveRole, confirmName);
    QPushButton* cancel = button(box, t.cancel, QMessageBox::RejectRole, "kb-alert-cancel");
    // Return and Escape both mean "Cancel", so the destructive button has to be chosen on purpose.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
}

// A notice with one "OK" of the cancel role.
void notice(QMessageBox& box, const AlertTexts& t) {
    box.setIcon(QMessageBox::Information);
    texts(box, t);
    QPushButton* ok = button(box, t.cancel, QMessageBox::RejectRole, "kb-alert-ok");
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
}

// A sheet whose content is a named view of the registry, given the target as properties.
QDialog* registrySheet(const QString& view, const std::vector<std::pair<const char*, QVariant>>& values,
                       QWidget* parent) {
    // The target travels as dynamic properties of the dialog, which is also the view's context.
    // They are set before the view is made, so that it can read them while it is being built.
    auto* dialog = new QDialog(parent);
    for (const auto& [key, value] : values) dialog->setProperty(key, value);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ViewRegistry::shared().make(view, ViewContext{dialog}), 1);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* close = buttons->addButton(QObject::tr("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("sheet-close"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(720, 560);
    return dialog;
}

}  // namespace

// Registers the slots first and connects the state afterwards. The slots draw on three parts of
// the state, dialogs, field table and panel, and a change in one of them checks every slot again.
KnowledgeBaseAlerts::KnowledgeBaseAlerts(KnowledgeBaseViewModel& window, QWidget* host)
    : QObject(host), window_(window), host_(host) {
    auto& st = window_.state();
    auto& d = window_.dialogs();
    // In the window root's order: the notice, the confirmations, then the others.
    add(
        QStringLiteral("kb-drop-notice"), [&st] { return st.dialogs().smartDropHinweis; },
        [&st](QMessageBox& box) { notice(box, KnowledgeBaseDialogs::dropHintTexts(st.dialogs().smartDropHinweis)); },
        [&d](const QString&) { d.dropHintClosed(); });
    add(
        QStringLiteral("kb-delete-alert"),
        [&st]() -> std::optional<std::string> {
            // The document's id is the identity, so asking about another document replaces an open
            // alert, while other changes of the dialogs leave it open.
            if (!st.dialogs().pendingDelete) return std::nullopt;
            return st.dialogs().pendingDelete->id;
        },
        [&d](QMessageBox& box) { confirmation(box, d.singleDeleteTexts(), "kb-delete-confirm"); },
        [&d](const QString& pressed) {
            if (pressed == QLatin1String("kb-delete-confirm"))
                d.singleDeleteConfirmed();
            else
                d.singleDeleteCancelled();
        });
    add(
        QStringLiteral("kb-delete-many-alert"),
        [&st]() -> std::optional<std::string> {
            if (st.dialogs().pendingDeleteDocs.empty()) return std::nullopt;
            std::string key;
            // Joins the ids into one identity: "a" and "b" give "a\nb\n". If the selection changes
            // while the alert is open, the key changes too and the alert is built again with
            // fitting texts.
            for (const auto& doc : st.dialogs().pendingDeleteDocs) key += doc.id + "\n";
            return key;
        },
        [&d](QMessageBox& box) { confirmation(box, d.deleteManyTexts(), "kb-delete-confirm"); },
        [&d](const QString& pressed) {
            if (pressed == QLatin1String("kb-delete-confirm"))
                d.deleteManyConfirmed();
            else
                d.deleteManyCancelled();
        });
    add(
        QStringLiteral("kb-folder-delete-alert"),
        [&st]() -> std::optional<std::string> {
            if (!st.dialogs().folderToDelete) return std::nullopt;
            return st.dialogs().folderToDelete->id;
        },
        [&d](QMessageBox& box) { confirmation(box, d.deleteFolderTexts(), "kb-folder-delete-confirm"); },
        [&d](const QString& pressed) {
            if (pressed == QLatin1String("kb-folder-delete-confirm"))
                d.deleteFolderConfirmed();
            else
                d.deleteFolderCancelled();
        });
    add(
        QStringLiteral("kb-export-saved"),
        [&st]() -> std::optional<std::string> {
            if (!st.fieldTable().belegExportErfolg) return std::nullopt;
            return st.fieldTable().belegExportErfolg->id();
        },
        [&st](QMessageBox& box) {
            // The record is dereferenced without a test because a box is filled just after the
            // identity has been found, which requires the record.
            const auto t = KnowledgeBaseDialogs::exportSuccessTexts(*st.fieldTable().belegExportErfolg);
            box.setIcon(QMessageBox::Information);
            texts(box, t);
            button(box, tr("Open"), QMessageBox::AcceptRole, "kb-export-open");
            button(box, tr("Show in File Manager"), QMessageBox::ActionRole, "kb-export-reveal");
            QPushButton* ok = button(box, t.cancel, QMessageBox::RejectRole, "kb-alert-ok");
            box.setDefaultButton(ok);
            box.setEscapeButton(ok);
        },
        [&d](const QString& pressed) {
            if (pressed == QLatin1String("kb-export-open"))
                d.openExportSuccess();
            else if (pressed == QLatin1String("kb-export-reveal"))
                d.showExportSuccess();
            else
                d.closeExportSuccess();
        });
    add(
        QStringLiteral("kb-rename-question"),
        [&st]() -> std::optional<std::string> {
            if (!st.panel().kiUmbenennenFrage) return std::nullopt;
            return st.panel().kiUmbenennenFrage->id();
        },
        [&d](QMessageBox& box) {
            const auto t = d.kiUmbenennenTexts();
            box.setIcon(QMessageBox::Question);
            texts(box, t);
            // This choice is offered just when there is a count of others; the count also goes
            // into the title.
            if (auto others = d.kiUmbenennenOthers())
                button(
                    box,
                    pluralForm(*others, tr("Rename only the %1 other"), tr("Rename only the %1 others")).arg(*others),
                    QMessageBox::AcceptRole, "kb-rename-others");
            // Two buttons can share the accept role, so the answer has to go by name and not by
            // role.
            button(box, tr("Rename all again"), QMessageBox::AcceptRole, "kb-rename-all");
            QPushButton* cancel = button(box, t.cancel, QMessageBox::RejectRole, "kb-alert-cancel");
            // No default button is named here, just the one that Escape stands for.
            box.setEscapeButton(cancel);
        },
        [&d](const QString& pressed) {
            if (pressed == QLatin1String("kb-rename-others"))
                d.kiUmbenennenOnlyOthers();
            else if (pressed == QLatin1String("kb-rename-all"))
                d.aiRenameAll();
            else
                d.cancelAiRename();
        });
    connect(&st, &KnowledgeBaseState::dialogsChanged, this, [this] { follow(); });
    connect(&st, &KnowledgeBaseState::fieldTableChanged, this, [this] { follow(); });
    connect(&st, &KnowledgeBaseState::panelChanged, this, [this] { follow(); });
    connect(&d, &KnowledgeBaseDialogs::exportFailed, this, &KnowledgeBaseAlerts::showFailure);
}

// The boxes are children of the host widget and not of this object, so they are removed here. They
// are disconnected first, so that none can still answer.
KnowledgeBaseAlerts::~KnowledgeBaseAlerts() {
    for (auto& slot : slots_)
        if (slot->box) {
            slot->box->disconnect(this);
            slot->box->deleteLater();
        }
}

// Slots are checked in the order in which they are added. Each lives on the heap, so its address
// stays the same when the vector grows; the handler in follow() relies on that, as it keeps a
// reference to the slot.
void KnowledgeBaseAlerts::add(QString name, std::function<std::optional<std::string>()> identity,
                              std::function<void(QMessageBox&)> fill, std::function<void(const QString&)> answer) {
    auto slot = std::make_unique<Slot>();
    slot->name = std::move(name);
    slot->identity = std::move(identity);
    slot->fill = std::move(fill);
    slot->answer = std::move(answer);
    slots_.push_back(std::move(slot));
}

// Null means that the name is unknown or that the alert is not open at present.
QMessageBox* KnowledgeBaseAlerts::alert(const QString& name) const {
    if (name == QLatin1String("kb-export-failed")) return failure_;
    for (const auto& slot : slots_)
        if (slot->name == name) return slot->box;
    return nullptr;
}

void KnowledgeBaseAlerts::follow() {
    for (auto& slot : slots_) follow(*slot);
}

// Brings one box in line with its identity. If the pending document goes from "a" to "b", the box
// for "a" closes without an answer and one for "b" opens; if it goes to nothing, the box closes
// and the slot is empty.
void KnowledgeBaseAlerts::follow(Slot& slot) {
    const auto identity = slot.identity();
    // Nothing to do if the same request is already on display, or if there is neither a request
    // nor a shown one. State changes that don't concern this slot end here.
    if (identity == slot.shown && (slot.box || !identity)) return;
    if (slot.box) {
        // The state moved on without the alert: it goes without answering.
        QMessageBox* old = slot.box;
        slot.box = nullptr;
        // close() emits finished, which would be taken as the user's cancel; disconnecting first
        // prevents that.
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    slot.shown = identity;
    if (!identity) return;
    auto* box = new QMessageBox(host_);
    box->setObjectName(slot.name);
    box->setWindowModality(Qt::WindowModal);
    // The box is filled before it opens, from the state as it is now; later changes reach it just
    // through a new identity.
    slot.fill(*box);
    slot.box = box;
    connect(box, &QMessageBox::finished, this, [this, &slot, box] {
        // A box that has been replaced in the meantime must not answer for its successor.
        if (slot.box != box) return;
        // The slot is emptied before the answer is given, because the answer changes the state and
        // may lead straight back into follow(). If the request is still pending at the next check,
        // the alert opens again.
        slot.box = nullptr;
        slot.shown.reset();
        box->deleteLater();
        // deleteLater() waits for the event loop, so the box can still be asked for its button
        // here.
        const QAbstractButton* clicked = box->clickedButton();
        // Without a pressed button the name is empty, and the answer functions treat it as a
        // cancel or a plain close.
        slot.answer(clicked ? clicked->objectName() : QString());
    });
    box->open();
}

void KnowledgeBaseAlerts::showFailure(const QString& description) {
    // A new failure takes the place of the notice before it.
    if (failure_) failure_->deleteLater();
    auto* box = new QMessageBox(host_);
    box->setObjectName(QStringLiteral("kb-export-failed"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Export failed"));
    box->setInformativeText(description);
    button(*box, tr("OK"), QMessageBox::AcceptRole, "kb-alert-ok");
    // The box removes itself when closed; no answer is needed, since nothing in the state waits
    // for one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    failure_ = box;
    box->open();
}

// Adds to the shared registry, which hands the factories the window, the record and the parent at
// the time a sheet is opened.
void KnowledgeBaseAlerts::registerSheets() {
    auto& parts = KnowledgeBaseParts::shared();
    parts.addSheet(QStringLiteral("smart-folder-new"),
                   [](KnowledgeBaseViewModel& window, const std::any&, QWidget* parent) -> QDialog* {
                       auto& dialogs = window.dialogs();
                       return new SmartFolderEditSheet(
                           dialogs.newSmartFolder(), true,
                           [&dialogs](const std::string& name, const std::string& query,
                                      const std::optional<std::string>& colorHex) {
                               dialogs.smartFolderSpeichern(name, query, colorHex);
                           },
                           window.manager().tags, parent);
                   });
    parts.addSheet(
        QStringLiteral("search-preview"),
        [](KnowledgeBaseViewModel&, const std::any& record, QWidget* parent) -> QDialog* {
            using Target = KnowledgeBaseRecords::SourcePreviewTarget;
            const auto* target = std::any_cast<Target>(&record);
            if (!target) return nullptr;
            // An absent id becomes an invalid QVariant, and setting a dynamic property to that
            // leaves it unset. The page below works the same way.
            const QVariant docId = target->docId ? QVariant(QString::fromStdString(*target->docId)) : QVariant();
            // A PDF target opens at its file and page; any other kind is shown as a question with
            // its document id.
            if (target->kind == Target::Kind::pdf)
                return registrySheet(QStringLiteral("SourcePDFSheet"),
                                     {{"url", QString::fromStdString(target->url.string())},
                                      {"title", QString::fromStdString(target->title)},
                                      {"page", target->page ? QVariant(*target->page) : QVariant()},
                                      {"docId", docId}},
                                     parent);
            return registrySheet(QStringLiteral("SourceQASheet"),
                                 {{"docId", docId}, {"question", QString::fromStdString(target->question)}}, parent);
        });
    parts.addSheet(QStringLiteral("image-document-editor"),
                   [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                       const auto* document = std::any_cast<KBDocument>(&record);
                       if (!document) return nullptr;
                       // The record is copied into the sheet, which edits its own document and
                       // doesn't depend on the record's lifetime.
                       return new ImageTextEditorSheet(*document, window.manager(), window.settings(), parent);
                   });
}

}  // namespace kelvane
