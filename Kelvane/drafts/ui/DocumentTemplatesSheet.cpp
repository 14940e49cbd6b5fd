/*
 * Shows a list of document templates beside an editor for the open copy, or the editor alone when
 * a single template is edited, and passes edits on to a model that holds the state. The widgets
 * are built once in the constructor; after that, two paths keep them current. rebuildRows refills
 * the inputs and recreates the field and check rows when the draft is replaced, while refresh runs
 * on each change and updates visibility, marks, the list and the two dialogs without touching text
 * inputs. The build methods must run before the first rebuildRows, which uses the members they
 * set.
 */
#include "Kelvane/drafts/ui/DocumentTemplatesSheet.h"

#include "Kelvane/drafts/DraftWording.h"
#include "Kelvane/drafts/ui/AufbauEditor.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/drafts/BuiltInTemplates.h"
#include "Kelvane/ui/Plural.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// fromStdString and toStdString both work in UTF-8, so umlauts and symbols survive the way to the
// model and back.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string ss(const QString& text) {
    return text.toStdString();
}

// Word wrap is on by default so that explanations fit a narrow column; callers switch it off for
// form labels and the question count, which stay on one line. Secondary text changes one role in a
// copy of the label's own palette and leaves the other roles as they were.
QLabel* label(const QString& text, int size, QWidget* parent, bool secondary = false, bool semibold = false) {
    auto* l = new QLabel(text, parent);
    QFont font = Style::font(size);
    if (semibold) font.setWeight(QFont::DemiBold);
    l->setFont(font);
    l->setWordWrap(true);
    if (secondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
        l->setPalette(p);
    }
    return l;
}

// A link-styled button: flat, accent text, caption size.
QPushButton* linkButton(const QString& text, const char* symbol, const QString& id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setFont(Style::font(11));
    b->setCursor(Qt::PointingHandCursor);
    // A null symbol gives a text-only link, as for the suggestion and placeholder buttons.
    if (symbol) b->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::accent), 11));
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, Style::color(SemanticColor::accent));
    b->setPalette(p);
    b->setObjectName(id);
    return b;
}

QLabel* symbolLabel(const char* symbol, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(Symbols::pixmap(symbol, color, size));
    return l;
}

QColor dimmed() {
    QColor c = Style::color(SemanticColor::secondaryLabel);
    // Scales the colour's own alpha instead of setting a fixed one, so a colour that is already
    // translucent gets fainter still: 0.6 becomes 0.3. refresh uses it for marks whose optional
    // value is missing.
    c.setAlphaF(c.alphaF() * 0.5F);
    return c;
}

}  // namespace

// The order is build, connect, fill, appear. appear() comes last so that signals it sends reach
// handlers and widgets that exist. With einzelneVorlage set, buildList is not called, and
// rebuildList tests list_ before it touches the list or the starter offer.
DocumentTemplatesSheet::DocumentTemplatesSheet(DraftStore& drafts, Options options, QWidget* parent)
    : QWidget(parent), model_(new DocumentTemplatesSheetModel(drafts, std::move(options))) {
    setObjectName(QStringLiteral("document-templates-sheet"));
    // The options were moved into the model above, so from here on they are read back through it
    // and not from the parameter.
    const auto& o = model_->options();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildHeader());
    outer->addWidget(Style::divider(this));
    if (o.einzelneVorlage) {
        outer->addWidget(buildEditor(), 1);
    } else {
        auto* split = new QSplitter(Qt::Horizontal, this);
        split->setObjectName(QStringLiteral("template-split"));
        QWidget* list = buildList();
        // The list can be dragged between 190 and 260 pixels. The stretch factor further down
        // belongs to pane 1, so extra window width goes to the editor.
        list->setMinimumWidth(190);
        list->setMaximumWidth(260);
        split->addWidget(list);
        QWidget* editor = buildEditor();
        editor->setMinimumWidth(380);
        split->addWidget(editor);
        split->setStretchFactor(1, 1);
        split->setSizes({220, 460});
        outer->addWidget(split, 1);
    }
    // An embedded sheet has no Done button and leaves its size to its host. Standing alone, it
    // starts 820 wide for a single template and 1040 wide when the list needs its share.
    if (!o.eingebettet) {
        outer->addWidget(Style::divider(this));
        auto* footer = new QWidget(this);
        auto* row = new QHBoxLayout(footer);
        row->setContentsMargins(12, 12, 12, 12);
        row->addStretch();
        auto* done = new QPushButton(tr("Done"), footer);
        done->setObjectName(QStringLiteral("template-done"));
        done->setDefault(true);
        done->setAutoDefault(true);
        connect(done, &QPushButton::clicked, this, [this] { model_->fertig(); });
        row->addWidget(done);
        outer->addWidget(footer);
        setMinimumSize(720, 520);
        resize(o.einzelneVorlage ? 820 : 1040, 760);
    }
    connect(model_, &DocumentTemplatesSheetModel::backRequested, this, &DocumentTemplatesSheet::zurueck);
    connect(model_, &DocumentTemplatesSheetModel::closeRequested, this, &DocumentTemplatesSheet::fertig);
    // A replaced draft needs the full rebuild, because the row handlers hold positions in the
    // draft's fields and checklist. A plain change gets by with refresh, which leaves inputs and
    // their cursors alone.
    connect(model_, &DocumentTemplatesSheetModel::draftReplaced, this, &DocumentTemplatesSheet::rebuildRows);
    connect(model_, &DocumentTemplatesSheetModel::changed, this, &DocumentTemplatesSheet::refresh);
    // Both paths through rebuildRows end in refresh, so this one call also sets up the list, the
    // error row and the suggestion button.
    rebuildRows();
    model_->appear();
}

// The model is not given this sheet as a parent, so it is deleted by hand. It goes before the
// child widgets, which QWidget's destructor removes afterwards.
DocumentTemplatesSheet::~DocumentTemplatesSheet() {
    // Embedded, the model stores the open copy as it goes.
    delete model_;
}

// The header has two forms. With zurueck set in the options it holds a back button and a title
// that refresh fills with the open copy's name; otherwise a fixed title and a button for a new
// template. copyName_ is created in the first form only, hence the null check in refresh.
QWidget* DocumentTemplatesSheet::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("template-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    if (model_->options().zurueck) {
        auto* back = new QPushButton(Symbols::icon("chevron.left", Style::color(SemanticColor::accent), 13),
                                     tr("All templates"), header);
        back->setFlat(true);
        back->setObjectName(QStringLiteral("template-back"));
        connect(back, &QPushButton::clicked, this, [this] { model_->goBack(); });
        row->addWidget(back);
        copyName_ = Style::sheetTitle({}, QStringLiteral("template-copy-name"), header);
        row->addWidget(copyName_);
        row->addStretch();
    } else {
        row->addWidget(Style::sheetTitle(tr("Document Templates"), QStringLiteral("templateTitle"), header));
        row->addStretch();
        auto* neu =
            new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 13), tr("New Template"), header);
        neu->setObjectName(QStringLiteral("template-new"));
        connect(neu, &QPushButton::clicked, this, [this] { model_->anlegen(); });
        row->addWidget(neu);
    }
    return header;
}

// The list and the starter offer share one column, and rebuildList shows one of them at a time:
// the list when there is at least one template, the offer when there is none.
QWidget* DocumentTemplatesSheet::buildList() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(box);
    list_->setObjectName(QStringLiteral("template-list"));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The signal passes null when no item is current.
        if (!item) return;
        const std::string id = ss(item->data(Qt::UserRole).toString());
        // An entry that is already the model's selection is not reported again, so the model is
        // not told to select it twice.
        if (model_->auswahl() != id) model_->setAuswahl(id);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        if (!item) return;
        // The id is kept across the menu, not the item: exec runs an event loop, and a refresh
        // during that time clears the list and deletes its items.
        const std::string id = ss(item->data(Qt::UserRole).toString());
        QMenu menu(this);
        QAction* del = menu.addAction(tr("Delete"));
        del->setObjectName(QStringLiteral("template-delete"));
        // exec returns null when the menu is dismissed, so closing it without a choice ends here.
        if (menu.exec(list_->viewport()->mapToGlobal(at)) != del) return;
        // The template is looked up afresh by id; if it has gone in the meantime, nothing happens.
        // The question to the user comes from refresh, which opens it once zuLoeschen() is set.
        for (const auto& t : model_->vorlagen())
            if (t.id == id) model_->requestDelete(t);
    });
    column->addWidget(list_, 1);

    starters_ = new QWidget(box);
    starters_->setObjectName(QStringLiteral("template-starter-offer"));
    auto* offer = new QVBoxLayout(starters_);
    offer->addWidget(label(tr("No templates yet"), 11, starters_, true));
    auto* line = label(tr("Start with one of these – each brings a structure, a tone and three opening questions:"), 10,
                       starters_, true);
    offer->addSpacing(6);
    offer->addWidget(line);
    const auto all = StarterTemplates::all(model_->options().projectId);
    for (const auto& starter : all) {
        // Each button has two lines: the name, and below it the number of fields and of opening
        // questions.
        auto* b = new QPushButton(
            Symbols::icon("plus.circle", Style::color(SemanticColor::accent), 10),
            qs(starter.name) + QLatin1Char('\n') +
                tr("%1 · %2").arg(
                    counted(static_cast<qlonglong>(starter.fields.size()), tr("field"), tr("fields")),
                    counted(static_cast<qlonglong>(starter.questions().size()), tr("question"), tr("questions"))),
            starters_);
        b->setFlat(true);
        b->setObjectName(QStringLiteral("template-starter"));
        // The starter is captured by value, because the loop variable refers into a local
        // collection that is gone by the time of the click. It travels as a list of one, through
        // the same call that takes over the whole set.
        connect(b, &QPushButton::clicked, this, [this, starter] { model_->hinzufuegen({starter}); });
        offer->addWidget(b);
    }
    // The count serves twice: it picks the singular or plural wording and then fills the %1 in it.
    auto* takeAll = new QPushButton(pluralForm(static_cast<qlonglong>(all.size()), tr("Take over the %1 template"),
                                               tr("Take over all %1 templates"))
                                        .arg(static_cast<qlonglong>(all.size())),
                                    starters_);
    takeAll->setObjectName(QStringLiteral("template-starters"));
    // The handler asks for the starters again at the click and so needs no copy of the local list.
    connect(takeAll, &QPushButton::clicked, this,
            [this] { model_->hinzufuegen(StarterTemplates::all(model_->options().projectId)); });
    offer->addSpacing(6);
    offer->addWidget(takeAll);
    offer->addStretch();
    column->addWidget(starters_);
    return box;
}

// The page order is a contract: page 0 is the notice for no open template and page 1 the editor.
// rebuildRows and refresh choose by these numbers, so a page added in front would shift both.
QWidget* DocumentTemplatesSheet::buildEditor() {
    editorStack_ = new QStackedWidget(this);
    editorStack_->setObjectName(QStringLiteral("template-editor"));
    auto* empty = new QWidget(editorStack_);
    empty->setObjectName(QStringLiteral("template-none-open"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* symbol = symbolLabel("doc.on.doc", Style::color(SemanticColor::tertiaryLabel), 28, empty);
    symbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(symbol);
    auto* pick = label(tr("Pick a template, or create one."), 11, empty, true);
    pick->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(pick);
    emptyColumn->addStretch();
    editorStack_->addWidget(empty);

    auto* split = new QSplitter(Qt::Horizontal, editorStack_);
    split->setObjectName(QStringLiteral("template-columns"));
    // A window too short for the editor's least height scrolls the column rather than laying
    // its explanations over the editor.
    auto* structure = new QScrollArea(split);
    structure->setObjectName(QStringLiteral("template-structure-scroll"));
    structure->setWidgetResizable(true);
    structure->setFrameShape(QFrame::NoFrame);
    // Horizontal scrolling is off in both columns. Together with setWidgetResizable this ties the
    // content to the width of the viewport, so long explanations wrap instead of running out of
    // sight.
    structure->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    structure->setMinimumWidth(380);
    structure->setWidget(buildStructureColumn());
    split->addWidget(structure);
    auto* scroll = new QScrollArea(split);
    scroll->setObjectName(QStringLiteral("template-key-facts"));
    scroll->setWidgetResizable(true);
    // A permanent bar keeps the usable width the same whether the rows fit or not. Where bars take
    // up room, one that came and went would rewrap the texts as fields are added.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(260);
    scroll->setMaximumWidth(460);
    scroll->setWidget(buildKeyFactsColumn());
    split->addWidget(scroll);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({560, 460});
    editorStack_->addWidget(split);
    return editorStack_;
}

QWidget* DocumentTemplatesSheet::buildStructureColumn() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("template-structure-column"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // An empty text leaves the label cell blank, as for the checkbox, which carries its own
    // caption; the input still lands in column 1. Left alignment keeps an input at its own width
    // instead of stretching it across the cell.
    auto addRow = [&](int r, const QString& text, QWidget* input) {
        if (!text.isEmpty()) {
            auto* l = label(text, 12, column);
            l->setWordWrap(false);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setBuddy(input);
            grid->addWidget(l, r, 0);
        }
        grid->addWidget(input, r, 1, Qt::AlignLeft);
    };
    name_ = new QLineEdit(column);
    name_->setObjectName(QStringLiteral("template-name"));
    name_->setPlaceholderText(tr("e.g. Works contract"));
    name_->setMinimumWidth(240);
    // textEdited fires for typing but not for setText, so filling the inputs in rebuildRows does
    // not write the same values back to the model. The line edits in the field and check rows use
    // it too.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setName(ss(t)); });
    kind_ = new QLineEdit(column);
    kind_->setObjectName(QStringLiteral("template-kind"));
    kind_->setPlaceholderText(tr("e.g. Contract"));
    kind_->setMinimumWidth(240);
    connect(kind_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setKind(ss(t)); });
    tone_ = new QComboBox(column);
    tone_->setObjectName(QStringLiteral("template-tone"));
    tone_->setAccessibleName(tr("Tone"));
    tone_->setMaximumWidth(210);
    // Each entry carries its enum value as data, so the order shown here need not match the enum's
    // numbering. Both directions go through that data: itemData when the user picks, findData when
    // rebuildRows shows the stored tone.
    for (DraftTone t :
         {DraftTone::sachlich, DraftTone::professionell, DraftTone::freundlich, DraftTone::locker, DraftTone::bestimmt})
        tone_->addItem(qs(DraftWording::tonName(t)), static_cast<int>(t));
    // activated here and clicked below report what the user does, not setCurrentIndex or
    // setChecked, so rebuildRows can fill both controls without calling the model.
    connect(tone_, &QComboBox::activated, this,
            [this](int index) { model_->setTone(static_cast<DraftTone>(tone_->itemData(index).toInt())); });
    cite_ = new QCheckBox(tr("Name sources"), column);
    cite_->setObjectName(QStringLiteral("template-cite-sources"));
    connect(cite_, &QCheckBox::clicked, this, [this](bool on) { model_->setCiteSources(on); });
    addRow(0, tr("Name"), name_);
    addRow(1, tr("Kind"), kind_);
    addRow(2, tr("Tone"), tone_);
    addRow(3, QString(), cite_);
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    auto* head = new QHBoxLayout;
    head->addWidget(label(tr("Structure"), 12, column, false, true));
    head->addStretch();
    suggest_ = linkButton(tr("Suggest with AI"), nullptr, QStringLiteral("template-suggest"), column);
    connect(suggest_, &QPushButton::clicked, this, [this] { model_->fragen(); });
    head->addWidget(suggest_);
    spinner_ = new QProgressBar(column);
    spinner_->setObjectName(QStringLiteral("template-suggest-running"));
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage. refresh shows it
    // in place of the suggestion link while laeuft() is true and swaps them back afterwards.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    head->addWidget(spinner_);
    stack->addLayout(head);

    auto* frame = new QFrame(column);
    frame->setObjectName(QStringLiteral("template-structure-frame"));
    const QColor border = Style::color(SemanticColor::tertiaryLabel);
    // The selector by object name limits the rule to this frame; a bare declaration would also
    // reach the editor inside it. HexArgb writes out the border's alpha, which plain name() would
    // drop.
    frame->setStyleSheet(QStringLiteral("#template-structure-frame { background: %1; border: 1px solid %2; "
                                        "border-radius: 6px; }")
                             .arg(palette().color(QPalette::Base).name(), border.name(QColor::HexArgb)));
    auto* inFrame = new QVBoxLayout(frame);
    // One pixel on each side leaves room for the border, which the editor would otherwise cover.
    inFrame->setContentsMargins(1, 1, 1, 1);
    structure_ = new AufbauEditor(frame);
    connect(structure_, &AufbauEditor::textEdited, this, [this](const QString& t) { model_->setStructure(ss(t)); });
    inFrame->addWidget(structure_);
    frame->setMinimumHeight(260);
    stack->addWidget(frame, 1);

    stack->addWidget(label(tr("One \"## heading\" per section, in the usual order, and below each a short line saying "
                              "what belongs there. This goes to the model when writing – headings alone tell it too "
                              "little."),
                           10, column, true));
    auto* help = new QHBoxLayout;
    help->addWidget(symbolLabel("curlybraces", Style::color(SemanticColor::secondaryLabel), 10, column), 0,
                    Qt::AlignTop);
    help->addWidget(label(tr("Placeholders in double braces – {{Customer}}, {{Date}} – mark what changes from document "
                             "to document. “From the placeholders” turns them into the fields on the right."),
                          10, column, true),
                    1);
    stack->addLayout(help);

    // Symbol and text share one container so that refresh can hide them together; a hidden row
    // takes no room in the column.
    errorRow_ = new QWidget(column);
    errorRow_->setObjectName(QStringLiteral("template-error-row"));
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    const QColor orange = Style::color(SemanticColor::systemOrange);
    errorLine->addWidget(symbolLabel("exclamationmark.circle", orange, 11, errorRow_), 0, Qt::AlignTop);
    error_ = label(QString(), 11, errorRow_);
    error_->setObjectName(QStringLiteral("template-error"));
    QPalette p = error_->palette();
    p.setColor(QPalette::WindowText, orange);
    error_->setPalette(p);
    errorLine->addWidget(error_, 1);
    stack->addWidget(errorRow_);
    return column;
}

// Two layouts, fieldRows_ and checkRows_, are left empty here; rebuildRows fills them with one
// widget per field or check, and the rest of the column stays as built. Both must sit in this
// column, because rebuildRows takes the parent for all rows from fieldRows_.
QWidget* DocumentTemplatesSheet::buildKeyFactsColumn() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("template-key-facts-column"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->addWidget(label(tr("Key facts of this kind"), 12, column, false, true), 1);
    auto* fromPlaceholders =
        linkButton(tr("From the placeholders"), nullptr, QStringLiteral("templateFromPlaceholders"), column);
    fromPlaceholders->setToolTip(tr("Takes every {{placeholder}} from the structure as a field."));
    connect(fromPlaceholders, &QPushButton::clicked, this, [this] { model_->fillFromPlaceholders(); });
    head->addWidget(fromPlaceholders);
    stack->addLayout(head);

    fieldRows_ = new QVBoxLayout;
    fieldRows_->setSpacing(12);
    stack->addLayout(fieldRows_);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(10);
    auto* addField = linkButton(tr("Field"), "plus", QStringLiteral("template-add-field"), column);
    // No row is created here. Rows come from rebuildRows, which runs when the model reports a
    // replaced draft.
    connect(addField, &QPushButton::clicked, this, [this] { model_->appendField(); });
    addRow->addWidget(addField);
    addRow->addStretch();
    questionCount_ = label(QString(), 10, column, true);
    questionCount_->setObjectName(QStringLiteral("template-question-count"));
    questionCount_->setWordWrap(false);
    addRow->addWidget(questionCount_);
    stack->addLayout(addRow);
    stack->addWidget(label(tr("A new document from this template gets these fields – empty, but named. A field with a "
                              "question is asked first, right in the chat: the answer lands in the field, and skipping "
                              "is always allowed."),
                           10, column, true));
    stack->addSpacing(4);
    stack->addWidget(Style::divider(column));
    stack->addSpacing(4);
    stack->addWidget(label(tr("Checklist"), 13, column, false, true));
    checkRows_ = new QVBoxLayout;
    checkRows_->setSpacing(6);
    stack->addLayout(checkRows_);
    auto* addCheck = linkButton(tr("Check"), "plus", QStringLiteral("template-add-check"), column);
    connect(addCheck, &QPushButton::clicked, this, [this] { model_->addChecklistItem(); });
    stack->addWidget(addCheck, 0, Qt::AlignLeft);
    stack->addWidget(label(tr("After writing, these points are checked against the finished text – the result is shown "
                              "at the draft. Where you enter a word under “must contain”, a search decides instead of "
                              "the model: that is exact and free. Leave it empty for anything that needs judgement "
                              "(“is the notice period plausible?”)."),
                           10, column, true));
    stack->addStretch();
    return column;
}

// Existing rows are thrown away and made anew, because their handlers remember a position. If
// field 1 of three were removed and the rows kept, the last row would still write to position 2,
// although its field is now at 1. setText also moves the cursor to the end, which is why changes
// during typing go to refresh instead.
void DocumentTemplatesSheet::rebuildRows() {
    const auto& copy = model_->entwurf();
    editorStack_->setCurrentIndex(copy ? 1 : 0);
    if (copy) {
        name_->setText(qs(copy->name));
        kind_->setText(qs(copy->kind));
        // findData gives -1 for a tone that is not in the box, which leaves it without a
        // selection.
        tone_->setCurrentIndex(tone_->findData(static_cast<int>(copy->tone)));
        cite_->setChecked(copy->citeSources);
        structure_->setText(qs(copy->structure));
    }
    for (QVBoxLayout* rows : {fieldRows_, checkRows_}) {
        // takeAt hands over the layout item, but the item does not own its widget, so both are
        // deleted. Deleting a row widget takes its inputs, labels and type menu along.
        while (QLayoutItem* item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    // These vectors hold plain pointers to labels inside the rows just deleted. They must be empty
    // before refresh runs, on the early return below as well.
    questionMarks_.clear();
    defaultMarks_.clear();
    checkMarks_.clear();
    // Without a copy there are no rows to build, but the list, the buttons and the error row still
    // have to be brought up to date.
    if (!copy) {
        refresh();
        return;
    }
    // The check rows further down use this host too, as both row layouts lie in the key facts
    // column.
    QWidget* host = fieldRows_->parentWidget();
    const QFont caption = Style::font(11);
    for (int i = 0; i < static_cast<int>(copy->fields.size()); ++i) {
        const KBTemplateField& f = copy->fields[static_cast<std::size_t>(i)];
        auto* row = new QWidget(host);
        row->setObjectName(QStringLiteral("template-field-%1").arg(i));
        row->setFont(caption);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        auto* main = new QHBoxLayout;
        main->setSpacing(6);
        auto* fieldName = new QLineEdit(qs(f.name), row);
        fieldName->setObjectName(QStringLiteral("template-field-name"));
        fieldName->setPlaceholderText(tr("Field name"));
        fieldName->setFixedWidth(150);
        connect(fieldName, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { model_->setFeldName(i, ss(t)); });
        main->addWidget(fieldName);
        auto* type = new QToolButton(row);
        type->setObjectName(QStringLiteral("template-field-type"));
        type->setAccessibleName(tr("Type"));
        type->setText(qs(DraftWording::typName(f.type)));
        type->setFont(Style::font(10));
        type->setAutoRaise(true);
        type->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(type);
        for (KBFieldType t : DraftWording::feldtypen()) {
            QAction* a = menu->addAction(qs(DraftWording::typName(t)));
            // The button's text is set here because refresh does not update it. The handler can
            // keep the button's pointer: the menu belongs to the button and the actions to the
            // menu, so they go when it goes.
            connect(a, &QAction::triggered, this, [this, i, t, type] {
                type->setText(qs(DraftWording::typName(t)));
                model_->setFieldType(i, t);
            });
        }
        type->setMenu(menu);
        main->addWidget(type);
        auto* hint = new QLineEdit(qs(f.hint.value_or("")), row);
        hint->setObjectName(QStringLiteral("template-field-hint"));
        hint->setPlaceholderText(tr("Hint, e.g. “12,000 € net”"));
        connect(hint, &QLineEdit::textEdited, this, [this, i](const QString& t) { model_->setHinweis(i, ss(t)); });
        main->addWidget(hint, 1);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(Symbols::icon("minus.circle", Style::color(SemanticColor::secondaryLabel), 13));
        Style::identifyIconOnly(remove, QStringLiteral("templateFieldRemove"), tr("Remove field"));
        connect(remove, &QToolButton::clicked, this, [this, i] { model_->removeField(i); });
        main->addWidget(remove);
        lines->addLayout(main);

        // Adds one line with a mark and an input for an optional text; a missing value shows as an
        // empty input. Each call stores one mark, and every field makes one call for the question
        // and one for the default answer, so questionMarks_ and defaultMarks_ stay equally long.
        // refresh relies on that, since its loop checks the length of the first alone.
        auto optionalLine = [this, row, lines](int index, std::vector<QLabel*>& marks,
                                               const std::optional<std::string>& value, const QString& placeholder,
                                               const QString& id, bool isQuestion) {
            auto* line = new QHBoxLayout;
            line->setContentsMargins(2, 0, 0, 0);
            line->setSpacing(6);
            auto* mark = new QLabel(row);
            marks.push_back(mark);
            line->addWidget(mark);
            auto* edit = new QLineEdit(qs(value.value_or("")), row);
            edit->setObjectName(id);
            edit->setPlaceholderText(placeholder);
            // This handler runs long after the helper and the loop have ended, so it keeps its own
            // copies of the position and of the flag that chooses the setter.
            connect(edit, &QLineEdit::textEdited, this, [this, index, isQuestion](const QString& t) {
                if (isQuestion) {
                    model_->setFrage(index, ss(t));
                } else {
                    model_->setVorgabe(index, ss(t));
                }
            });
            line->addWidget(edit, 1);
            lines->addLayout(line);
        };
        optionalLine(i, questionMarks_, f.question, tr("Opening question – leave empty for none"),
                     QStringLiteral("template-field-question"), true);
        optionalLine(i, defaultMarks_, f.defaultAnswer, tr("Default answer – prefilled, can be overwritten"),
                     QStringLiteral("templateFieldDefault"), false);
        fieldRows_->addWidget(row);
    }
    // Works like the field rows: the handlers keep position i, and the mark is stored at the same
    // position in checkMarks_, so refresh can pair mark i with checklist item i.
    for (int i = 0; i < static_cast<int>(copy->checklist.size()); ++i) {
        const KBChecklistItem& c = copy->checklist[static_cast<std::size_t>(i)];
        auto* row = new QWidget(host);
        row->setObjectName(QStringLiteral("template-check-%1").arg(i));
        row->setFont(caption);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* mark = new QLabel(row);
        checkMarks_.push_back(mark);
        line->addWidget(mark);
        auto* text = new QLineEdit(qs(c.text), row);
        text->setObjectName(QStringLiteral("template-check-text"));
        text->setPlaceholderText(tr("Check, e.g. “Is the reference to the terms included?”"));
        connect(text, &QLineEdit::textEdited, this, [this, i](const QString& t) { model_->setCheckText(i, ss(t)); });
        line->addWidget(text, 1);
        auto* must = new QLineEdit(qs(c.mustContain.value_or("")), row);
        must->setObjectName(QStringLiteral("template-check-must-contain"));
        must->setPlaceholderText(tr("must contain (optional)"));
        must->setFixedWidth(150);
        connect(must, &QLineEdit::textEdited, this, [this, i](const QString& t) { model_->setMustContain(i, ss(t)); });
        line->addWidget(must);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(Symbols::icon("minus.circle", Style::color(SemanticColor::secondaryLabel), 13));
        Style::identifyIconOnly(remove, QStringLiteral("templateCheckRemove"), tr("Remove check"));
        connect(remove, &QToolButton::clicked, this, [this, i] { model_->removeChecklistItem(i); });
        line->addWidget(remove);
        checkRows_->addWidget(row);
    }
    // The mark labels are still blank at this point; refresh gives them their pictures.
    refresh();
}

void DocumentTemplatesSheet::rebuildList() {
    // The list and the starter offer are built together, so without the one there is nothing to do
    // for the other.
    if (!list_) return;
    const auto vorlagen = model_->vorlagen();
    // Clearing the list and selecting an entry again both change the current item. With its
    // signals blocked, the handler from buildList is not called for these steps.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const auto& t : vorlagen) {
        QString text = qs(t.name);
        // An empty kind is left out, so the entry does not end in a blank second line.
        if (!t.kind.empty()) text += QLatin1Char('\n') + qs(t.kind);
        // Passing the list to the constructor adds the item and gives the list ownership of it.
        // The id stored under UserRole is what the selection and menu handlers read back; the text
        // is for display.
        auto* item = new QListWidgetItem(text, list_);
        item->setData(Qt::UserRole, qs(t.id));
        item->setData(Style::AccessibilityIdRole, qs(t.id));
        // clear() dropped the selection, so it is restored from the model. If no id matches,
        // nothing is selected.
        if (model_->auswahl() == t.id) list_->setCurrentItem(item);
    }
    list_->setVisible(!vorlagen.empty());
    starters_->setVisible(vorlagen.empty());
}

// Can run while the user is typing, so it leaves text inputs alone and updates what depends on
// them: the title, the marks, the counts, the buttons and the list. It may run any number of times
// and must not build up anything from one run to the next.
void DocumentTemplatesSheet::refresh() {
    const auto& copy = model_->entwurf();
    // rebuildRows sets the page as well; this covers a copy that opens or closes with a plain
    // change signal.
    if (editorStack_->currentIndex() != (copy ? 1 : 0)) editorStack_->setCurrentIndex(copy ? 1 : 0);
    if (copyName_) copyName_->setText(copy ? qs(copy->name) : QString());
    suggest_->setVisible(!model_->laeuft());
    suggest_->setEnabled(model_->canSuggest());
    spinner_->setVisible(model_->laeuft());
    errorRow_->setVisible(model_->fehler().has_value());
    error_->setText(qs(model_->fehler().value_or("")));
    questionCount_->setText(
        tr("%1 at the start").arg(counted(model_->questionsAtStart(), tr("question"), tr("questions"))));
    if (copy) {
        const QColor accent = Style::color(SemanticColor::accent);
        // Between a change in the model and the next rebuild, marks and fields can differ in
        // number, so the loop ends at the shorter one: with three marks and two fields it updates
        // two.
        for (std::size_t i = 0; i < questionMarks_.size() && i < copy->fields.size(); ++i) {
            const bool asks = copy->fields[i].question.has_value();
            questionMarks_[i]->setPixmap(
                Symbols::pixmap(asks ? "bubble.left.fill" : "bubble.left", asks ? accent : dimmed(), 10));
            // The state is also kept as a property on the label, where it can be read without
            // comparing pictures.
            questionMarks_[i]->setProperty("filled", asks);
            const bool preset = copy->fields[i].defaultAnswer.has_value();
            defaultMarks_[i]->setPixmap(Symbols::pixmap("text.badge.checkmark", preset ? accent : dimmed(), 10));
            defaultMarks_[i]->setProperty("filled", preset);
        }
        for (std::size_t i = 0; i < checkMarks_.size() && i < copy->checklist.size(); ++i) {
            const bool search = copy->checklist[i].mustContain.has_value();
            checkMarks_[i]->setPixmap(Symbols::pixmap(search ? "magnifyingglass" : "questionmark.circle",
                                                      search ? accent : Style::color(SemanticColor::secondaryLabel),
                                                      11));
            checkMarks_[i]->setToolTip(search ? tr("A search decides this point – no model call")
                                              : tr("The model judges this point"));
        }
    }
    rebuildList();
    // The pointer tells that the question is already on screen. Without this test, each refresh
    // before the answer would open another dialog on top; the questionnaire below is guarded in
    // the same way.
    if (model_->zuLoeschen() && !confirmation_) showConfirmation();
    if (model_->fragtVorVorschlag() && !questions_) showQuestionnaire();
}

// Uses no state of the sheet, so the question can be put over any parent. open() returns at once,
// and answered is called later, when the dialog finishes. The box then deletes itself on closing,
// so the returned pointer must not be used after that.
QMessageBox* DocumentTemplatesSheet::openDeleteConfirmation(QWidget* parent,
                                                            std::function<void(bool confirmed)> answered) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, tr("Delete this template?"),
                                tr("Documents that were created from it stay – they carry their kind and tone "
                                   "themselves."),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("template-delete-confirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The pointer is kept for the finished handler. With custom buttons the result code does not
    // tell which role was chosen, so the handler compares clickedButton() with this one.
    QPushButton* del = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    del->setObjectName(QStringLiteral("template-delete-confirm"));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("template-delete-cancel"));
    // Return keeps the template: deleting it takes a deliberate click.
    box->setDefaultButton(cancel);
    // Any other way out of the dialog counts as "Cancel".
    connect(box, &QMessageBox::finished, box,
            [box, del, answered = std::move(answered)] { answered(box->clickedButton() == del); });
    box->open();
    return box;
}

void DocumentTemplatesSheet::showConfirmation() {
    confirmation_ = openDeleteConfirmation(this, [this](bool confirmed) {
        // Cleared before the model is told, because either call can lead to a refresh. That
        // refresh would take a leftover pointer for an open dialog and hold back the next
        // question, although this box is about to go.
        confirmation_ = nullptr;
        if (confirmed) {
            model_->confirmDelete();
        } else {
            model_->cancelDelete();
        }
    });
}

// Asks for background before a suggestion is made. The inputs start from the values in the model,
// and typed text goes there at once, not when the dialog closes. Finishing therefore passes on no
// texts, just whether to go ahead.
void DocumentTemplatesSheet::showQuestionnaire() {
    questions_ = new QDialog(this);
    questions_->setObjectName(QStringLiteral("template-questionnaire"));
    questions_->setWindowTitle(tr("What should the AI know?"));
    questions_->setAttribute(Qt::WA_DeleteOnClose);
    questions_->setMinimumWidth(460);
    auto* stack = new QVBoxLayout(questions_);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    stack->addWidget(label(tr("What should the AI know?"), 15, questions_, false, true));
    stack->addWidget(label(tr("Name and kind alone give a generic structure. The more you say here, the closer the "
                              "proposal gets. Everything is optional."),
                           12, questions_, true));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    auto* purpose = new QPlainTextEdit(qs(model_->zweck()), questions_);
    purpose->setObjectName(QStringLiteral("template-purpose"));
    purpose->setPlaceholderText(tr("e.g. comparison of three offers for a roof renovation"));
    // Tab would otherwise be typed into the text; this way it leads to the next input, as in the
    // line edits below.
    purpose->setTabChangesFocus(true);
    purpose->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One line at first, growing with the text up to three.
    auto fit = [purpose] {
        // For a QPlainTextEdit the document height counts lines, not pixels. Five lines are
        // clamped to 3; with a line spacing of 16, a document margin of 4 and a frame of 1, the
        // height is 48 + 8 + 2 + 4 = 62, against 30 for one line.
        const int lines = std::clamp(static_cast<int>(purpose->document()->size().height()), 1, 3);
        const int height = lines * purpose->fontMetrics().lineSpacing() +
                           2 * static_cast<int>(purpose->document()->documentMargin()) + 2 * purpose->frameWidth() + 4;
        // Nothing to do once this height is fixed. The minimum is compared as well, because before
        // the first setFixedHeight the current height could match by chance.
        if (height == purpose->height() && height == purpose->minimumHeight()) return;
        purpose->setFixedHeight(height);
        // The sheet follows at once: its height was taken before the field knew its width, and
        // a taller field in a sheet that keeps its height would lie over the next rows.
        QWidget* sheet = purpose->window();
        if (QLayout* layout = sheet->layout()) {
            // activate() applies the new height now, so the minimum read below already includes
            // it. The sheet grows here but does not shrink back when lines are deleted.
            layout->activate();
            if (sheet->height() < layout->totalMinimumSize().height())
                sheet->resize(sheet->width(), layout->totalMinimumSize().height());
        }
    };
    connect(purpose->document(), &QTextDocument::contentsChanged, purpose, fit);
    // Called once by hand, since the text given to the constructor was in place before the
    // connection existed.
    fit();
    // QPlainTextEdit has no textEdited, and textChanged also fires for text set by code. It is
    // connected after the initial text is in, so opening the dialog does not write that text back.
    connect(purpose, &QPlainTextEdit::textChanged, this,
            [this, purpose] { model_->setZweck(ss(purpose->toPlainText())); });
    auto* readers = new QLineEdit(qs(model_->fuerWen()), questions_);
    readers->setObjectName(QStringLiteral("template-readers"));
    readers->setPlaceholderText(tr("e.g. a private customer without technical knowledge"));
    connect(readers, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setFuerWen(ss(t)); });
    auto* extent = new QLineEdit(qs(model_->umfang()), questions_);
    extent->setObjectName(QStringLiteral("template-extent"));
    extent->setPlaceholderText(tr("e.g. one page, six sections"));
    connect(extent, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setUmfang(ss(t)); });
    int r = 0;
    // The order of this list is the order of the rows. r goes up after the input has been placed,
    // so a label and its input share a row.
    for (auto [text, input] : std::initializer_list<std::pair<QString, QWidget*>>{
             {tr("Purpose and context"), purpose}, {tr("Who reads it"), readers}, {tr("Extent"), extent}}) {
        auto* l = label(text, 12, questions_);
        l->setWordWrap(false);
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        l->setBuddy(input);
        grid->addWidget(l, r, 0);
        grid->addWidget(input, r++, 1);
    }
    stack->addLayout(grid);
    auto* hint = new QHBoxLayout;
    hint->addWidget(symbolLabel("curlybraces", Style::color(SemanticColor::secondaryLabel), 10, questions_), 0,
                    Qt::AlignTop);
    hint->addWidget(
        label(tr("The proposal also brings placeholders like {{Customer}} – they later become the key facts "
                 "of this kind."),
              10, questions_, true),
        1);
    stack->addLayout(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), questions_);
    cancel->setObjectName(QStringLiteral("template-questions-cancel"));
    // In a dialog, an auto-default button becomes the default while it has the focus. Switching
    // that off leaves Suggest as the default even when Cancel is focused.
    cancel->setAutoDefault(false);
    auto* go = new QPushButton(tr("Suggest"), questions_);
    go->setObjectName(QStringLiteral("template-questions-suggest"));
    go->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    stack->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, questions_, &QDialog::reject);
    connect(go, &QPushButton::clicked, questions_, &QDialog::accept);
    // Comes after the last row has been added, because the size hint depends on the finished
    // content.
    questions_->resize(520, questions_->sizeHint().height());
    // Escape and closing the window arrive here as a rejection and count as Cancel. As in
    // showConfirmation, the pointer is cleared before the model is told, so a refresh that follows
    // can open the questionnaire again.
    connect(questions_, &QDialog::finished, this, [this](int result) {
        questions_ = nullptr;
        if (result == QDialog::Accepted) {
            model_->submitAsking();
        } else {
            model_->cancelAsking();
        }
    });
    questions_->open();
}

}  // namespace kelvane
