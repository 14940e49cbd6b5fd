/*
 * Builds the knowledge store's window: a tab bar in project mode, one content widget below it, and
 * the dialogs over it. Arguments arrive as dynamic properties, are gathered and then handed to the
 * model; its signals lead back to followContent(), which compares a key and swaps the content when
 * the key differs. Dialogs are driven by the model's state: a slot per sheet watches one field,
 * and closing resets that field. registerView() has to run before a view is made, because the
 * content is put together from parts registered by name.
 */
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"

#include "Kelvane/knowledge/ui/fields/FieldFooter.h"
#include "Kelvane/knowledge/ui/fields/FieldSetSection.h"
#include "Kelvane/knowledge/ui/settings/MailIntegrationSection.h"
#include "Kelvane/knowledge/ui/settings/StoreFigureSections.h"
#include "Kelvane/knowledge/ui/settings/WebSharingSection.h"

#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/header/DocumentSearchRow.h"
#include "Kelvane/knowledge/ui/header/DocumentFilterRow.h"
#include "Kelvane/knowledge/ui/header/DocumentHeaderBar.h"
#include "Kelvane/knowledge/ui/panel/InfoPanel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseAlerts.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsSections.h"

#include "Kelvane/api/APIServer.h"
#include "Kelvane/crawler/WebCrawler.h"
#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/chat/ui/CustomCommandsEditor.h"
#include "Kelvane/chat/ui/CustomCommandsModel.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/StoreSettingsRules.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/ScrollPlace.h"
#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <any>
#include <type_traits>

namespace kelvane {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* secondary(const QString& text, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(size));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, p));
    label->setPalette(p);
    return label;
}

// Ownership passes down through the parents: the scroll area owns the holder and the holder takes
// over inner, so callers may create inner without a parent. The stretch takes up spare height and
// keeps short content at the top.
QScrollArea* scrollAround(QWidget* inner, int margin, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* holder = new QWidget(scroll);
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(margin, margin, margin, margin);
    inner->setParent(holder);
    v->addWidget(inner);
    v->addStretch();
    scroll->setWidget(holder);
    new ScrollPlace(*scroll);
    return scroll;
}

}  // namespace

// Tab bar and content are built from the model before its signals are connected, so the handlers
// find a complete view. The sheets and alerts come last, as they sit over the content.
KnowledgeBaseView::KnowledgeBaseView(KnowledgeBaseViewModel::Services services,
                                     KnowledgeBaseViewModel::Arguments arguments, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<KnowledgeBaseViewModel>(services, std::move(arguments))) {
    setObjectName(QStringLiteral("knowledge-base"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Style::color(SemanticColor::windowBackground, p));
    setPalette(p);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Setting a new dynamic property sends an event, so these lines already make event() plan a
    // takeArguments(). Starting from the model's own project and mode means that it reads the same
    // two back if nobody sets others in the meantime.
    setProperty("projectId", q(model_->projectId()));
    setProperty("mode", model_->mode() == KnowledgeBaseViewModel::Mode::projectTabs ? QStringLiteral("projectTabs")
                                                                                    : QStringLiteral("documents"));
    setProperty("neueVorlage", QVariant());
    rebuildTabBar();
    followContent();
    auto& m = *model_;
    // The mode may have changed with the arguments, and with it whether there is a tab bar at all,
    // so the bar is rebuilt first. Selection changes leave the bar in place and move its mark.
    connect(&m, &KnowledgeBaseViewModel::argumentsChanged, this, [this] {
        rebuildTabBar();
        followContent();
    });
    connect(&m, &KnowledgeBaseViewModel::contentChanged, this, &KnowledgeBaseView::followContent);
    connect(&m, &KnowledgeBaseViewModel::formChanged, this, &KnowledgeBaseView::followContent);
    connect(&m.state(), &KnowledgeBaseState::selectionChanged, this, [this] {
        followTab();
        followContent();
    });
    connect(&m.state(), &KnowledgeBaseState::dialogsChanged, this, [this] {
        const auto& v = model_->state().dialogs().neueVorlage;
        // Mirrors the state's value as a property of the view. An invalid QVariant removes a
        // dynamic property, so "none" and an empty text remain distinct.
        setProperty("neueVorlage", v ? QVariant(q(*v)) : QVariant());
        followTemplateAlert();
    });
    wireSheets();
    alerts_ = new KnowledgeBaseAlerts(*model_, this);
}

// model_ and commands_ are members and are destroyed when this body ends, whereas QWidget deletes
// its children only after that. Left to Qt, the children would outlive the model they refer to.
KnowledgeBaseView::~KnowledgeBaseView() {
    // Children that read the model go first, also a replaced content still waiting for its
    // deferred deletion.
    delete content_;
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// Setting projectId, mode and smartSearchId one after the other sends three events, but the first
// starts the timer and the other two find the flag set, so takeArguments() runs once. Acting on
// each event would briefly combine the new project with the old mode.
bool KnowledgeBaseView::event(QEvent* e) {
    if (e->type() == QEvent::DynamicPropertyChange) {
        // The detail area sets several properties in a row; take them over together.
        if (!argumentsPending_) {
            argumentsPending_ = true;
            // With this as the timer's context, the call is dropped if the view is destroyed
            // first. The flag is cleared before the arguments are taken, so a property set during
            // that call plans another round.
            QTimer::singleShot(0, this, [this] {
                argumentsPending_ = false;
                takeArguments();
            });
        }
    } else if (e->type() == QEvent::WindowActivate) {
        model_->windowActivated(window());
    }
    return QWidget::event(e);
}

// The host window is known only now, as the view may have been placed in another window since it
// was made. If arguments are pending, takeArguments() calls shown() in place of this method.
void KnowledgeBaseView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    model_->setHostWindow(window());
    // Arguments on their way: the window's tasks start with them, not for the stand-in.
    if (!argumentsPending_) model_->shown();
}

void KnowledgeBaseView::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    model_->hidden();
}

// Reads the properties as one set. Any mode text other than "projectTabs" means documents,
// including an unset one.
void KnowledgeBaseView::takeArguments() {
    KnowledgeBaseViewModel::Arguments a;
    a.projectId = property("projectId").toString().toStdString();
    a.mode = property("mode").toString() == QLatin1String("projectTabs") ? KnowledgeBaseViewModel::Mode::projectTabs
                                                                         : KnowledgeBaseViewModel::Mode::documents;
    const std::string smartId = property("smartSearchId").toString().toStdString();
    if (!smartId.empty()) {
        for (const auto& s : model_->manager().allSmartSearches())
            if (s.id == smartId) a.smartSearch = s;
        // An id with no matching smart search is still passed on, as a record holding nothing but
        // the id. Dropping it would turn the request into one for the plain project.
        if (!a.smartSearch) {
            KBSmartSearch unknown;
            unknown.id = smartId;
            a.smartSearch = unknown;
        }
    }
    // An empty project id leaves the model's current arguments as they are. shown() follows either
    // way, since showEvent() may have left that call to this method.
    if (!a.projectId.empty()) model_->setArguments(std::move(a));
    if (isVisible()) model_->shown();
}

// Deleting the bar also deletes the button group inside it, so both pointers are cleared; in
// documents mode they stay null and followTab() returns early.
void KnowledgeBaseView::rebuildTabBar() {
    delete tabBar_;
    tabBar_ = nullptr;
    tabs_ = nullptr;
    if (model_->mode() != KnowledgeBaseViewModel::Mode::projectTabs) return;
    tabBar_ = new QWidget(this);
    tabBar_->setObjectName(QStringLiteral("kb-subtabs-bar"));
    auto* v = new QVBoxLayout(tabBar_);
    v->setContentsMargins(20, 12, 20, 0);
    auto* group = new QWidget(tabBar_);
    group->setObjectName(QStringLiteral("kb-subtabs"));
    // Too narrow for one line, the segments wrap onto a second: every tab stays in sight.
    auto* g = new FlowLayout(group, 0);
    tabs_ = new QButtonGroup(group);
    tabs_->setExclusive(true);
    for (SubTab tab : model_->pickerTabs()) {
        auto* b = new QPushButton(onControl(KnowledgeBaseViewModel::tabTitle(tab)), group);
        b->setObjectName(QStringLiteral("kb-subtab-") + q(subTabRaw(tab)));
        b->setCheckable(true);
        b->setFlat(false);
        // The tab's enum value serves as button id, so a click and followTab() convert between the
        // two with a plain cast. The value must not be -1, which QButtonGroup takes as a request
        // to choose an id itself.
        tabs_->addButton(b, static_cast<int>(tab));
        g->addWidget(b);
    }
    // idClicked comes from the user's click and not from setChecked(), so followTab() can mark a
    // button without selecting the tab a second time.
    connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { model_->selectTab(static_cast<SubTab>(id)); });
    v->addWidget(group);
    // Inserted at the front, because after a change of arguments the old content may still be in
    // the layout and the bar belongs above it.
    layout_->insertWidget(0, tabBar_);
    followTab();
}

// Moves the mark to the state's tab, so a tab chosen elsewhere in the program shows here too.
void KnowledgeBaseView::followTab() {
    if (!tabs_) return;
    const int id = static_cast<int>(model_->state().selection().subTab);
    if (auto* b = tabs_->button(id)) {
        b->setChecked(true);
    } else if (auto* checked = tabs_->checkedButton()) {
        // A tab without an entry: none is shown as selected.
        tabs_->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // this one step and restored at once.
        checked->setChecked(false);
        tabs_->setExclusive(true);
    }
}

// Two equal keys mean that the content can stay. In documents mode the key is the project and the
// kind of content, such as "documents:p1:0". In tabs mode it is the project, the tab and the names
// of the form's sections, so a section that appears or goes leads to a new form. A change that
// does not touch the key leaves the widgets in place, along with their scroll position and input.
std::string KnowledgeBaseView::contentKey() const {
    const auto& m = *model_;
    if (m.mode() == KnowledgeBaseViewModel::Mode::documents)
        return "documents:" + m.projectId() + ":" + std::to_string(static_cast<int>(m.documentsContent()));
    std::string key = "tabs:" + m.projectId() + ":" + subTabRaw(m.state().selection().subTab);
    for (const auto& s : m.formSections()) key += ":" + s.name;
    return key;
}

// Can be called after any signal, even twice for the same change: the second call finds the same
// key and returns.
void KnowledgeBaseView::followContent() {
    const std::string key = contentKey();
    if (key == contentKey_ && content_) return;
    contentKey_ = key;
    if (content_) {
        layout_->removeWidget(content_);
        delete content_;
    }
    // Released after the old content, because the commands editor in it refers to this model.
    // makeCommands() creates a new one when that tab is built.
    commands_.reset();
    content_ = makeContent();
    layout_->addWidget(content_, 1);
}

// In documents mode the model has already decided which of the three pages applies. In tabs mode,
// commands and templates have pages of their own and the other tabs share the form, which differs
// by its sections.
QWidget* KnowledgeBaseView::makeContent() {
    if (model_->mode() == KnowledgeBaseViewModel::Mode::documents) {
        switch (model_->documentsContent()) {
            case KnowledgeBaseViewModel::DocumentsContent::filesLayout: return makeFilesLayout();
            case KnowledgeBaseViewModel::DocumentsContent::needsFolder: return makeNeedsFolder();
            case KnowledgeBaseViewModel::DocumentsContent::missingProject: return makeMissingProject();
        }
    }
    switch (model_->state().selection().subTab) {
        case SubTab::commands: return makeCommands();
        case SubTab::templates: return makeTemplates();
        default: return makeForm();
    }
}

// Stacks header, filter row and divider at their natural height and gives the rest to the content
// area. The parts are fetched by name and share the one model, so they meet through its state and
// not through each other.
QWidget* KnowledgeBaseView::makeFilesLayout() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("kb-project-files"));
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    box->setPalette(p);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto& parts = KnowledgeBaseParts::shared();
    v->addWidget(parts.make(QStringLiteral("header-bar"), *model_, box));
    v->addWidget(parts.make(QStringLiteral("filter-row"), *model_, box));
    // Pasted web addresses open the crawl sheet; pasted files are the content area's.
    auto* pasteAction = new QAction(box);
    pasteAction->setObjectName(QStringLiteral("kb-paste"));
    pasteAction->setShortcut(QKeySequence::Paste);
    // Works while the focus is in this box or below it. A focused text field claims the paste keys
    // for itself before the shortcut is tried, so pasting into the search keeps its usual meaning.
    pasteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(pasteAction, &QAction::triggered, this, &KnowledgeBaseView::paste);
    box->addAction(pasteAction);
    auto* divider = Style::divider(box);
    divider->setObjectName(QStringLiteral("kb-files-divider"));
    v->addWidget(divider);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(parts.make(QStringLiteral("content-area"), *model_, box), 1);
    // The content area places the info panel itself; its stand-in does not.
    if (model_->showInfoPanel() && !parts.contains(QStringLiteral("content-area")))
        row->addWidget(parts.make(QStringLiteral("info-panel"), *model_, box));
    v->addLayout(row, 1);
    return box;
}

QWidget* KnowledgeBaseView::makeNeedsFolder() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(40, 40, 40, 40);
    QWidget* piece = KnowledgeBaseParts::shared().make(QStringLiteral("needs-folder"), *model_, box);
    v->addWidget(piece, 1);
    box->setObjectName(QStringLiteral("kb-needs-folder"));
    return box;
}

// Needs nothing from the model: symbol, title and text are fixed, centred by the stretches above
// and below.
QWidget* KnowledgeBaseView::makeMissingProject() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("kb-missing-project"));
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->addStretch();
    auto* column = new QVBoxLayout();
    column->setSpacing(14);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(
        Symbols::pixmap("folder.badge.questionmark", Style::color(SemanticColor::secondaryLabel, palette()), 34));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("This knowledge store no longer exists"), box);
    title->setObjectName(QStringLiteral("kb-missing-project-title"));
    title->setFont(Style::font(15, true));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* text = secondary(tr("It was probably removed, or it was never fully created – a new knowledge store is only "
                              "kept once you have chosen its folder. Pick another one in the sidebar."),
                           12, box);
    text->setObjectName(QStringLiteral("kb-missing-project-text"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(420);
    // A wrapped label in nested layouts can be given less height than its lines need. The height
    // is asked for after font and wrapping are set, as both affect it, and for the same 420 that
    // fixes the width.
    text->setMinimumHeight(text->heightForWidth(420));
    column->addWidget(text, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch();
    return box;
}

// Builds one block per section in the model's order. The section's name does double duty: it finds
// the registered part and names the widget. An empty header or footer gets no label, so it leaves
// no gap. The form starts without a parent and is taken over by scrollAround().
QWidget* KnowledgeBaseView::makeForm() {
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("kb-form-sections"));
    auto* v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(20);
    for (const auto& s : model_->formSections()) {
        auto* section = new QWidget(form);
        section->setObjectName(QStringLiteral("kb-section-") + q(s.name));
        auto* sv = new QVBoxLayout(section);
        sv->setContentsMargins(0, 0, 0, 0);
        sv->setSpacing(6);
        if (!s.header.isEmpty()) {
            auto* header = new QLabel(s.header, section);
            header->setObjectName(QStringLiteral("kb-section-header"));
            header->setFont(Style::font(13, true));
            sv->addWidget(header);
        }
        sv->addWidget(KnowledgeBaseParts::shared().make(q(s.name), *model_, section));
        if (!s.footer.isEmpty()) {
            auto* footer = secondary(s.footer, 11, section);
            footer->setObjectName(QStringLiteral("kb-section-footer"));
            footer->setWordWrap(true);
            sv->addWidget(footer);
        }
        v->addWidget(section);
    }
    auto* scroll = scrollAround(form, 20, this);
    scroll->setObjectName(QStringLiteral("kb-form"));
    return scroll;
}

QWidget* KnowledgeBaseView::makeCommands() {
    // The editor keeps a reference to this model, so the view holds it as a member and
    // followContent() releases it after the editor.
    commands_ = std::make_unique<CustomCommandsModel>(model_->projectId(), true, model_->manager().store(),
                                                      model_->notifications());
    auto* editor = new CustomCommandsEditor(*commands_);
    auto* scroll = scrollAround(editor, 20, this);
    scroll->setObjectName(QStringLiteral("kb-commands"));
    return scroll;
}

QWidget* KnowledgeBaseView::makeTemplates() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("kb-templates"));
    // The properties are set before the view is made, so they can already be read from the parent
    // passed in the context. The box takes its values once, when it is built.
    box->setProperty("projectId", q(model_->projectId()));
    const auto& fresh = model_->state().dialogs().neueVorlage;
    box->setProperty("neueVorlage", fresh ? QVariant(q(*fresh)) : QVariant());
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    ViewContext context{box, model_->windowState(), {}};
    v->addWidget(ViewRegistry::shared().make(QStringLiteral("document-templates"), context));
    return box;
}

namespace {

// Gives a sheet's record an identity: none means closed, and a different text means that another
// record is to be shown. The branches must be constexpr, because a document has a field id, other
// records a method id(), and a string neither; an ordinary if would not compile for every type.
template <typename T>
std::optional<std::string> idOf(const std::optional<T>& record) {
    if (!record) return std::nullopt;
    if constexpr (std::is_same_v<T, KBDocument>)
        return record->id;
    else if constexpr (std::is_same_v<T, std::string>)
        return *record;
    else if constexpr (std::is_same_v<T, std::any>) {
        // The clean-up target tells its sheets apart by kind.
        if (const auto* ziel = std::any_cast<KBBrowser::AufraeumZiel>(&*record)) return ziel->id();
        return std::string("shown");
    } else
        return record->id();
}

// A plain switch has no record to tell apart, so it knows just open and closed.
std::optional<std::string> idOf(bool open) {
    return open ? std::optional<std::string>("shown") : std::nullopt;
}

// Copies the record into a std::any, so the sheets can share one signature whatever their record
// type; the maker has to cast it back to exactly T. A T that is std::any is copied as it stands
// and not wrapped a second time.
template <typename T>
std::any recordOf(const std::optional<T>& record) {
    if (!record) return {};
    return *record;
}

// The result holds a bool even when the value is false, so whether the sheet is open is to be read
// from idOf() and not from an empty any.
std::any recordOf(bool open) {
    return open;
}

}  // namespace

// Ties each sheet's name to one field of the state. Opening is setting that field and closing is
// clearing it; no other code has to hold the dialog.
void KnowledgeBaseView::wireSheets() {
    auto& st = model_->state();
    // Each slot: where its record lives in the state, and how it is set back to none.
    auto add = [this](const QString& name, std::function<std::optional<std::string>()> identity,
                      std::function<std::any()> record, std::function<void()> clear) {
        auto* slot =
            new SheetSlot(this, {std::move(identity),
                                 [this, name, record](QWidget* parent) {
                                     return KnowledgeBaseParts::shared().makeSheet(name, *model_, record(), parent);
                                 },
                                 std::move(clear)});
        sheets_.emplace_back(name, slot);
    };
// A macro, because group, update method and field are different members for each sheet. For
// "qa-editor" it reads st.dialogs().showQASheet and on closing sets it to false through
// st.updateDialogs(). The last argument must fit the field: std::nullopt for a record, false for a
// switch.
#define KB_SHEET(name, group, update, field, empty)                                                                   \
    add(                                                                                                              \
        QStringLiteral(name), [&st] { return idOf(st.group().field); }, [&st] { return recordOf(st.group().field); }, \
        [&st] { st.update([](auto& g) { g.field = empty; }); })
    KB_SHEET("folder-name", dialogs, updateDialogs, folderSheetTarget, std::nullopt);
    KB_SHEET("crawler", dialogs, updateDialogs, crawlTarget, std::nullopt);
    KB_SHEET("new-tag", dialogs, updateDialogs, newTagDocId, std::nullopt);
    KB_SHEET("document-note", dialogs, updateDialogs, noteDocToEdit, std::nullopt);
    KB_SHEET("document-deadline", dialogs, updateDialogs, deadlineDocToEdit, std::nullopt);
    KB_SHEET("rename-document", dialogs, updateDialogs, renameDocTarget, std::nullopt);
    KB_SHEET("send-document", dialogs, updateDialogs, sendDocTarget, std::nullopt);
    KB_SHEET("document-versions", dialogs, updateDialogs, versionsDocTarget, std::nullopt);
    KB_SHEET("image-document-editor", dialogs, updateDialogs, imageDocToEdit, std::nullopt);
    KB_SHEET("version-conflict", dialogs, updateDialogs, pendingConflictDrop, std::nullopt);
    KB_SHEET("aufraeum", dialogs, updateDialogs, aufraeumZiel, std::nullopt);
    KB_SHEET("qa-editor", dialogs, updateDialogs, showQASheet, false);
    KB_SHEET("smart-folder-new", dialogs, updateDialogs, smartFolderNeu, false);
    KB_SHEET("record-audio", dialogs, updateDialogs, showRecordSheet, false);
    KB_SHEET("search-preview", search, updateSearch, searchPreview, std::nullopt);
    KB_SHEET("save-search", search, updateSearch, showSaveSearchSheet, false);
    KB_SHEET("beleg-pruefung", fieldTable, updateFieldTable, belegPruefung, std::nullopt);
    KB_SHEET("beleg-export-spalten", fieldTable, updateFieldTable, belegExportAnfrage, std::nullopt);
    KB_SHEET("feldsatz-editor", fieldTable, updateFieldTable, feldsatzEntwurf, std::nullopt);
    KB_SHEET("feldsatz-vorschlag", fieldTable, updateFieldTable, feldsatzVorschlagOffen, false);
    KB_SHEET("dokumenttyp-aus-auslesung", fieldTable, updateFieldTable, belegTypAnlegen, std::nullopt);
#undef KB_SHEET
    // One signal for each of the three groups used above. A sheet whose field lies in another
    // group needs that group's signal connected here too, or it would not react to its field.
    connect(&st, &KnowledgeBaseState::dialogsChanged, this, &KnowledgeBaseView::followSheets);
    connect(&st, &KnowledgeBaseState::searchChanged, this, &KnowledgeBaseView::followSheets);
    connect(&st, &KnowledgeBaseState::fieldTableChanged, this, &KnowledgeBaseView::followSheets);
}

// Keeps the message box in step with the flag in both directions. dialogsChanged also fires for
// other fields while the box is open, so an existing box ends the call before a second one is
// made.
void KnowledgeBaseView::followTemplateAlert() {
    const bool wanted = model_->state().dialogs().vorlageFehlgeschlagen;
    if (!wanted) {
        if (templateAlert_) templateAlert_->close();
        return;
    }
    if (templateAlert_) return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("No document template from this document"),
                                tr("No document template from this document"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("kb-template-failed"));
    box->setInformativeText(tr("The document holds too little text – a template needs headings to take over."));
    auto* ok = box->addButton(tr("OK"), QMessageBox::RejectRole);
    box->setEscapeButton(ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // finished comes for the OK button, Escape and the close button alike. Clearing the flag here
    // lets the next failure raise the alert again; left set, it would bring the box back with the
    // next change to the dialogs.
    connect(box, &QDialog::finished, this,
            [this] { model_->state().updateDialogs([](auto& d) { d.vorlageFehlgeschlagen = false; }); });
    templateAlert_ = box;
    // open() returns at once, so the state can go on changing under the box; exec() would hold up
    // this handler until the user answers.
    box->open();
}

// Asks each slot whatever changed; the identity tells a slot whether its own record is another
// one.
void KnowledgeBaseView::followSheets() {
    for (auto& [name, slot] : sheets_) slot->follow();
}

// Returns null for a name that was not wired.
SheetSlot* KnowledgeBaseView::sheetSlot(const QString& name) const {
    for (const auto& [n, slot] : sheets_)
        if (n == name) return slot;
    return nullptr;
}

// The names come in the order in which wireSheets() added them.
QStringList KnowledgeBaseView::sheetNames() const {
    QStringList out;
    for (const auto& [n, slot] : sheets_) out << n;
    return out;
}

// Tries the files area first and reads the clipboard for a link if that area declines.
void KnowledgeBaseView::paste() {
    // Ctrl+V is this action's shortcut, so the key never reaches the files area's own key
    // handler: it gets the key first (documents copied here, files copied elsewhere), and a web
    // link is what it leaves.
    if (const auto& handle = model_->state().keyLink().handle) {
        // Rebuilds the key press that the shortcut used up. It lives on the stack, which is enough
        // because the handler is called directly and not through the event queue; true means that
        // it took the paste.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        if (handle(&key)) return;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return;
    std::vector<std::string> urls;
    // Addresses and text are gathered independently, as a clipboard can offer both, one or
    // neither. Copying a link in a browser often fills both; the model gets the two and decides.
    // Missing text is passed as none, distinct from an empty text.
    if (data->hasFormat(QStringLiteral("text/uri-list")))
        urls = KBBrowser::uriListEntries(data->data(QStringLiteral("text/uri-list")).toStdString());
    std::optional<std::string> text;
    if (data->hasText()) text = data->text().toStdString();
    model_->handlePastedURL(urls, text);
}

// Registers the sheets and parts before the view itself, so a view made by the factory below finds
// them by name when its constructor builds the content.
void KnowledgeBaseView::registerView() {
    KnowledgeBaseAlerts::registerSheets();
    DocumentContentArea::registerPart();
    DocumentSearchRow::registerPart();
    StoreSettingsSections::registerParts();
    FieldFooter::registerPart();
    FieldSetSection::registerPart();
    StoreFigures::registerSections();
    WebSharingSection::registerSection();
    MailIntegrationSection::registerSection();
    DocumentFilterRow::registerPart();
    DocumentHeaderBar::registerPart();
    InfoPanel::registerPart();
    // Runs for each view that is asked for, not at registration, so the shared objects are fetched
    // at that time.
    ViewRegistry::shared().add(QStringLiteral("knowledge-base"), [](const ViewContext& context) -> QWidget* {
        KnowledgeBaseViewModel::Services services{SettingsStore::standard(), KnowledgeBaseManager::shared(),
                                                  NotificationCenter::shared(), DebugLog::shared()};
        services.windowState = context.windowState;
        services.apiServer = &APIServer::shared();
        services.belegIndex = &BelegdatenIndex::shared();
        // The program's watcher itself: it is installed as the shared one only once the
        // launch gets to it, perhaps after the first window was made.
        services.folderWatcher = &StoreFolderWatcher::shared();
        services.crawler = &WebCrawler::shared();
        // Turns the scene's name into a registry call, so the model can open other windows without
        // knowing the registry.
        services.openWindow = [](const std::string& scene, const SceneValue& value) {
            SceneRegistry::shared().open(QString::fromStdString(scene), value);
        };
        KnowledgeBaseViewModel::Arguments arguments;
        // Takes the project from the parent's property, where there is one; without a parent or
        // with an empty id the view starts on the id for all projects. Mode and smart search are
        // left at their defaults here and can follow as properties of the view through
        // takeArguments().
        if (context.parent) arguments.projectId = context.parent->property("projectId").toString().toStdString();
        if (arguments.projectId.empty()) arguments.projectId = KnowledgeBaseViewModel::allProjectsID;
        return new KnowledgeBaseView(services, arguments, context.parent);
    });
}

}  // namespace kelvane
