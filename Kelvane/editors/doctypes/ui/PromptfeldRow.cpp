/*
 * Builds the widgets of one prompt field and passes what the user does in them to the view-model.
 * The constructor lays out the row from a copy of the field and fills the menu through
 * buildMenu(). Typing goes into the view-model's drafts, while the picker, the buttons and the
 * menu call its edit methods directly. eventFilter() watches the text fields: Return applies a
 * draft at once, and focus changes leave as signals carrying the focus value that fieldFor() maps
 * back to a widget. Since the copied field is not updated afterwards, a changed skeleton needs new
 * rows.
 */
#include "Kelvane/editors/doctypes/ui/PromptfeldRow.h"

#include "Kelvane/editors/doctypes/ui/PromptfeldEditorViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/ShownName.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace kelvane {
namespace {

// The style sheet hides the arrow that Qt would draw on a tool button with a menu, so the menu
// button looks like its neighbours.
QToolButton* symbolButton(std::string_view symbol, const QString& identifier, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::secondaryLabel), 14));
    button->setIconSize(QSize(14, 14));
    button->setStyleSheet("QToolButton { border: none; padding: 0; } QToolButton::menu-indicator { image: none; }");
    Style::identifyIconOnly(button, identifier, name);
    return button;
}

// Joins the names from the root down, so {"a", "b"} reads "a › b"; an empty path gives an empty
// text. The separator is spelled as UTF-8 bytes, hence fromUtf8.
QString pathTitle(const std::vector<std::string>& pfad) {
    QStringList teile;
    for (const auto& name : pfad) teile.push_back(QString::fromStdString(name));
    return teile.join(QString::fromUtf8(" \xE2\x80\xBA "));
}

}  // namespace

// The view-model is held by reference and must outlive the row. The field is the row's own copy,
// which the connected lambdas read when they fire, not when they are connected.
PromptfeldRow::PromptfeldRow(PromptfeldEditorViewModel& vm, Promptfelder::Feld feld, QWidget* parent)
    : QWidget(parent), vm_(vm), feld_(std::move(feld)) {
    setObjectName("doctype-field-row");
    // A row keeps its height; a short sheet scrolls instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setProperty("feldId", QString::fromStdString(feld_.id()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(6);

    const int einzug = PromptfeldEditorViewModel::einzug(feld_);
    // Both branches add a spacer item, so the symbol has the same layout index at the root as in a
    // nested row.
    if (einzug > 0)
        row->addSpacing(einzug);
    else
        row->addSpacing(0);

    const bool gruppe = Promptfelder::hatKinder(feld_.art);
    auto* symbol = new QLabel(this);
    symbol->setObjectName("doctype-field-symbol");
    symbol->setProperty("symbol", gruppe ? "folder" : "tag");
    symbol->setPixmap(Symbols::pixmap(gruppe ? "folder" : "tag", Style::color(SemanticColor::secondaryLabel), 10));
    symbol->setFixedWidth(symbolBreite);
    row->addWidget(symbol);

    name_ = new QLineEdit(vm_.nameText(feld_), this);
    name_->setObjectName("doctype-field-name");
    name_->setAccessibleName(tr("Name"));
    name_->setFrame(false);
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    name_->setFont(mono);
    name_->setMinimumWidth(nameMinBreite);
    name_->setMaximumWidth(PromptfeldEditorViewModel::nameMaxBreite(feld_));
    name_->installEventFilter(this);
    // textEdited fires for typing but not for setText(), so refreshTexts() can show a value
    // without turning it into a draft.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { vm_.setEntwurf(feld_, text); });
    row->addWidget(name_, 1);

    art_ = new QComboBox(this);
    art_->setObjectName("doctype-field-kind");
    art_->setAccessibleName(tr("Type"));
    for (Promptfelder::Art art : Promptfelder::allKinds())
        art_->addItem(tr(std::string(Promptfelder::titel(art)).c_str()), QString(Promptfelder::rawValue(art).data()));
    // Uses the enum's value as the index, while the handler below reads the kind by its position
    // in allKinds(). Both agree as long as allKinds() lists the kinds in enum order from zero.
    art_->setCurrentIndex(static_cast<int>(feld_.art));
    art_->setFixedWidth(artBreite);
    // activated comes from the user's choice and not from setCurrentIndex(), so building the row
    // writes nothing. It also fires when the current kind is picked again.
    connect(art_, &QComboBox::activated, this, [this](int index) {
        const auto& kinds = Promptfelder::allKinds();
        if (index >= 0 && index < static_cast<int>(kinds.size()))
            vm_.artSetzen(feld_, kinds[static_cast<std::size_t>(index)]);
    });
    row->addWidget(art_);

    // For other kinds hinweis_ stays null, and hintField() returns null with it.
    if (feld_.art == Promptfelder::Art::text) {
        hinweis_ = new QLineEdit(vm_.hinweisText(feld_), this);
        hinweis_->setObjectName("doctype-field-hint");
        hinweis_->setPlaceholderText(tr("Hint (optional)"));
        hinweis_->setAccessibleName(tr("Hint (optional)"));
        hinweis_->setFont(Style::font(11));
        hinweis_->installEventFilter(this);
        connect(hinweis_, &QLineEdit::textEdited, this,
                [this](const QString& text) { vm_.setHinweisEntwurf(feld_, text); });
        row->addWidget(hinweis_, 2);
    } else {
        // Takes the same stretch as the hint field would, which keeps the picker and the buttons
        // in line with the text rows.
        row->addStretch(2);
    }

    if (gruppe) {
        hinzufuegen_ = symbolButton("plus.circle", "doctype-field-add-child", tr("Add a field to this group"), this);
        connect(hinzufuegen_, &QToolButton::clicked, this, [this] { vm_.hinzufuegen(feld_.pfad); });
        row->addWidget(hinzufuegen_);
    }

    // The button has to exist before buildMenu(), which makes it the menu's parent and attaches
    // the menu to it.
    menuButton_ = symbolButton("ellipsis.circle", "doctype-field-menu", tr("Move or remove"), this);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    buildMenu();
    row->addWidget(menuButton_);

    entfernen_ = symbolButton("minus.circle", "doctype-field-remove", tr("Remove field"), this);
    connect(entfernen_, &QToolButton::clicked, this, [this] { vm_.entfernen(feld_); });
    row->addWidget(entfernen_);
}

// Runs once, from the constructor, so the group targets are those of that moment.
void PromptfeldRow::buildMenu() {
    popupMenu_ = new QMenu(menuButton_);
    popupMenu_->setObjectName("doctype-field-menu-items");
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    auto* up = popupMenu_->addAction(Symbols::icon("arrow.up", secondary), tr("Move Up"));
    connect(up, &QAction::triggered, this, [this] { vm_.verschieben(feld_, true); });
    auto* moveDown = popupMenu_->addAction(Symbols::icon("arrow.down", secondary), tr("Move Down"));
    connect(moveDown, &QAction::triggered, this, [this] { vm_.verschieben(feld_, false); });

    const auto targets = vm_.gruppenZiele(feld_);
    const bool nested = feld_.pfad.size() >= 2;
    // The submenu appears if there is somewhere to go. A field with path {"a", "b"} has size 2 and
    // gets "Top level" even without target groups; one with path {"a"} and no targets gets no
    // submenu.
    if (!targets.empty() || nested) {
        auto* gruppen = popupMenu_->addMenu(tr("Move to Group"));
        gruppen->setObjectName("doctype-field-move-to-group");
        if (nested) {
            auto* top = gruppen->addAction(tr("Top level"));
            // The empty path stands for the root.
            connect(top, &QAction::triggered, this, [this] { vm_.inGruppe(feld_, {}); });
        }
        for (const auto& ziel : targets) {
            auto* eintrag = gruppen->addAction(onControl(pathTitle(ziel.pfad)));
            // Copied for the lambda, because the list of targets is gone by the time the entry is
            // triggered.
            const auto pfad = ziel.pfad;
            connect(eintrag, &QAction::triggered, this, [this, pfad] { vm_.inGruppe(feld_, pfad); });
        }
    }
    popupMenu_->addSeparator();
    auto* drop = popupMenu_->addAction(Symbols::icon("minus.circle", Style::color(SemanticColor::systemRed)),
                                       tr("Remove field"));
    drop->setObjectName("doctype-field-remove-action");
    drop->setProperty("destructive", true);
    connect(drop, &QAction::triggered, this, [this] { vm_.entfernen(feld_); });
    // setMenu() does not take ownership; the menu is deleted with menuButton_, its parent.
    menuButton_->setMenu(popupMenu_);
}

QLineEdit* PromptfeldRow::fieldFor(const QString& fokus) const {
    if (fokus == PromptfeldEditorViewModel::nameFocus(feld_)) return name_;
    if (hinweis_ && fokus == PromptfeldEditorViewModel::hintFokus(feld_)) return hinweis_;
    return nullptr;
}

// Equal texts are left alone, since setText() would move the cursor to the end and drop the undo
// history.
void PromptfeldRow::refreshTexts() {
    const QString name = vm_.nameText(feld_);
    if (name_->text() != name) name_->setText(name);
    if (hinweis_) {
        const QString hinweis = vm_.hinweisText(feld_);
        if (hinweis_->text() != hinweis) hinweis_->setText(hinweis);
    }
}

bool PromptfeldRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ || watched == hinweis_) {
        const QString fokus = watched == name_ ? PromptfeldEditorViewModel::nameFocus(feld_)
                                               : PromptfeldEditorViewModel::hintFokus(feld_);
        // Only reported: the event goes on to the field, which still has to take the focus.
        if (event->type() == QEvent::FocusIn) Q_EMIT focusGained(fokus);
        if (event->type() == QEvent::KeyPress) {
            // Return submits the field and nothing else: in the editor sheet it would also
            // press Save.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Applied before the refresh, so the fields then show what the view-model holds
                // after the edit. The row is used again right after this call, so nothing reacting
                // to the edit may delete it synchronously.
                vm_.uebernehmen(fokus);
                refreshTexts();
                return true;
            }
        }
        if (event->type() == QEvent::FocusOut) {
            // Another window or a popup (the kind picker's list, a menu) leaves the field
            // focused in its window.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) Q_EMIT fokusLost(fokus);
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvane
