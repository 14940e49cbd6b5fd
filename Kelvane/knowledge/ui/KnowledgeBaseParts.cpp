/*
 * Looks up widget and sheet factories by name and drives window-modal sheets from a bound record.
 * A name without a factory, or one whose factory returns null, gets a placeholder, so callers
 * always receive a widget. A slot compares the identity its binding reports with the one last
 * shown, then keeps, closes or replaces its dialog. When the user closes the dialog, control runs
 * the other way: its finished signal empties the slot and clears the bound record.
 */
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"

#include "Kelvane/ui/ContentUnavailableView.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QWidget* neutralView(QWidget* parent) {
    return new ContentUnavailableView(QObject::tr("Not available yet"), "hourglass",
                                      QObject::tr("This part of Kelvane is not available yet."), parent);
}

// Stand-ins with a meaning of their own until their area registers the real piece.
QWidget* standIn(const QString& name, QWidget* parent) {
    if (name == QLatin1String("needs-folder"))
        return new ContentUnavailableView(QObject::tr("This knowledge store has no folder yet"),
                                          "folder.badge.questionmark", QString(), parent);
    return neutralView(parent);
}

}  // namespace

KnowledgeBaseParts& KnowledgeBaseParts::shared() {
    static KnowledgeBaseParts parts;
    return parts;
}

void KnowledgeBaseParts::add(const QString& name, Factory factory) {
    // Registering a name again replaces its earlier factory.
    factories_[name] = std::move(factory);
}

void KnowledgeBaseParts::addSheet(const QString& name, SheetFactory factory) {
    sheets_[name] = std::move(factory);
}

void KnowledgeBaseParts::remove(const QString& name) {
    factories_.erase(name);
    sheets_.erase(name);
}

bool KnowledgeBaseParts::contains(const QString& name) const {
    return factories_.count(name) != 0;
}

bool KnowledgeBaseParts::containsSheet(const QString& name) const {
    return sheets_.count(name) != 0;
}

QWidget* KnowledgeBaseParts::make(const QString& name, KnowledgeBaseViewModel& window, QWidget* parent) const {
    QWidget* piece = nullptr;
    if (auto found = factories_.find(name); found != factories_.end()) piece = found->second(window, parent);
    if (!piece) piece = standIn(name, parent);
    // Set after the factory has run, so it overrides any name given there.
    piece->setObjectName(name);
    return piece;
}

QDialog* KnowledgeBaseParts::makeSheet(const QString& name, KnowledgeBaseViewModel& window, const std::any& record,
                                       QWidget* parent) const {
    QDialog* sheet = nullptr;
    if (auto found = sheets_.find(name); found != sheets_.end()) sheet = found->second(window, record, parent);
    if (!sheet) sheet = neutralSheet(name, parent);
    sheet->setObjectName(name);
    return sheet;
}

QDialog* KnowledgeBaseParts::neutralSheet(const QString& name, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(name);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(neutralView(dialog));
    auto* buttons = new QDialogButtonBox(dialog);
    auto* close = buttons->addButton(QObject::tr("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("sheet-close"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(360, 260);
    return dialog;
}

SheetSlot::SheetSlot(QWidget* host, Binding binding) : QObject(host), host_(host), binding_(std::move(binding)) {}

SheetSlot::~SheetSlot() {
    // The QPointer is already null if the dialog was deleted first.
    if (dialog_) {
        dialog_->disconnect(this);
        dialog_->deleteLater();
    }
}

void SheetSlot::dismiss() {
    if (!dialog_) return;
    QDialog* old = dialog_;
    // Emptied and disconnected before close(), which emits finished: the handler would otherwise
    // clear the binding, and with it the record that is about to replace this one.
    dialog_ = nullptr;
    old->disconnect(this);
    old->close();
    old->deleteLater();
}

void SheetSlot::follow() {
    auto identity = binding_.identity();
    // With "a" shown and "a" reported, the open dialog stays; "b" replaces it. An unchanged
    // identity without a dialog, as after make returned null, is tried again.
    if (identity == shown_ && (dialog_ || !identity)) return;
    dismiss();
    shown_ = identity;
    if (!identity) return;
    QDialog* sheet = binding_.make(host_);
    if (!sheet) return;
    dialog_ = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    // However the sheet goes away (its buttons, Escape, the window's close), the slot empties.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (dialog_ != sheet) return;
        dialog_ = nullptr;
        shown_.reset();
        sheet->deleteLater();
        // Comes last because clearing may lead back into follow(), which must find the slot
        // already empty.
        binding_.clear();
    });
    sheet->open();
}

}  // namespace kelvane
