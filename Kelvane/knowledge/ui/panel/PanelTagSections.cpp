/*
 * Shows the tags of one document or folder as chips and turns typing, clicks and menu choices into
 * requests to the manager. Nothing here edits the chips directly: follow() reads the current tags,
 * suggestions and role, compares them with the copies shown last and rebuilds the part that
 * differs. The window's panel state, the document list and the manager's tag and project signals
 * all lead to follow(). The typed text and the hovered tag id live in the panel state, not in the
 * widgets, so a rebuilt chip finds them again. A colour is written on the panel's worker, and the
 * follow-up runs on the main executor.
 */
#include "Kelvane/knowledge/ui/panel/PanelTagSections.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/panel/ColorSwatch.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanelViewModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/AdaptiveGrid.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/Executors.h"
#include "Kelvane/ui/ShownName.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kelvane {

namespace {

// Used both to measure and to paint a chip; a different font in one of the two places would cut
// the name or leave it off centre.
QFont chipFont() {
    QFont font = Style::font(11);
    font.setWeight(QFont::Medium);
    return font;
}

//! An assigned chip: the remove button over its top trailing corner, 6 right and 6 up, so
//! the holder keeps that room free.
class AssignedChip final : public QWidget {
public:
    // Keeps its own copy of the tag, so the chip stays as it was built and a changed tag appears
    // as a new chip through rebuildChips(). The section is held by reference, which works because
    // the chips are its descendants.
    AssignedChip(PanelTagsSection& section, const KBTag& tag, bool withMenu, QWidget* parent)
        : QWidget(parent), section_(section), tag_(tag), withMenu_(withMenu) {
        setObjectName(QStringLiteral("kb-panel-tag-") + QString::fromStdString(tag.id));
        chip_ = new PanelTagChip(tag, this);
        // A click on the chip itself has no handler here, so it takes no keyboard focus away from
        // the input.
        chip_->setFocusPolicy(Qt::NoFocus);
        remove_ = new QToolButton(this);
        remove_->setObjectName(QStringLiteral("kb-panel-tag-remove"));
        remove_->setAutoRaise(true);
        remove_->setIcon(Symbols::icon("xmark.circle.fill", Style::color(SemanticColor::secondaryLabel), 11));
        remove_->setIconSize({11, 11});
        remove_->setFixedSize(14, 14);
        remove_->setToolTip(PanelTagsSection::tr("Remove tag"));
        // A radius of 7 on the fixed 14 by 14 button makes a full circle, and the filled
        // background keeps the chip's edge from showing through the icon.
        remove_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 7px; background: %1; }")
                                   .arg(Style::css(palette().color(QPalette::Base))));
        // Starts hidden; follow() decides on visibility right after a rebuild, so a chip rebuilt
        // under the pointer gets its button back in the same pass.
        remove_->hide();
        connect(remove_, &QToolButton::clicked, this, [this] { section_.remove(tag_); });
        // No layout is at work inside the chip, so its places are worked out once from the size
        // hint. With a hint of 50 by 20 the chip sits at (0, 6), the button at x = 50 + 6 - 14 =
        // 42, y = 0, and the holder measures 56 by 26.
        const QSize chip = chip_->sizeHint();
        chip_->setGeometry(0, 6, chip.width(), chip.height());
        remove_->move(chip.width() + 6 - remove_->width(), 0);
        setFixedSize(chip.width() + 6, chip.height() + 6);
    }
    QToolButton* removeButton() const { return remove_; }

protected:
    // Qt sends the holder no leave event when the pointer moves onto one of its children, so the
    // hover lasts while the pointer goes from the chip to the remove button.
    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        section_.hoverEntered(tag_.id);
    }
    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        section_.hoverLeft(tag_.id);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!withMenu_) return;
        // makeMenu() gives null when the role forbids changes. popup() returns at once, so the
        // menu has to delete itself on closing; as the chip's child it also goes if the chip goes
        // first.
        if (QMenu* menu = section_.makeMenu(tag_, this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(event->globalPos());
        }
    }

private:
    PanelTagsSection& section_;
    KBTag tag_;
    bool withMenu_;
    PanelTagChip* chip_;
    QToolButton* remove_;
};

// takeAt() hands the item over to the caller but leaves its widget with the parent, so the widget
// is discarded and the item deleted separately.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) Style::discard(w);
        delete item;
    }
}

}  // namespace

// ---- Chip ----

PanelTagChip::PanelTagChip(KBTag tag, QWidget* parent) : QAbstractButton(parent), tag_(std::move(tag)) {
    // The text is the shown form of the name, which sizeHint() and paintEvent() both use; tag()
    // still returns the record as it was passed in.
    setSelfDrawnText(*this, shownName(tag_.name, givenname::NameKind::tag));
    setCursor(Qt::PointingHandCursor);
}

QColor PanelTagChip::textColor() const {
    return DocumentListColumns::tagChip(tag_).text;
}

// Leaves 7 on each side of the name and 5 in height. Rounding up keeps a fractional width from
// clipping the last letter: an advance of 41.3 gives 55.3, so 56.
QSize PanelTagChip::sizeHint() const {
    const QFontMetricsF metrics(chipFont());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 14)),
            static_cast<int>(std::ceil(metrics.height() + 5))};
}

void PanelTagChip::paintEvent(QPaintEvent*) {
    const auto colors = DocumentListColumns::tagChip(tag_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset keeps the antialiased edge inside the widget; half the height as radius
    // makes the ends round whatever the font size.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(colors.text);
    p.setFont(chipFont());
    p.drawText(box, Qt::AlignCenter, text());
}

// ---- Section ----

PanelTagsSection::PanelTagsSection(InfoPanelViewModel& panel, Owner owner, std::string ownerId, QWidget* parent)
    : QWidget(parent), panel_(panel), owner_(owner), ownerId_(std::move(ownerId)) {
    setObjectName(owner_ == Owner::document ? QStringLiteral("kb-panel-tags") : QStringLiteral("kb-panel-folder-tags"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("kb-panel-tag-chips"));
    chipGrid_ = new AdaptiveGrid(chips_, 64, 4, 6);
    v->addWidget(chips_);
    input_ = new QLineEdit(this);
    input_->setPlaceholderText(tr("Add tag …"));
    input_->setFont(Style::font(11));
    Style::identify(input_, owner_ == Owner::document ? QStringLiteral("kb-panel-tag-input")
                                                      : QStringLiteral("kb-panel-folder-tag-input"));
    // textEdited fires for the user's typing and not for setText(), so the text follow() puts into
    // the field is not written back to the state.
    connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
        panel_.window().state().updatePanel([&](auto& p) { p.panelTagInput = text.toStdString(); });
    });
    connect(input_, &QLineEdit::returnPressed, this, &PanelTagsSection::commit);
    v->addWidget(input_);
    suggestions_ = new QWidget(this);
    suggestions_->setObjectName(QStringLiteral("kb-panel-tag-suggestions"));
    suggestionGrid_ = new AdaptiveGrid(suggestions_, 64, 4, 4);
    v->addWidget(suggestions_);

    auto& window = panel_.window();
    connect(&window.state(), &KnowledgeBaseState::panelChanged, this, &PanelTagsSection::follow);
    connect(&panel_.list(), &DocumentListModel::dataChanged, this, &PanelTagsSection::follow);
    // The scoped connections are held in watches_ and end with the section, as the handlers
    // capture this.
    for (Signal<>* signal : {&window.manager().tags.changed, &window.manager().projects.changed})
        watches_.emplace_back(*signal, [this] { follow(); });
    follow();
}

PanelTagsSection::~PanelTagsSection() = default;

// Looks the folder up by id on every call instead of keeping a copy, so its tag list is the
// current one; callers have to handle a folder that is not found.
std::optional<KBFolder> PanelTagsSection::folder() const {
    return inspector::selectedFolder(ownerId_, panel_.window().scope().folders());
}

// A folder's tags are resolved against the manager's tags, a document's come ready from the
// window's map. A missing folder or a document without an entry gives an empty list.
std::vector<KBTag> PanelTagsSection::tags() const {
    if (owner_ == Owner::folder) {
        const auto f = folder();
        return f ? inspector::folderTags(*f, panel_.window().manager().tags()) : std::vector<KBTag>{};
    }
    const auto& byDoc = panel_.window().scope().tagsByDoc();
    const auto found = byDoc.find(ownerId_);
    return found == byDoc.end() ? std::vector<KBTag>{} : found->second;
}

std::vector<KBTag> PanelTagsSection::suggestions() const {
    std::set<std::string> assigned;
    if (owner_ == Owner::folder) {
        // Takes the folder's raw ids rather than the result of tags(), so an id counts as assigned
        // even when no tag record was found for it.
        if (const auto f = folder()) assigned.insert(f->tagIds.begin(), f->tagIds.end());
    } else {
        assigned = inspector::tagIds(tags());
    }
    return inspector::tagSuggestions(panel_.window().state().panel().panelTagInput, panel_.window().manager().tags(),
                                     assigned);
}

bool PanelTagsSection::editable() const {
    return inspector::tagsEditable(panel_.list().myShareRole());
}

// Return ends here. Blank input is ignored without a message, a refused name sets the manager's
// error, and an accepted one goes on in the form the judgement returned, which may differ from
// what was typed.
void PanelTagsSection::commit() {
    auto& state = panel_.window().state();
    const std::string& input = state.panel().panelTagInput;
    if (givenname::isBlank(input)) return;
    const auto verdict = givenname::judge(input, "name", givenname::NameKind::tag);
    // A refused tag stays in the field with the sentence why.
    if (verdict.refused()) {
        panel_.window().manager().lastError.set(verdict.shownRefusal);
        return;
    }
    const std::string name = verdict.name;
    std::optional<KBFolder> f;
    // If the folder is gone, nothing is sent and the typing stays in the field.
    if (owner_ == Owner::folder && !(f = folder())) return;
    // The typing stays until the store holds the tag: a refused one is still there to try
    // again, with the window's line saying why.
    auto written = [state = QPointer<KnowledgeBaseState>(&state), typed = input](const auto& failure) {
        if (failure || !state || state->panel().panelTagInput != typed) return;
        state->updatePanel([](auto& p) { p.panelTagInput.clear(); });
    };
    auto& manager = panel_.window().manager();
    // f is set for a folder owner alone, so it also picks the overload: the folder itself, or no
    // folder and the document's id.
    if (f)
        manager.addTag(name, *f, written);
    else
        manager.addTag(name, std::nullopt, ownerId_, written);
}

void PanelTagsSection::chooseSuggestion(const KBTag& tag) {
    // The input empties first, which empties the suggestions at once.
    panel_.window().state().updatePanel([](auto& p) { p.panelTagInput.clear(); });
    setAssigned(tag, true);
}

void PanelTagsSection::remove(const KBTag& tag) {
    setAssigned(tag, false);
}

// For a folder that can no longer be found this does nothing.
void PanelTagsSection::setAssigned(const KBTag& tag, bool assigned) {
    auto& manager = panel_.window().manager();
    if (owner_ == Owner::document) {
        manager.setDocumentTag(tag, ownerId_, assigned);
        return;
    }
    if (const auto f = folder()) manager.setFolderTag(tag, *f, assigned);
}

// The task captures the manager, copies of the tag and colour, and the shared counter, but not
// this, so the section may be destroyed while it runs. The counter goes up here and down in the
// main executor's part, so the worker never touches the number.
void PanelTagsSection::chooseColor(const KBTag& tag, const std::optional<std::string>& colorHex) {
    ++*running_;
    panel_.worker().post([&manager = panel_.window().manager(), tag, colorHex, running = running_] {
        try {
            // The name is read from the store again, since the chip's copy may be old and
            // upsertTag() writes name and colour together. Without a stored name nothing is
            // written, so a deleted tag is not created anew.
            if (const auto name = manager.store().storedTagName(tag.id))
                manager.store().upsertTag(tag.id, *name, colorHex);
        } catch (const std::exception&) {
            // The chips keep the colour the refreshed state reports.
        }
        MainExecutor::shared().post([&manager, id = tag.id, running] {
            manager.refresh();
            manager.cloudSync().tagChanged(id);
            --*running;
        });
    });
}

void PanelTagsSection::hoverEntered(const std::string& tagId) {
    panel_.window().state().updatePanel([&](auto& p) { p.hoveredPanelTagId = tagId; });
}

// Writes the state only if the leave changes the hovered id, which spares the listeners an update
// without effect.
void PanelTagsSection::hoverLeft(const std::string& tagId) {
    const auto& hovered = panel_.window().state().panel().hoveredPanelTagId;
    const auto after = inspector::hoverAfterLeave(hovered, tagId);
    if (after != hovered) panel_.window().state().updatePanel([&](auto& p) { p.hoveredPanelTagId = after; });
}

// The caller shows the menu, and the parent passed in owns it. The actions capture copies of the
// tag, so they do not depend on the chip's record while the menu is open.
QMenu* PanelTagsSection::makeMenu(const KBTag& tag, QWidget* parent) {
    if (owner_ != Owner::document || !editable()) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("kb-panel-tag-menu"));
    menu->addSection(tr("Tag Color"));
    const auto entries = inspector::tagColorEntries(tag.colorHex);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // The current colour shows a checkmark in place of its swatch; the property carries the
        // same fact for code that cannot compare icons.
        const QIcon icon = entry.checked ? Symbols::icon("checkmark", Style::color(SemanticColor::label), 12)
                                         : QIcon(QPixmap::fromImage(colorSwatch(QString::fromStdString(entry.hex))));
        auto* action = menu->addAction(icon, tr(entry.name.c_str()));
        action->setObjectName(QStringLiteral("kb-panel-tag-color-%1").arg(i));
        action->setProperty("checkMark", entry.checked);
        connect(action, &QAction::triggered, this, [this, tag, hex = entry.hex] { chooseColor(tag, hex); });
    }
    auto* none = menu->addAction(tr("No Color"));
    none->setObjectName(QStringLiteral("kb-panel-tag-no-color"));
    connect(none, &QAction::triggered, this, [this, tag] { chooseColor(tag, std::nullopt); });
    menu->addSeparator();
    auto* remove = menu->addAction(tr("Remove tag"));
    remove->setObjectName(QStringLiteral("kb-panel-tag-menu-remove"));
    // The explicit this-> is needed because the local action named remove hides the method.
    connect(remove, &QAction::triggered, this, [this, tag] { this->remove(tag); });
    return menu;
}

// The button list is emptied together with the chips, as it holds plain pointers into them. The
// shown copies are stored at the end and stop the next follow() from building the same chips
// again.
void PanelTagsSection::rebuildChips(const std::vector<KBTag>& tags, bool editable) {
    clearLayout(chipGrid_);
    removeButtons_.clear();
    for (const auto& tag : tags) {
        auto* chip = new AssignedChip(*this, tag, owner_ == Owner::document, chips_);
        chipGrid_->addWidget(chip);
        chipGrid_->setAlignment(chip, Qt::AlignLeading);
        removeButtons_.emplace_back(tag.id, chip->removeButton());
    }
    chips_->setVisible(!tags.empty());
    shownTags_ = tags;
    shownEditable_ = editable;
}

void PanelTagsSection::rebuildSuggestions(const std::vector<KBTag>& suggestions) {
    clearLayout(suggestionGrid_);
    for (const auto& tag : suggestions) {
        auto* button = new PanelTagChip(tag, suggestions_);
        button->setObjectName(QStringLiteral("kb-panel-tag-suggestion-") + QString::fromStdString(tag.id));
        connect(button, &QAbstractButton::clicked, this, [this, tag] { chooseSuggestion(tag); });
        suggestionGrid_->addWidget(button);
        suggestionGrid_->setAlignment(button, Qt::AlignLeading);
    }
    shownSuggestions_ = suggestions;
}

// Brings the widgets in line with the state and may run at any time, as it does nothing where
// nothing differs. On the first run shownEditable_ is still empty and differs from either value,
// so the chips are built and their visibility is set even without tags.
void PanelTagsSection::follow() {
    const bool canEdit = editable();
    const auto current = tags();
    const bool chipsStale = current != shownTags_ || shownEditable_ != canEdit;
    // Without the right to edit the wanted list is empty, which also clears suggestions shown
    // before the role changed.
    const auto wanted = canEdit ? suggestions() : std::vector<KBTag>{};
    // Checked before the first change, because a rebuild would take away the very button the user
    // is pressing. A pass that needs no rebuild goes on even while a button is held.
    if ((chipsStale || wanted != shownSuggestions_) && putOffWhileHeldDown(*this, *this, [this] { follow(); })) return;
    if (chipsStale) rebuildChips(current, canEdit);
    const auto& state = panel_.window().state().panel();
    // Hovering changes visibility alone, so it needs no rebuild.
    for (const auto& [id, button] : removeButtons_)
        button->setVisible(inspector::removeButtonShown(state.hoveredPanelTagId, id, panel_.list().myShareRole()));
    input_->setVisible(canEdit);
    const QString text = QString::fromStdString(state.panelTagInput);
    // setText() moves the cursor to the end, so it is skipped when the text already matches;
    // otherwise typing in the middle of a word would throw the cursor out with every letter.
    if (input_->text() != text) input_->setText(text);
    if (wanted != shownSuggestions_) rebuildSuggestions(wanted);
    suggestions_->setVisible(!wanted.empty());
}

}  // namespace kelvane
