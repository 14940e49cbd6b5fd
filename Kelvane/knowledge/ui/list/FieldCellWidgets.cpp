/*
 * Builds the header cells and menus of the field columns and keeps two prompts in step with the
 * window's state. Clicks and menu entries only call FieldCellEditing. FieldPrompts listens to
 * fieldTableChanged, opens a prompt when its slot is set and closes it when the slot is empty.
 * Text typed into a prompt goes to FieldCellEditing, text set in the state is shown in the prompt,
 * and the end of a dialog calls closeEdit() or closeRename().
 */
#include "Kelvane/knowledge/ui/list/FieldCellWidgets.h"

#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/FieldCellEditing.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/Style.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Gives the free functions a translation context. Inside FieldPrompt and FieldPrompts the name tr
// means the QObject member instead, so their texts are looked up under their own class names.
QString tr(const char* text) {
    return QCoreApplication::translate("FieldCellWidgets", text);
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QMenu* newMenu(QWidget* parent, const QString& name) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    // The menu deletes itself once closed, so a caller can pop it up and forget it. One that is
    // never shown lives until its parent goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

}  // namespace

QWidget* belegHeaderCell(FieldCellEditing& editing, const BelegBlatt::Spalte& spalte, QWidget* parent) {
    auto* cell =
        new ListHeaderCell(q(spalte.titel), editing.isSortColumn(spalte), editing.ascending(), std::nullopt, parent);
    cell->setObjectName(QStringLiteral("kb-beleg-header-") + q(spalte.id));
    // The column is copied, since the caller's reference may be gone by the time of the click.
    // `editing` is held by reference and has to outlive the cell.
    cell->onClick = [&editing, spalte] { editing.headerClick(spalte); };
    cell->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu is made for each request, so its entries fit the column as captured here. popup()
    // returns at once, and the cell is only the parent until the menu closes.
    QObject::connect(cell, &QWidget::customContextMenuRequested, cell, [&editing, spalte, cell](const QPoint& at) {
        belegHeaderMenu(editing, spalte, cell)->popup(cell->mapToGlobal(at));
    });
    return cell;
}

QMenu* belegHeaderMenu(FieldCellEditing& editing, const BelegBlatt::Spalte& spalte, QWidget* parent) {
    auto* menu = newMenu(parent, QStringLiteral("kb-beleg-header-menu"));
    auto* umbenennen = menu->addAction(onControl(FieldCellEditing::renameMenuEntry(spalte)));
    umbenennen->setObjectName(QStringLiteral("kb-beleg-rename"));
    QObject::connect(umbenennen, &QAction::triggered, menu, [&editing, spalte] { editing.beginRename(spalte); });
    auto* hideColumn = menu->addAction(tr("Hide Column"));
    hideColumn->setObjectName(QStringLiteral("kb-beleg-hide"));
    QObject::connect(hideColumn, &QAction::triggered, menu, [&editing, spalte] { editing.hideColumn(spalte); });
    return menu;
}

QMenu* belegCellMenu(FieldCellEditing& editing, const KBDocument& document, const BelegBlatt::Spalte& spalte,
                     QWidget* parent) {
    auto* menu = newMenu(parent, QStringLiteral("kb-beleg-cell-menu"));
    auto* bearbeiten = menu->addAction(tr("Edit value"));
    bearbeiten->setObjectName(QStringLiteral("kb-beleg-edit"));
    // Asked once, while the menu is built; the entry stays visible but disabled where the cell
    // takes no edit.
    bearbeiten->setEnabled(editing.editable(document, spalte));
    // Document and column are copied into the handler, so the entry still acts on the cell it was
    // opened for if the list changes meanwhile.
    QObject::connect(bearbeiten, &QAction::triggered, menu,
                     [&editing, document, spalte] { editing.beginEdit(document, spalte); });
    auto* umbenennen = menu->addAction(onControl(FieldCellEditing::renameMenuEntry(spalte)));
    umbenennen->setObjectName(QStringLiteral("kb-beleg-rename"));
    QObject::connect(umbenennen, &QAction::triggered, menu, [&editing, spalte] { editing.beginRename(spalte); });
    return menu;
}

// ---- Prompt ----

FieldPrompt::FieldPrompt(const QString& title, const QString& message, const QString& placeholder, const QString& text,
                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    // The dialog is deleted after it closes, so whoever keeps a pointer to it needs one that
    // notices, as FieldPrompts does with QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 18, 20, 16);
    v->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setFont(Style::font(13, true));
    v->addWidget(heading);
    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("kb-prompt-message"));
    message_->setWordWrap(true);
    message_->setFont(Style::font(11));
    v->addWidget(message_);
    field_ = new QLineEdit(text, this);
    field_->setObjectName(QStringLiteral("kb-prompt-field"));
    field_->setPlaceholderText(placeholder);
    field_->setMinimumWidth(260);
    v->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("kb-prompt-cancel"));
    ok_ = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("kb-prompt-ok"));
    // The default button is what Return in the line edit presses.
    ok_->setDefault(true);
    // The answer is taken before the dialog finishes, which clears the slot it reads.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (onOk) onOk();
        // onOk may empty the slot, and follow() then closes this dialog from within the call. It
        // is hidden in that case and must not finish a second time. The deletion is deferred to
        // the event loop, so asking isVisible() here is still valid. If the slot stays set,
        // accept() closes the dialog and `finished` clears it.
        if (isVisible()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    field_->setFocus();
}

QString FieldPrompt::message() const {
    return message_->text();
}

// ---- The window's prompts ----

FieldPrompts::FieldPrompts(FieldCellEditing& editing, KnowledgeBaseState& state, QWidget* host)
    : editing_(editing), state_(state), host_(host) {
    connect(&state_, &KnowledgeBaseState::fieldTableChanged, this, &FieldPrompts::follow);
    // A slot that is already set when this object is made gets its prompt at once.
    follow();
}

void FieldPrompts::follow() {
    const auto& table = state_.fieldTable();
    // This also runs after Cancel or Escape: the dialog is hidden then but not yet deleted, so
    // edit_ still points to it and has to be dropped before another edit can open a prompt.
    if (!table.belegBearbeitung && edit_) {
        FieldPrompt* prompt = edit_;
        // Cleared before close(), which emits `finished` synchronously. A follow() nested in that
        // signal then finds no prompt and does not close it again.
        edit_ = nullptr;
        prompt->close();
    }
    if (table.belegBearbeitung && !edit_) {
        const auto& [document, spalte] = *table.belegBearbeitung;
        // The starting text goes in through the constructor, before textChanged is connected, so
        // it is not written back to the state.
        auto* prompt = new FieldPrompt(tr("Edit value"), FieldCellEditing::editMessage(spalte, document.filename),
                                       q(spalte.titel), q(table.belegBearbeitungText), host_);
        prompt->setObjectName(QStringLiteral("kb-edit-value-prompt"));
        connect(prompt->field(), &QLineEdit::textChanged, this,
                [this](const QString& text) { editing_.setEditText(text.toStdString()); });
        prompt->onOk = [this] { editing_.applyEdit(); };
        // Closed in any way, the slot goes; after OK it is already gone.
        connect(prompt, &QDialog::finished, this, [this] { editing_.closeEdit(); });
        // Stored before open(), so that a follow() running during the opening does not make a
        // second prompt.
        edit_ = prompt;
        prompt->open();
    }
    // The fields are bound both ways: a text set in the state shows in its prompt.
    const auto showText = [](FieldPrompt* prompt, const std::string& text) {
        // The comparison ends the round trip between field and state. If the state holds "12" and
        // the field "1", setText("12") fires textChanged, which hands "12" back to the state; the
        // next pass finds both equal and stops. It also keeps the cursor in place while the user
        // types.
        if (prompt && prompt->field()->text().toStdString() != text) prompt->field()->setText(q(text));
    };
    showText(edit_, table.belegBearbeitungText);
    // The rename prompt follows its own slot by the same steps: pointer cleared before close(),
    // stored before open(). Neither slot looks at the other.
    if (!table.belegUmbenennen && rename_) {
        FieldPrompt* prompt = rename_;
        rename_ = nullptr;
        prompt->close();
    }
    if (table.belegUmbenennen && !rename_) {
        const auto& spalte = *table.belegUmbenennen;
        auto* prompt =
            new FieldPrompt(tr("Rename Column"), FieldCellEditing::renameMessage(spalte),
                            FieldCellEditing::renamePlaceholder(spalte), q(table.belegUmbenennenText), host_);
        prompt->setObjectName(QStringLiteral("kb-rename-column-prompt"));
        connect(prompt->field(), &QLineEdit::textChanged, this,
                [this](const QString& text) { editing_.setUmbenennenText(text.toStdString()); });
        prompt->onOk = [this] { editing_.applyRename(); };
        // Runs for OK, Cancel and Escape alike, so no way of closing leaves the slot set and the
        // prompt reopening on the next change.
        connect(prompt, &QDialog::finished, this, [this] { editing_.closeRename(); });
        rename_ = prompt;
        prompt->open();
    }
    showText(rename_, table.belegUmbenennenText);
}

}  // namespace kelvane
