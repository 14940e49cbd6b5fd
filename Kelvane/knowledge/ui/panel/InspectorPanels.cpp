/*
 * Builds the inspector's panels for a folder, for several selected documents and for a website,
 * and registers the factories that create them and the sections of the document panel. Signals of
 * the store and the window state call a panel's follow(), which reads the current data again. It
 * reduces what its rebuilt part shows to a key string and replaces those widgets only when the key
 * differs from the last one built. Buttons and drops write to the window's dialog state, the
 * document list or the manager, and what they change comes back through the same signals.
 */
#include "Kelvane/knowledge/ui/panel/InspectorPanels.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/inspector/SelectionPanels.h"
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/panel/DocumentPanel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanelViewModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/panel/PanelInfoSections.h"
#include "Kelvane/knowledge/ui/panel/PanelTagSections.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/ProgressRow.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/views/HexColor.h"
#include "platform/desktop/Desktop.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ShownName.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Empties a layout, nested layouts included, so that follow() can fill it again. takeAt() hands
// each item to the caller, so the item is deleted here; its widget is not owned by the item and
// goes to Style::discard separately. A nested layout is its own item: it is emptied first, because
// deleting it would leave its widgets behind on their parent.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) Style::discard(w);
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

QLabel* semibold(const QString& text, int size, SemanticColor color, QWidget* parent) {
    auto* label = Style::label(text, size, color, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

//! A link-style button: a symbol and its text.
QPushButton* linkButton(const QString& text, std::string_view symbol, const QString& identifier, int size,
                        QWidget* parent, SemanticColor color = SemanticColor::accent) {
    auto* button = new QPushButton(Symbols::icon(symbol, Style::color(color), size), text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Only two text sizes exist here: 12 gives 12, any other size gives 11. The icon follows
    // `size` itself, so a size of 14 would pair a 14 icon with 11 text.
    button->setFont(Style::font(size == 12 ? 12 : 11));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
                              .arg(Style::css(Style::color(color))));
    Style::identify(button, identifier);
    return button;
}

// Puts the child between two equal stretches. The child moves from its former parent to the new
// row, so clearing the layout that holds the row takes the child with it.
QWidget* centred(QWidget* child, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    child->setParent(row);
    h->addWidget(child);
    h->addStretch(1);
    return row;
}

QLabel* symbolLabel(std::string_view name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, color, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QColor accentAt(double opacity) {
    QColor c = Style::color(SemanticColor::accent);
    c.setAlphaF(opacity);
    return c;
}

// Opens a web address for the folder and website panels. A handler, where one is set, replaces the
// desktop call and runs at once on the calling thread.
void openAddress(const std::function<void(const std::string&)>& open, const std::string& address) {
    // Only an address that parses opens; nothing is reported otherwise.
    if (!inspector::parsesAsAddress(address)) return;
    if (open) {
        open(address);
        return;
    }
    // The desktop call runs on the shared pool, so the GUI thread does not wait for it. The
    // address is captured by copy, because the caller's string may be gone by the time the task
    // runs.
    ThreadPool::shared().post([address] { platform::Desktop::open(address); });
}

// Every call makes a new id, so asking twice for the same website gives two different targets even
// though the address is equal.
KnowledgeBaseRecords::CrawlTarget crawlTarget(const std::string& host, const std::vector<KBDocument>& documents) {
    return {KnowledgeBaseStore::makeUUID(), inspector::websiteAddress(host, documents)};
}

// A negative sum is shown as zero. Without the clamp the cast to unsigned would wrap: -1 would
// become 18446744073709551615 bytes.
QString sizeText(std::int64_t bytes) {
    return qs(KnowledgeBaseViewModel::sizeFormatter(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0))));
}

//! The info panel around a widget: the panels and sections take its view-model.
InfoPanel* infoPanelOf(QWidget* widget) {
    // The search starts at the widget itself and climbs through its parents, so a part finds its
    // panel only if its parent already stands inside that panel. A null widget, or one outside an
    // info panel, gives null, which callers must check.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* panel = qobject_cast<InfoPanel*>(w)) return panel;
    return nullptr;
}

InfoPanelViewModel* panelModelOf(QWidget* widget) {
    InfoPanel* panel = infoPanelOf(widget);
    return panel ? &panel->model() : nullptr;
}

// The same climb as infoPanelOf, for the document panel; it too gives null when none encloses the
// widget.
DocumentPanel* documentPanelOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* panel = qobject_cast<DocumentPanel*>(w)) return panel;
    return nullptr;
}

}  // namespace

// ---- Folder panel ----

FolderPanel::FolderPanel(InfoPanelViewModel& panel, std::string folderId, Hooks hooks, QWidget* parent)
    : QWidget(parent), panel_(panel), folderId_(std::move(folderId)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("kb-panel-folder"));
    setAcceptDrops(true);
    // A hook given by the creator wins; otherwise the info panel's opener is copied once, here. A
    // later change of documentHooks does not reach this panel, unlike HostPanel, which reads it at
    // each click.
    if (!hooks_.openURL) hooks_.openURL = panel_.documentHooks.openURL;
    // Has to come before the connections and the first follow(), which use the widgets made here
    // without checking them.
    build();
    auto& window = panel_.window();
    auto& scope = window.scope();
    for (Signal<>* signal : {&scope.documents.changed, &scope.folders.changed, &window.manager().projects.changed})
        watches_.emplace_back(*signal, [this] { follow(); });
    connect(&window.state(), &KnowledgeBaseState::selectionChanged, this, &FolderPanel::follow);
    connect(&window.state(), &KnowledgeBaseState::searchChanged, this, &FolderPanel::follow);
    connect(&window.state(), &KnowledgeBaseState::panelChanged, this, &FolderPanel::follow);
    connect(&panel_, &InfoPanelViewModel::draftsChanged, this, &FolderPanel::follow);
    connect(&panel_.list(), &DocumentListModel::dataChanged, this, &FolderPanel::follow);
    // build() leaves the top part empty; this first call fills it and loads the note's draft.
    follow();
}

FolderPanel::~FolderPanel() = default;

// Looked up by id on each call instead of being kept, so a rename or a new colour is seen at once.
// Callers must expect an empty result, since the folder can go from the store while its panel
// still stands.
std::optional<KBFolder> FolderPanel::folder() const {
    return inspector::selectedFolder(folderId_, panel_.window().scope().folders());
}

// The website this folder stands for, worked out from the documents in scope. An empty result
// hides the website links and turns openWebsite() and fetchAgain() into no-ops.
std::optional<std::string> FolderPanel::host() const {
    return KBBrowser::folderHost(folderId_, panel_.window().scope().documents());
}

// The folder's own colour, or the accent colour at 80 % opacity when it has none or its text is
// not a readable colour. Both the folder glyph and the drop outline use it.
QColor FolderPanel::folderColor() const {
    const auto f = folder();
    if (f && f->colorHex)
        if (const auto c = colorFromHex(*f->colorHex)) return QColor::fromRgbF(c->red, c->green, c->blue, c->opacity);
    return accentAt(0.8);
}

// The hover lives in the window's selection state, not in this widget, so the outline also shows
// when another view marks this folder as the drop target. With no hovered folder the comparison is
// false.
bool FolderPanel::outlined() const {
    return panel_.window().state().selection().hoveredDropFolderId == folderId_;
}

// Makes the parts that last as long as the panel. Only the content of top_ is replaced later;
// tags, note and commands stay, so an update of the counts does not disturb a note being typed.
void FolderPanel::build() {
    layout_ = new QVBoxLayout(this);
    // Room for the drop outline inside the edge.
    layout_->setContentsMargins(4, 4, 4, 4);
    layout_->setSpacing(10);
    top_ = new QWidget(this);
    topLayout_ = new QVBoxLayout(top_);
    topLayout_->setContentsMargins(0, 0, 0, 0);
    topLayout_->setSpacing(10);
    layout_->addWidget(top_);
    layout_->addWidget(Style::divider(this));
    tags_ = new PanelTagsSection(panel_, PanelTagsSection::Owner::folder, folderId_, this);
    layout_->addWidget(tags_);
    layout_->addWidget(Style::divider(this));
    layout_->addWidget(semibold(tr("Notes"), 11, SemanticColor::secondaryLabel, this));
    layout_->addWidget(Style::label(tr("The note is indexed with the document – chat and search will find it."), 10,
                                    SemanticColor::tertiaryLabel, this));
    note_ = new QPlainTextEdit(this);
    note_->setFont(Style::font(11));
    note_->setMinimumHeight(64);
    note_->setMaximumHeight(120);
    note_->setFrameShape(QFrame::NoFrame);
    note_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 5px; }")
                             .arg(Style::color(SemanticColor::quaternaryFill).name(QColor::HexArgb)));
    // Tab moves on to the next control instead of entering a tab character in the note.
    note_->setTabChangesFocus(true);
    Style::identify(note_, QStringLiteral("kb-panel-folder-note"));
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        // Every change of the user schedules the save; loading the draft does not.
        if (!applying_) panel_.editFolderNote(note_->toPlainText().toStdString());
    });
    layout_->addWidget(note_);
    // The red line starts hidden and takes its text in follow(), which shows it only while the
    // store has refused the note.
    noteUnsaved_ = Style::label({}, 10, SemanticColor::systemRed, this);
    Style::tint(noteUnsaved_, Style::color(SemanticColor::systemRed));
    Style::identify(noteUnsaved_, QStringLiteral("kb-panel-folder-note-unsaved"));
    noteUnsaved_->setWordWrap(true);
    noteUnsaved_->hide();
    layout_->addWidget(noteUnsaved_);

    commands_ = new QWidget(this);
    commands_->setObjectName(QStringLiteral("kb-panel-folder-commands"));
    auto* cv = new QVBoxLayout(commands_);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(10);
    cv->addWidget(Style::divider(commands_));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* create = new QPushButton(Symbols::icon("folder.badge.plus", Style::color(SemanticColor::label), 12),
                                   tr("New Subfolder …"), commands_);
    create->setFont(Style::font(11));
    Style::identify(create, QStringLiteral("kb-panel-folder-new"));
    connect(create, &QPushButton::clicked, this, &FolderPanel::newSubfolder);
    row->addWidget(create);
    row->addStretch(1);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    auto* rename = new QToolButton(commands_);
    rename->setAutoRaise(true);
    rename->setIcon(Symbols::icon("pencil", secondary, 13));
    Style::identifyIconOnly(rename, QStringLiteral("kb-panel-folder-rename"), tr("Rename / Appearance …"));
    connect(rename, &QToolButton::clicked, this, &FolderPanel::renameOrAppearance);
    row->addWidget(rename);
    auto* trash = new QToolButton(commands_);
    trash->setAutoRaise(true);
    trash->setIcon(Symbols::icon("trash", secondary, 13));
    Style::identifyIconOnly(trash, QStringLiteral("kb-panel-folder-delete"), tr("Delete folder and all contents …"));
    connect(trash, &QToolButton::clicked, this, &FolderPanel::deleteFolder);
    row->addWidget(trash);
    // Kept as a member because the delete button is shown or hidden apart from the rest of the
    // command row.
    trash_ = trash;
    cv->addLayout(row);
    layout_->addWidget(commands_);

    // Its visibility is first set by follow(), from the same hover test that draws the outline, so
    // hint and outline appear together.
    dropHint_ = new QWidget(this);
    dropHint_->setObjectName(QStringLiteral("kb-panel-folder-drop-hint"));
    auto* hint = new QHBoxLayout(dropHint_);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(4);
    hint->addWidget(symbolLabel("arrow.down.doc", Style::color(SemanticColor::accent), 11, dropHint_));
    hint->addWidget(Style::label(tr("Drop to add to this folder"), 11, SemanticColor::accent, dropHint_, false));
    hint->addStretch(1);
    layout_->addWidget(dropHint_);
    layout_->addStretch(1);
}

// Brings the whole panel up to date and may be called at any time. The top part is rebuilt only
// when its key changes; role, note, unsaved line and drop hint are not in the key and are set on
// every call that gets past it.
void FolderPanel::follow() {
    const auto f = folder();
    // A folder that is no longer in the store leaves the panel as it last stood; replacing the
    // panel is not done here.
    if (!f) return;
    auto& window = panel_.window();
    const auto& folders = window.scope().folders();
    const auto& documents = window.scope().documents();
    // The byte size is summed over these counted documents, while the glyph and the website are
    // judged by all documents in scope.
    const auto& filtered = window.dialogs().countedDocuments();
    const int count = window.dialogs().recursiveDocumentCount(folderId_);
    const std::size_t subfolders = inspector::directSubfolderCount(folderId_, folders);
    const auto bytes = inspector::recursiveByteSize(folderId_, filtered, folders, window.projectHasFolder());
    const auto glyph = KBBrowser::folderGlyphKind(*f, documents);
    const auto website = host();
    const auto rows = inspector::folderDetailRows(*f, folders, bytes);
    // Everything the top part shows has to be in this key, or a change to it would not appear. A
    // folder named Tax without icon, colour or website, with 3 documents and 1 subfolder, begins
    // as Tax, two empty lines, 3, 1, the glyph's number and an empty line; the detail rows follow
    // as label=value.
    std::string key = f->name + '\n' + f->icon.value_or("") + '\n' + f->colorHex.value_or("") + '\n' +
                      std::to_string(count) + '\n' + std::to_string(subfolders) + '\n' +
                      std::to_string(static_cast<int>(glyph)) + '\n' + website.value_or("");
    for (const auto& row : rows) key += '\n' + row.label + '=' + row.value;
    if (key != shownTop_) {
        // Rebuilding would delete a link button between its press and its release and lose the
        // click. The call returns before shownTop_ is set, so the repeated follow() still finds
        // the key different and rebuilds; until then the parts below wait as well.
        if (putOffWhileHeldDown(*top_, *this, [this] { follow(); })) return;
        shownTop_ = key;
        clear(topLayout_);
        topLayout_->addSpacing(6);
        QWidget* glyphView = nullptr;
        if (glyph == KBBrowser::FolderGlyphKind::website)
            glyphView = symbolLabel("globe", accentAt(0.85), 92, top_);
        else if (glyph == KBBrowser::FolderGlyphKind::images)
            glyphView = symbolLabel("photo.on.rectangle.angled", accentAt(0.85), 80, top_);
        else
            glyphView = new FolderGlyph(f->icon, folderColor(), 110, Qt::white, top_);
        glyphView->setObjectName(QStringLiteral("kb-panel-folder-glyph"));
        // Exposes the chosen kind as a property, since the website and images glyphs are both
        // plain labels and cannot be told apart by type.
        glyphView->setProperty("glyphKind", static_cast<int>(glyph));
        glyphView->setFixedHeight(120);
        topLayout_->addWidget(centred(glyphView, top_));
        auto* name = semibold(shownName(f->name), 13, SemanticColor::label, top_);
        name->setObjectName(QStringLiteral("kb-panel-folder-name"));
        // A QLabel left to itself guesses whether text is rich: a folder named <b>Plans</b> would
        // appear bold and without its tags. Plain text shows the name as it is.
        name->setTextFormat(Qt::PlainText);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Caps the name at the height of three text lines, so a very long one cannot push the rest
        // of the panel down.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 3);
        topLayout_->addWidget(name);
        auto* counts = Style::label(QString::fromStdString(inspector::folderCountsLine(count, subfolders)), 11,
                                    SemanticColor::secondaryLabel, top_);
        counts->setObjectName(QStringLiteral("kb-panel-folder-counts"));
        topLayout_->addWidget(counts);
        if (website) {
            auto* links = new QWidget(top_);
            links->setObjectName(QStringLiteral("kb-panel-folder-website"));
            auto* lv = new QVBoxLayout(links);
            lv->setContentsMargins(0, 0, 0, 0);
            lv->setSpacing(4);
            auto* open = linkButton(tr("Open Website in Browser"), "safari",
                                    QStringLiteral("kb-panel-folder-open-website"), 11, links);
            connect(open, &QPushButton::clicked, this, &FolderPanel::openWebsite);
            lv->addWidget(open);
            auto* again = linkButton(tr("Fetch Again …"), "arrow.clockwise", QStringLiteral("kb-panel-folder-recrawl"),
                                     11, links);
            connect(again, &QPushButton::clicked, this, &FolderPanel::fetchAgain);
            lv->addWidget(again);
            topLayout_->addWidget(links);
        }
        topLayout_->addWidget(Style::divider(top_));
        auto* details = new QWidget(top_);
        details->setObjectName(QStringLiteral("kb-panel-folder-details"));
        auto* dv = new QVBoxLayout(details);
        dv->setContentsMargins(0, 0, 0, 0);
        dv->setSpacing(5);
        // Labels are translated only here; the key holds them untranslated. The values are shown
        // as they come.
        for (const auto& row : rows) dv->addWidget(infoRow(tr(row.label.c_str()), qs(row.value), details));
        topLayout_->addWidget(details);
    }
    // The role is read again on each call, so a changed permission takes effect without a new
    // panel. A role may be allowed the commands but not the trash, hence the two separate
    // switches.
    const auto role = panel_.list().myShareRole();
    const auto commands = inspector::folderCommands(role);
    commands_->setVisible(commands.shown);
    trash_->setVisible(commands.trash);
    note_->setEnabled(inspector::panelEditable(role));
    const QString draft = qs(panel_.drafts().folderNote().text());
    // Typing comes back here through the draft, and then both texts are equal and the editor is
    // left alone. Setting the text regardless would move the cursor to the start and drop the undo
    // history at each keystroke.
    if (note_->toPlainText() != draft) {
        // setPlainText() emits textChanged before it returns. The flag must be up around it, or a
        // loaded draft would be taken for an edit and scheduled for saving.
        applying_ = true;
        note_->setPlainText(draft);
        applying_ = false;
    }
    const QString unsaved = panel_.folderNoteUnsavedLine();
    noteUnsaved_->setText(unsaved);
    noteUnsaved_->setVisible(!unsaved.isEmpty());
    dropHint_->setVisible(outlined());
    // The outline is painted, not built from widgets, so a change of the hover needs a repaint of
    // its own.
    update();
}

void FolderPanel::openWebsite() {
    if (const auto h = host())
        openAddress(hooks_.openURL, inspector::websiteAddress(*h, panel_.window().scope().documents()));
}

// Only sets the target in the dialog state; no page is fetched here. The address is worked out at
// the click from the documents then in scope.
void FolderPanel::fetchAgain() {
    if (const auto h = host())
        panel_.window().state().updateDialogs(
            [&](auto& d) { d.crawlTarget = crawlTarget(*h, panel_.window().scope().documents()); });
}

void FolderPanel::newSubfolder() {
    panel_.window().state().updateDialogs([&](auto& d) {
        // The first value is the parent, the second the folder to edit. This folder as parent and
        // no folder to edit means a new subfolder.
        d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{folderId_, std::nullopt};
    });
}

void FolderPanel::renameOrAppearance() {
    const auto f = folder();
    if (!f) return;
    panel_.window().state().updateDialogs([&](auto& d) {
        // The same target with the folder filled in: its own parent and a copy of the folder as it
        // is at the click.
        d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{f->parentId, *f};
    });
}

// Nothing is deleted here: a copy of the folder goes into the dialog state, and the deletion is
// left to whatever answers it.
void FolderPanel::deleteFolder() {
    const auto f = folder();
    if (!f) return;
    panel_.window().state().updateDialogs([&](auto& d) { d.folderToDelete = *f; });
}

// Takes a drag that carries a document reference or at least one URL and marks this folder as
// hovered, which brings up outline and hint through selectionChanged. Any other drag is refused
// and leaves the hover as it was.
bool FolderPanel::dragEntered(const DropPayload& payload) {
    const bool internal = payload.docRef.has_value();
    if (!internal && payload.urls.empty()) return false;
    panel_.window().state().updateSelection([&](auto& s) { s.hoveredDropFolderId = folderId_; });
    return true;
}

void FolderPanel::dragLeft() {
    // Another folder may have taken the hover meanwhile: only our own is cleared.
    if (panel_.window().state().selection().hoveredDropFolderId == folderId_)
        panel_.window().state().updateSelection([](auto& s) { s.hoveredDropFolderId.reset(); });
}

bool FolderPanel::dropped(const DropPayload& payload, bool alt) {
    // Qt sends no leave event after a drop, so the hover is cleared here. It happens before the
    // outcome is known, so a refused drop does not leave the outline standing.
    dragLeft();
    if (hooks_.handleFolderDrop) return hooks_.handleFolderDrop(payload, folderId_, alt);
    return defaultDrop(payload, alt);
}

// The drop without a hook. True means the drop was taken and handed on, false that nothing was
// done; dropEvent() passes that answer back to the drag's source.
bool FolderPanel::defaultDrop(const DropPayload& payload, bool copy) {
    auto& list = panel_.list();
    if (list.dropsRefused()) return false;
    auto& manager = panel_.window().manager();
    const auto decision = drop::decide(payload, copy, true, false);
    if (const auto* ref = std::get_if<drop::DocRef>(&decision)) {
        const auto parsed = KBBrowser::parseDocRef(ref->text);
        using Kind = KBBrowser::DocRefPayload::Kind;
        if (parsed.kind == Kind::folder) {
            const auto& id = parsed.ids.front();
            // A folder cannot be dropped on itself, and an id that is not in this window's scope
            // is refused.
            if (id == folderId_ || !inspector::selectedFolder(id, panel_.window().scope().folders())) return false;
            // ref->copy decides, the outcome of drop::decide, and not the raw `copy` argument.
            if (ref->copy)
                manager.duplicateFolder(id, folderId_);
            else
                manager.moveFolder(id, folderId_);
            return true;
        }
        if (parsed.kind != Kind::documents) return false;
        // Walking the scope's documents drops unknown ids and counts a repeated one once, and it
        // gives the ids in the scope's order: a payload of c, a, a, x over documents a, b, c
        // yields a, c.
        std::vector<std::string> ids;
        for (const auto& d : panel_.window().scope().documents())
            if (std::find(parsed.ids.begin(), parsed.ids.end(), d.id) != parsed.ids.end()) ids.push_back(d.id);
        // None of the dragged documents is in scope, so the drop is refused instead of being
        // reported as done.
        if (ids.empty()) return false;
        if (ref->copy) {
            // Copies are made one after the other, in the payload's order.
            std::vector<KnowledgeBaseManager::DocumentCopy> copies;
            for (const auto& id : ids) copies.push_back({id, folderId_});
            // The copies go to the manager as one batch, while moves are requested document by
            // document.
            manager.duplicateDocuments(std::move(copies));
        } else
            for (const auto& id : ids) manager.moveDocument(id, folderId_);
        return true;
    }
    if (const auto* files = std::get_if<drop::Files>(&decision)) {
        // True says only that the files were handed to the list; how their reading ends is not
        // known here.
        list.ingestDropped(files->paths, folderId_);
        return true;
    }
    return false;
}

void FolderPanel::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!outlined()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(folderColor(), 2));
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide reaches 1 to each side of its path. Moving the path in by 1 keeps the whole
    // stroke inside the widget, on the outer 2 of the 4 that the layout leaves as margin.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void FolderPanel::dragEnterEvent(QDragEnterEvent* event) {
    // source() is set only for a drag that began in this program, which lets dropPayload() tell
    // own drags from foreign ones.
    const auto payload = dropPayload(event->mimeData(), event->source() != nullptr);
    if (!dragEntered(payload)) {
        event->ignore();
        return;
    }
    const bool alt = event->modifiers() & Qt::AltModifier;
    // The action chosen here gives the cursor its sign during the drag. It is a preview; what the
    // drop does is settled in dropped().
    event->setDropAction(drop::hoverOperation(drop::isDocRefDrag(payload), alt) == DropOperation::move
                             ? Qt::MoveAction
                             : Qt::CopyAction);
    event->accept();
}

// Worked out anew on each move, because the Alt key may be pressed or released on the way. The
// payload is not tested again: Qt sends no moves to a widget that ignored the enter event.
void FolderPanel::dragMoveEvent(QDragMoveEvent* event) {
    const auto payload = dropPayload(event->mimeData(), event->source() != nullptr);
    const bool alt = event->modifiers() & Qt::AltModifier;
    event->setDropAction(drop::hoverOperation(drop::isDocRefDrag(payload), alt) == DropOperation::move
                             ? Qt::MoveAction
                             : Qt::CopyAction);
    event->accept();
}

void FolderPanel::dragLeaveEvent(QDragLeaveEvent* event) {
    dragLeft();
    event->accept();
}

void FolderPanel::dropEvent(QDropEvent* event) {
    const auto payload = dropPayload(event->mimeData(), event->source() != nullptr);
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (!dropped(payload, alt)) {
        event->ignore();
        return;
    }
    // Only an internal reference dragged without Alt is reported as a move. Files from outside are
    // reported as a copy, since a source that is told "move" may remove its originals.
    event->setDropAction(alt || !drop::isDocRefDrag(payload) ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

// ---- Several documents ----

MultiSelectionPanel::MultiSelectionPanel(InfoPanelViewModel& panel, std::optional<DocumentSource> iconSource,
                                         QWidget* parent)
    : QWidget(parent), panel_(panel), iconSource_(std::move(iconSource)) {
    setObjectName(QStringLiteral("kb-panel-multi"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    auto& window = panel_.window();
    watches_.emplace_back(window.scope().documents.changed, [this] { follow(); });
    watches_.emplace_back(window.manager().projects.changed, [this] { follow(); });
    connect(&window.state(), &KnowledgeBaseState::selectionChanged, this, &MultiSelectionPanel::follow);
    connect(&window.state(), &KnowledgeBaseState::panelChanged, this, &MultiSelectionPanel::follow);
    // A search typed or its results changing changes which selected rows are listed.
    connect(&window.state(), &KnowledgeBaseState::searchChanged, this, &MultiSelectionPanel::follow);
    follow();
}

MultiSelectionPanel::~MultiSelectionPanel() = default;

// The documents the buttons act on, worked out at the click and not taken from the last build. Its
// filter must agree with the one in follow(), or a button would name another number of files than
// it handles.
std::vector<KBDocument> MultiSelectionPanel::selected() const {
    auto documents = inspector::selectedInOrder(panel_.window().state().selection().selectedDocIds,
                                                panel_.window().scope().documents());
    // Of a selection a search hides, the rows it lists.
    if (const auto only = panel_.list().listedOnly())
        std::erase_if(documents, [&](const KBDocument& d) { return !only->count(d.id); });
    return documents;
}

void MultiSelectionPanel::deleteSelection() {
    panel_.list().requestDelete(selected(), std::nullopt);
}

void MultiSelectionPanel::rename() {
    panel_.window().dialogs().requestAiRename(selected());
}

// Asks the running rename task to stop and does nothing without one. The progress row stays until
// the state drops its progress and follow() runs again.
void MultiSelectionPanel::stop() {
    if (const auto& task = panel_.window().state().panel().kiUmbenennenAufgabe) task->cancel();
}

void MultiSelectionPanel::follow() {
    // One pass over the store's documents, in place: the count, the size, the first rows and a
    // digest of what the panel shows of each, so that a large selection is not copied.
    const auto& state = panel_.window().state();
    const auto& ids = state.selection().selectedDocIds;
    // Pointers into the store's own list: they hold only while this call runs and the list is
    // unchanged, so none may be kept or captured by a widget.
    std::vector<const KBDocument*> docs;
    std::size_t selectedCount = 0;
    std::int64_t bytes = 0;
    std::size_t digest = 0;
    // The earlier digest is shifted into each step, so order counts too: the same documents in
    // another order give another digest and a rebuild.
    const auto mix = [&digest](std::size_t h) { digest ^= h + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2); };
    const auto only = panel_.list().listedOnly();
    if (!ids.empty())
        for (const auto& d : panel_.window().scope().documents()) {
            if (!state.isSelectedDocument(d.id) || (only && !only->count(d.id))) continue;
            ++selectedCount;
            bytes += d.byteSize;
            mix(std::hash<std::string>{}(d.id));
            mix(std::hash<std::string>{}(d.filename));
            // The revision is passed to the row's icon below. Without it in the digest, a file
            // replaced by one of equal name and size would keep its old icon.
            mix(std::hash<std::int64_t>{}(d.fileRevision));
            // Only the first rows are kept for display; count, size and digest run on over the
            // whole selection.
            if (docs.size() < inspector::selectionRowLimit) docs.push_back(&d);
        }
    const auto role = panel_.list().myShareRole();
    const auto commands = inspector::selectionCommands(role);
    const auto& progress = panel_.window().state().panel().kiUmbenennen;
    // Two flags, then the progress if there is one, count, bytes and digest. Both commands
    // allowed, 2 of 10 renamed and 25 files selected give 11:2/10:25: followed by bytes and
    // digest. The key is never empty, so the first call builds.
    std::string key = std::to_string(commands.remove) + std::to_string(commands.rename);
    if (progress) key += ":" + std::to_string(progress->first) + "/" + std::to_string(progress->second);
    key += ':' + std::to_string(selectedCount) + ':' + std::to_string(bytes) + ':' + std::to_string(digest);
    if (key == shown_) return;
    // During a rename each finished file changes the key. Without this wait a press on Stop could
    // lose its button before the release. shown_ is still the old key, so the repeated call
    // rebuilds.
    if (putOffWhileHeldDown(*this, *this, [this] { follow(); })) return;
    shown_ = key;
    clear(layout_);
    const int count = static_cast<int>(selectedCount);
    layout_->addSpacing(24);
    layout_->addWidget(symbolLabel("square.on.square", Style::color(SemanticColor::secondaryLabel), 44, this));
    auto* title = semibold(pluralForm(count, tr("%1 file selected"), tr("%1 files selected")).arg(count), 13,
                           SemanticColor::label, this);
    title->setObjectName(QStringLiteral("kb-panel-multi-title"));
    title->setAlignment(Qt::AlignCenter);
    layout_->addWidget(title);
    auto* size = Style::label(sizeText(bytes), 11, SemanticColor::secondaryLabel, this);
    size->setObjectName(QStringLiteral("kb-panel-multi-size"));
    size->setAlignment(Qt::AlignCenter);
    layout_->addWidget(size);
    if (commands.remove) {
        layout_->addSpacing(2);
        auto* remove = new QPushButton(Symbols::icon("trash", Style::color(SemanticColor::systemRed), 12),
                                       pluralForm(count, tr("Delete %1 file"), tr("Delete %1 files")).arg(count), this);
        remove->setFont(Style::font(12));
        Style::identify(remove, QStringLiteral("kb-panel-delete-selection"));
        connect(remove, &QPushButton::clicked, this, &MultiSelectionPanel::deleteSelection);
        layout_->addWidget(centred(remove, this));
    }
    // A rename under way shows its progress in place of the rename button, so a second one cannot
    // be started from here. The row appears even if the role allows no renaming.
    if (progress) {
        layout_->addSpacing(2);
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("kb-panel-rename-progress"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        const auto [value, maximum] = inspector::renamingBar(progress->first, progress->second);
        auto* bar = new QProgressBar(row);
        bar->setRange(0, maximum);
        bar->setValue(value);
        bar->setTextVisible(false);
        auto* stopButton = new QPushButton(tr("Stop"), row);
        stopButton->setFont(Style::font(11));
        Style::identify(stopButton, QStringLiteral("kb-panel-rename-stop"));
        connect(stopButton, &QPushButton::clicked, this, &MultiSelectionPanel::stop);
        // The text names the file being worked on, one past the first number: a progress of 2 and
        // 10 reads "Renaming 3 of 10 …".
        auto* text = addProgressRow(h, bar, tr("Renaming %1 of %2 …").arg(progress->first + 1).arg(progress->second),
                                    stopButton, row);
        text->setObjectName(QStringLiteral("kb-panel-rename-progress-text"));
        layout_->addWidget(row);
    } else if (commands.rename) {
        layout_->addSpacing(2);
        auto* rename = new QPushButton(
            Symbols::icon("wand.and.stars", Style::color(SemanticColor::accent), 12),
            pluralForm(count, tr("Rename %1 file with AI"), tr("Rename %1 files with AI")).arg(count), this);
        rename->setFont(Style::font(12));
        rename->setToolTip(
            tr("Reads each file and names it “Date - Type - Details”, in the knowledge store and in "
               "the file manager. One model call per file."));
        Style::identify(rename, QStringLiteral("kb-panel-rename-selection"));
        connect(rename, &QPushButton::clicked, this, &MultiSelectionPanel::rename);
        layout_->addWidget(centred(rename, this));
    }
    layout_->addWidget(Style::divider(this));
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("kb-panel-multi-rows"));
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(4);
    for (std::size_t i = 0; i < docs.size() && i < inspector::selectionRowLimit; ++i) {
        const auto& d = *docs[i];
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("kb-panel-multi-row"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* icon = new DocumentFileIcon(row, iconSource_);
        icon->setInput({d.id, d.filename, 14, false, KBBrowser::isEmailDoc(d), d.fileRevision});
        icon->setFixedSize(14, 14);
        h->addWidget(icon);
        // A long name is shortened in its middle, keeping its extension, and shown whole as its tooltip.
        auto* name = new EllipsisLabel(shownName(d.filename), row, Qt::ElideMiddle);
        name->setObjectName(QStringLiteral("kb-panel-multi-name"));
        name->setTextFormat(Qt::PlainText);
        name->setFont(Style::font(11));
        Style::tint(name, Style::color(SemanticColor::label));
        h->addWidget(name, 1);
        lv->addWidget(row);
    }
    layout_->addWidget(list);
    // Only whether moreLine() answers is used; the wording is made here so that it can be
    // translated. If the limit were 10, 25 selected files would read "… and 15 more".
    if (const auto more = inspector::moreLine(selectedCount, inspector::selectionRowLimit)) {
        auto* line = Style::label(tr("… and %1 more").arg(count - static_cast<int>(inspector::selectionRowLimit)), 11,
                                  SemanticColor::secondaryLabel, this);
        line->setObjectName(QStringLiteral("kb-panel-multi-more"));
        layout_->addWidget(line);
    }
}

// ---- Website ----

HostPanel::HostPanel(InfoPanelViewModel& panel, std::string host, QWidget* parent)
    : QWidget(parent), panel_(panel), host_(std::move(host)) {
    setObjectName(QStringLiteral("kb-panel-host"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // The host is fixed for the panel's life, so the selection is not watched: only the documents,
    // and the projects for the role, can change what it shows.
    watches_.emplace_back(panel_.window().scope().documents.changed, [this] { follow(); });
    watches_.emplace_back(panel_.window().manager().projects.changed, [this] { follow(); });
    follow();
}

HostPanel::~HostPanel() = default;

std::vector<KBDocument> HostPanel::pages() const {
    return inspector::hostPages(host_, panel_.window().scope().documents());
}

void HostPanel::openWebsite() {
    // The opener is read from the info panel at the click, so a hook set after this panel was made
    // still applies.
    openAddress(panel_.documentHooks.openURL, inspector::websiteAddress(host_, panel_.window().scope().documents()));
}

void HostPanel::fetchAgain() {
    panel_.window().state().updateDialogs(
        [&](auto& d) { d.crawlTarget = crawlTarget(host_, panel_.window().scope().documents()); });
}

// Only records the host in the dialog state; no page is removed at this point.
void HostPanel::removeWebsite() {
    panel_.window().state().updateDialogs([&](auto& d) { d.hostToDelete = host_; });
}

void HostPanel::follow() {
    const auto found = pages();
    const bool removable = inspector::hostRemovable(panel_.list().myShareRole());
    // The flag, then a line per page with id, name and size: one removable page p1 named Home of
    // 120 bytes gives 1, a line break, and p1, Home and 120 parted by tabs. All pages count, also
    // those past the row limit, because the total above the rows includes them.
    std::string key = std::to_string(removable);
    for (const auto& d : found) key += '\n' + d.id + '\t' + d.filename + '\t' + std::to_string(d.byteSize);
    if (key == shown_) return;
    // As in the other panels, a pressed button outlives the change: the rebuild waits and shown_
    // keeps its old value until it happens.
    if (putOffWhileHeldDown(*this, *this, [this] { follow(); })) return;
    shown_ = key;
    clear(layout_);
    layout_->addSpacing(24);
    layout_->addWidget(symbolLabel("globe", accentAt(0.85), 44, this));
    auto* name = semibold(qs(host_), 13, SemanticColor::label, this);
    name->setObjectName(QStringLiteral("kb-host-name"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout_->addWidget(name);
    // Count and size cover all pages of the host, not just the rows listed below.
    auto* counts =
        Style::label(tr("%1 · %2").arg(counted(static_cast<qlonglong>(found.size()), tr("page"), tr("pages")),
                                       sizeText(inspector::totalBytes(found))),
                     11, SemanticColor::secondaryLabel, this);
    counts->setObjectName(QStringLiteral("kb-host-counts"));
    counts->setAlignment(Qt::AlignCenter);
    layout_->addWidget(counts);
    layout_->addWidget(Style::divider(this));
    auto* open = linkButton(tr("Open Website in Browser"), "safari", QStringLiteral("kb-host-open"), 12, this);
    connect(open, &QPushButton::clicked, this, &HostPanel::openWebsite);
    layout_->addWidget(open);
    auto* again = linkButton(tr("Fetch Again …"), "arrow.clockwise", QStringLiteral("kb-host-recrawl"), 12, this);
    connect(again, &QPushButton::clicked, this, &HostPanel::fetchAgain);
    layout_->addWidget(again);
    if (removable) {
        auto* remove = linkButton(tr("Remove all pages of this website"), "trash", QStringLiteral("kb-host-delete"), 12,
                                  this, SemanticColor::systemRed);
        connect(remove, &QPushButton::clicked, this, &HostPanel::removeWebsite);
        layout_->addWidget(remove);
    }
    layout_->addWidget(Style::divider(this));
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    for (std::size_t i = 0; i < found.size() && i < inspector::hostRowLimit; ++i) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("kb-host-page"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addWidget(symbolLabel("doc.text", secondary, 11, row));
        auto* file = Style::label(shownName(found[i].filename), 11, SemanticColor::label, row, false);
        file->setTextFormat(Qt::PlainText);
        h->addWidget(file, 1);
        layout_->addWidget(row);
    }
    if (inspector::moreLine(found.size(), inspector::hostRowLimit)) {
        // The subtraction is unsigned, so it relies on moreLine() answering only when there are
        // more pages than the limit.
        auto* line = Style::label(tr("… and %1 more").arg(static_cast<int>(found.size() - inspector::hostRowLimit)), 11,
                                  SemanticColor::secondaryLabel, this);
        line->setObjectName(QStringLiteral("kb-host-more"));
        layout_->addWidget(line);
    }
}

// ---- Registration ----

void registerInspectorParts() {
    auto& parts = KnowledgeBaseParts::shared();
    // The sections of the document panel stand in its places; each takes the panel's document.
    const auto section = [&parts](const char* name, auto make) {
        // `make` is captured by copy, because the factory is kept by the registry and can run
        // after this function and its lambdas are gone. `parts` is captured by reference and used
        // only during the registration.
        parts.add(QString::fromLatin1(name), [make](KnowledgeBaseViewModel&, QWidget* parent) -> QWidget* {
            DocumentPanel* document = documentPanelOf(parent);
            // Outside a document panel there is no document to show. An empty widget keeps the
            // place filled, so the caller gets a widget in either case.
            if (!document) return new QWidget(parent);
            return make(document->model().panel(), document->model().docId(), parent);
        });
    };
    section("panel-tags", [](InfoPanelViewModel& panel, const std::string& id, QWidget* parent) -> QWidget* {
        return new PanelTagsSection(panel, PanelTagsSection::Owner::document, id, parent);
    });
    section("panel-fields", [](InfoPanelViewModel& panel, const std::string& id, QWidget* parent) -> QWidget* {
        return new PanelFieldsSection(panel, id, parent);
    });
    // Attributes and field values share one section class; the kind passed here is what separates
    // this entry from the next.
    section("panel-attributes", [](InfoPanelViewModel& panel, const std::string& id, QWidget* parent) -> QWidget* {
        return new PanelValuesSection(panel, id, PanelValuesSection::Kind::attributes, parent);
    });
    section("panel-field-values", [](InfoPanelViewModel& panel, const std::string& id, QWidget* parent) -> QWidget* {
        return new PanelValuesSection(panel, id, PanelValuesSection::Kind::fieldValues, parent);
    });
    section("panel-rows", [](InfoPanelViewModel& panel, const std::string& id, QWidget* parent) -> QWidget* {
        return new PanelRowsSection(panel, id, {}, parent);
    });
    parts.add(QStringLiteral("info-panel-folder"), [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
        InfoPanelViewModel* panel = panelModelOf(parent);
        const auto& id = window.state().selection().selectedFolderId;
        // Both are needed: the enclosing info panel and a folder selected at this moment. If
        // either is missing, an empty widget stands in.
        if (!panel || !id) return new QWidget(parent);
        // The panel copies the id and stays with that folder, so another selection needs another
        // panel. The empty hooks make it use the info panel's opener and defaultDrop().
        return new FolderPanel(*panel, *id, {}, parent);
    });
    parts.add(QStringLiteral("info-panel-multi"), [](KnowledgeBaseViewModel&, QWidget* parent) -> QWidget* {
        InfoPanel* panel = infoPanelOf(parent);
        if (!panel) return new QWidget(parent);
        // The selection is not passed on: this panel reads it from the window state and follows
        // it, so it can serve one selection after another.
        return new MultiSelectionPanel(panel->model(), panel->iconSource(), parent);
    });
    parts.add(QStringLiteral("info-panel-host"), [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
        InfoPanelViewModel* panel = panelModelOf(parent);
        const auto& host = window.state().selection().selectedHost;
        if (!panel || !host) return new QWidget(parent);
        // Like the folder's id, the host is copied, and the panel keeps showing it when the
        // selection moves on.
        return new HostPanel(*panel, *host, parent);
    });
}

}  // namespace kelvane
