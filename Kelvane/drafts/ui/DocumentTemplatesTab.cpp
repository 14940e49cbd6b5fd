/*
 * Shows either a project's templates as a table or the embedded editor for one of them, as two
 * pages of a stacked widget. Buttons and double clicks call the tab's model, and the widgets
 * follow its signals: `changed` rebuilds everything below the heading, and `bearbeitenChanged`
 * swaps the editor in or out. Because the table is built anew each time, its callbacks hold copies
 * of ids and templates and not references into the list. A deletion passes through a template
 * pending in the model and a question whose answer goes back to the model. The editor must be
 * destroyed before the model.
 */
#include "Kelvane/drafts/ui/DocumentTemplatesTab.h"

#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/drafts/ui/DocumentTemplatesSheet.h"
#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/ui/Plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace kelvane {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Text is set as plain text because names, kinds and questions are typed by users: a name such as
// "<b>Memo</b>" then shows as typed and is not read as markup. Wrapping is on because most labels
// sit in columns of fixed width.
QLabel* text(const QString& content, int size, QWidget* parent, bool secondary = false,
             QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(content, parent);
    QFont font = Style::font(size);
    font.setWeight(weight);
    l->setFont(font);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    if (secondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
        l->setPalette(p);
    }
    return l;
}

// A table row: the whole rectangle opens on a double click; a single click does nothing.
class TemplateRow final : public QWidget {
public:
    // The action comes in as a callback, so the class needs no signal of its own and no Q_OBJECT.
    TemplateRow(std::function<void()> open, QWidget* parent) : QWidget(parent), open_(std::move(open)) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The labels in the row do not handle the mouse, so a double click on them reaches this
        // widget, while the tool buttons take their own clicks.
        if (event->button() == Qt::LeftButton) open_();
    }

private:
    std::function<void()> open_;
};

QWidget* chips(const std::vector<std::string>& names, QWidget* parent) {
    // A template without key facts gets a bare dash label in place of the box. It carries no
    // object name here; `row` adds it.
    if (names.empty()) return text(QStringLiteral("–"), 12, parent, true);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("template-chips"));
    auto* flow = new FlowLayout(box, 4);
    const QColor fill = Style::color(SemanticColor::secondaryLabel);
    for (const auto& name : names) {
        auto* chip = new QLabel(qs(name), box);
        chip->setObjectName(QStringLiteral("template-chip"));
        chip->setTextFormat(Qt::PlainText);
        chip->setFont(Style::font(10));
        chip->setContentsMargins(6, 2, 6, 2);
        QColor background = fill;
        // Replaces the colour's own alpha, it does not multiply it.
        background.setAlphaF(0.15F);
        // HexArgb keeps the alpha in the style sheet's colour: 0.15 becomes the leading pair 26 in
        // "#26rrggbb". The default name format would drop it and paint the chip opaque.
        chip->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 8px; }").arg(background.name(QColor::HexArgb)));
        flow->addWidget(chip);
    }
    return box;
}

QWidget* questionColumn(const KBDocTemplate& vorlage, QWidget* parent) {
    const auto questions = vorlage.questions();
    // This is a free function, so it borrows the tab's `tr` to keep its texts in the tab's
    // translation context.
    if (questions.empty()) return text(DocumentTemplatesTab::tr("none – the fields are only shown"), 11, parent, true);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("template-questions"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    for (const auto& field : questions) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        auto* bubble = new QLabel(box);
        bubble->setPixmap(Symbols::pixmap("bubble.left.fill", Style::color(SemanticColor::accent), 8));
        line->addWidget(bubble, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* q = text(qs(field.question.value_or("")), 11, box);
        q->setObjectName(QStringLiteral("template-question"));
        texts->addWidget(q);
        // The default is optional and may also be present but empty; both cases leave the line
        // out, so no bare "Default:" appears.
        if (field.defaultAnswer && !field.defaultAnswer->empty()) {
            auto* d = text(DocumentTemplatesTab::tr("Default: %1").arg(qs(*field.defaultAnswer)), 9, box, true);
            d->setObjectName(QStringLiteral("template-default"));
            texts->addWidget(d);
        }
        line->addLayout(texts, 1);
        stack->addLayout(line);
    }
    return box;
}

}  // namespace

// The order at the end matters: the signals are connected first, then the table is built once from
// what the model already has, and then loading starts. A change reported by the load therefore
// finds its handler and a page to rebuild.
DocumentTemplatesTab::DocumentTemplatesTab(DraftStore& drafts, std::string projectId,
                                           std::optional<std::string> frischName, QWidget* parent)
    : QWidget(parent), model_(drafts, std::move(projectId), std::move(frischName)) {
    setObjectName(QStringLiteral("document-templates"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    faces_ = new QStackedWidget(this);
    outer->addWidget(faces_);

    table_ = new QWidget(faces_);
    table_->setObjectName(QStringLiteral("template-table"));
    auto* stack = new QVBoxLayout(table_);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto* head = new QVBoxLayout;
    head->setSpacing(3);
    head->addWidget(text(tr("Document Templates"), 13, table_, false, QFont::DemiBold));
    head->addWidget(text(tr("A template says HOW a document of this kind is built: its structure, its tone, and the "
                            "key facts it needs. A field with an opening question is asked when the document is "
                            "created – the answer lands in the field, and skipping is always allowed."),
                         12, table_, true));
    stack->addLayout(head);
    // A layout of its own for the part that changes, so `rebuildTable` can empty it without
    // touching the heading above.
    tableContent_ = new QVBoxLayout;
    stack->addLayout(tableContent_, 1);
    faces_->addWidget(table_);

    connect(&model_, &DocumentTemplatesTabModel::changed, this, &DocumentTemplatesTab::rebuildTable);
    connect(&model_, &DocumentTemplatesTabModel::bearbeitenChanged, this, &DocumentTemplatesTab::followEditing);
    rebuildTable();
    model_.laden();
}

// `model_` is a member and ends before the QWidget base destructor deletes the children, so left
// to Qt the editor would outlive it. Deleting the editor here also takes it out of its parent, so
// it is not deleted twice. With no editor open the pointer is null and nothing happens.
DocumentTemplatesTab::~DocumentTemplatesTab() {
    // The editor (with its model, which stores its copy) goes before the tab's model.
    delete editor_;
}

// Runs on every `changed` and builds the content from scratch, so nothing outside may keep
// pointers to its widgets. Scroll position and focus inside the old content are not carried over.
void DocumentTemplatesTab::rebuildTable() {
    // The model's pending template asks for the question. `confirmation_` is set while the box is
    // open, so further changes do not open a second one.
    if (model_.zuLoeschen() && !confirmation_) showConfirmation();
    while (QLayoutItem* item = tableContent_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // A rebuild can be set off by a button inside the content being removed, so the widget
            // is deleted later, once its click handler has returned. Hiding it now keeps it from
            // showing together with the new content until then.
            old->hide();
            old->deleteLater();
        }
        // `takeAt` hands the layout item to the caller. Deleting it does not delete the widget it
        // stood for; stretches have no widget and end here.
        delete item;
    }
    const auto vorlagen = model_.vorlagen();
    // With no templates there is no table head and no scroll area, and the proposals fill the
    // page. The footer below is added in both cases, so a new template can be created from either.
    if (vorlagen.empty()) {
        tableContent_->addWidget(proposalBlock(table_, false));
        tableContent_->addStretch();
    } else {
        auto* scroll = new QScrollArea(table_);
        scroll->setObjectName(QStringLiteral("template-scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* content = new QWidget(scroll);
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 2, 0, 2);
        rows->setSpacing(0);
        auto* heads = new QWidget(content);
        heads->setObjectName(QStringLiteral("template-heads"));
        auto* headRow = new QHBoxLayout(heads);
        headRow->setContentsMargins(0, 0, 0, 6);
        headRow->setSpacing(columnSpacing);
        // The fifth title is empty: it holds the place above the edit and delete buttons.
        const QString titles[5] = {tr("Template"), tr("Kind"), tr("Key facts"), tr("Opening questions"), QString()};
        for (int c = 0; c < 5; ++c) {
            auto* h = text(titles[c].toUpper(), 11, heads, true, QFont::DemiBold);
            // The heads take their widths and spacing from the same constants as the cells in
            // `row`. That is what lines them up, as each row has a layout of its own and no common
            // grid exists.
            h->setFixedWidth(columnWidths[c]);
            headRow->addWidget(h, 0, Qt::AlignLeft | Qt::AlignTop);
        }
        headRow->addStretch();
        rows->addWidget(heads);
        rows->addWidget(Style::divider(content));
        for (const auto& t : vorlagen) {
            rows->addWidget(row(t, content));
            rows->addWidget(Style::divider(content));
        }
        const auto offen = model_.offeneVorschlaege();
        // Under a filled table the block appears just while proposals are left to take over, and
        // its dividers and spacing go with it.
        if (!offen.empty()) {
            rows->addSpacing(10);
            rows->addWidget(Style::divider(content));
            rows->addSpacing(10);
            rows->addWidget(proposalBlock(content, true));
            rows->addSpacing(8);
        }
        rows->addStretch();
        scroll->setWidget(content);
        tableContent_->addWidget(scroll, 1);
    }

    auto* footer = new QWidget(table_);
    footer->setObjectName(QStringLiteral("template-footer"));
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(0, 0, 0, 0);
    auto* neu =
        new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 13), tr("New Template"), footer);
    neu->setObjectName(QStringLiteral("template-new"));
    connect(neu, &QPushButton::clicked, this, [this] { model_.anlegen(); });
    line->addWidget(neu);
    line->addStretch();
    if (!vorlagen.empty()) {
        auto* count =
            text(counted(static_cast<qlonglong>(vorlagen.size()), tr("template"), tr("templates")), 11, footer, true);
        count->setObjectName(QStringLiteral("template-count"));
        // `text` turns wrapping on; the count beside the button should stay on one line.
        count->setWordWrap(false);
        line->addWidget(count);
    }
    tableContent_->addWidget(footer);
}

// Builds one table line. `vorlage` refers into a list that lives as long as one `rebuildTable`
// call, so the handlers capture the id or the whole template by value.
QWidget* DocumentTemplatesTab::row(const KBDocTemplate& vorlage, QWidget* parent) {
    const std::string id = vorlage.id;
    auto* r = new TemplateRow([this, id] { model_.setBearbeiten(id); }, parent);
    r->setObjectName(QStringLiteral("template-row-") + qs(id));
    auto* cells = new QHBoxLayout(r);
    cells->setContentsMargins(0, 8, 0, 8);
    cells->setSpacing(columnSpacing);

    auto* nameCell = new QWidget(r);
    auto* nameStack = new QVBoxLayout(nameCell);
    nameStack->setContentsMargins(0, 0, 0, 0);
    nameStack->setSpacing(2);
    nameStack->addWidget(text(qs(vorlage.name), 13, nameCell, false, QFont::DemiBold));
    auto* hint = text(DocumentTemplatesTabModel::aufbauHinweis(vorlage), 10, nameCell, true);
    hint->setObjectName(QStringLiteral("template-structure-hint"));
    nameStack->addWidget(hint);
    // An empty kind shows as a secondary dash, so the column does not look as if it failed to
    // load.
    auto* kind = vorlage.kind.empty() ? text(QStringLiteral("–"), 12, r, true) : text(qs(vorlage.kind), 12, r);
    kind->setObjectName(QStringLiteral("template-kind-cell"));
    QWidget* facts = chips(DocumentTemplatesTabModel::plaettchen(vorlage), r);
    // The chip box has its name already and the dash label does not. After this line the cell is
    // found as "template-chips" either way.
    if (!facts->objectName().size()) facts->setObjectName(QStringLiteral("template-chips"));
    QWidget* questions = questionColumn(vorlage, r);

    auto* actions = new QWidget(r);
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    auto* edit = new QToolButton(actions);
    edit->setAutoRaise(true);
    edit->setIcon(Symbols::icon("pencil", Style::color(SemanticColor::secondaryLabel), 13));
    Style::identifyIconOnly(edit, QStringLiteral("template-edit-") + qs(id), tr("Edit template"));
    connect(edit, &QToolButton::clicked, this, [this, id] { model_.setBearbeiten(id); });
    auto* del = new QToolButton(actions);
    del->setAutoRaise(true);
    del->setIcon(Symbols::icon("trash", Style::color(SemanticColor::secondaryLabel), 13));
    Style::identifyIconOnly(del, QStringLiteral("template-delete"), tr("Delete template"));
    // The model wants the template itself and not just its id, so the row's copy is handed over as
    // it was when the table was built.
    connect(del, &QToolButton::clicked, this, [this, vorlage] { model_.requestDelete(vorlage); });
    buttons->addWidget(edit);
    buttons->addWidget(del);
    buttons->addStretch();

    // The order must match `titles` in `rebuildTable`, since both loops take the widths by index.
    QWidget* columns[5] = {nameCell, kind, facts, questions, actions};
    for (int c = 0; c < 5; ++c) {
        columns[c]->setFixedWidth(columnWidths[c]);
        cells->addWidget(columns[c], 0, Qt::AlignLeft | Qt::AlignTop);
    }
    cells->addStretch();
    return r;
}

// Offers the starter templates that are still open, all together or one by one. `hasTemplates`
// changes the title alone; the rest is the same on the empty page and under the table.
QWidget* DocumentTemplatesTab::proposalBlock(QWidget* parent, bool hasTemplates) {
    const auto offen = model_.offeneVorschlaege();
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("template-proposals"));
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto* title = text(hasTemplates ? tr("More templates to take over") : tr("No templates yet"), 15, block, false,
                       QFont::DemiBold);
    title->setObjectName(QStringLiteral("template-proposals-title"));
    stack->addWidget(title);
    stack->addWidget(text(tr("Each brings a structure, a tone and three opening questions. Nothing is created until "
                             "you say so."),
                          12, block, true));
    auto* all =
        new QPushButton(Symbols::icon("square.and.arrow.down.on.square", palette().color(QPalette::ButtonText), 15),
                        pluralForm(static_cast<qlonglong>(offen.size()), tr("Take over the %1 template"),
                                   tr("Take over all %1 templates"))
                            .arg(static_cast<qlonglong>(offen.size())),
                        block);
    all->setObjectName(QStringLiteral("template-starters"));
    all->setMaximumWidth(320);
    all->setMinimumHeight(32);
    all->setDefault(true);
    // The list is captured by value, so a click takes over exactly the proposals this block was
    // built from.
    connect(all, &QPushButton::clicked, this, [this, offen] { model_.hinzufuegen(offen); });
    stack->addWidget(all);
    auto* oneByOne = text(tr("Or one at a time:"), 12, block, true, QFont::Medium);
    oneByOne->setContentsMargins(0, 2, 0, 0);
    stack->addWidget(oneByOne);
    auto* tiles = new QWidget(block);
    tiles->setObjectName(QStringLiteral("template-tiles"));
    auto* flow = new FlowLayout(tiles, 10);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    // Fill and border are the same secondary colour at two strengths, 0.08 and 0.18. As with the
    // chips, HexArgb is needed below to carry the alpha into the style sheet.
    QColor fill = secondary;
    fill.setAlphaF(0.08F);
    QColor stroke = secondary;
    stroke.setAlphaF(0.18F);
    for (const auto& vorschlag : offen) {
        auto* tile = new QPushButton(tiles);
        tile->setObjectName(QStringLiteral("template-proposal"));
        tile->setIcon(Symbols::icon("plus.circle.fill", Style::color(SemanticColor::accent), 15));
        tile->setIconSize(QSize(15, 15));
        // A button shows a line break in its text, so name and counts share one label: the name on
        // top, fields and questions underneath.
        tile->setText(
            qs(vorschlag.name) + QLatin1Char('\n') +
            tr("%1 · %2").arg(
                counted(static_cast<qlonglong>(vorschlag.fields.size()), tr("field"), tr("fields")),
                counted(static_cast<qlonglong>(vorschlag.questions().size()), tr("question"), tr("questions"))));
        // Without it, assistive tools would take the button's two-line text as its name.
        tile->setAccessibleName(qs(vorschlag.name));
        tile->setFixedWidth(240);
        tile->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 10px; background: %1; border: "
                                           "1px solid %2; border-radius: 8px; }")
                                .arg(fill.name(QColor::HexArgb), stroke.name(QColor::HexArgb)));
        // A single proposal goes the same way as all of them, as a list of one.
        connect(tile, &QPushButton::clicked, this, [this, vorschlag] { model_.hinzufuegen({vorschlag}); });
        flow->addWidget(tile);
    }
    stack->addWidget(tiles);
    return block;
}

// Brings the pages in line with the id being edited. The old editor goes first in every case, so a
// change from one template to another never reuses it.
void DocumentTemplatesTab::followEditing() {
    if (editor_) {
        faces_->removeWidget(editor_);
        // `removeWidget` takes the page out but does not delete it. This call may come out of the
        // editor's own back signal, so the deletion waits for the event loop. The embedded
        // editor's model stores its open copy when it is destroyed.
        editor_->deleteLater();
        editor_ = nullptr;
    }
    if (const auto& id = model_.bearbeiten()) {
        // A fresh editor for every id: its state starts anew.
        editor_ = new DocumentTemplatesSheet(
            model_.drafts(), DocumentTemplatesSheet::Options{model_.projectId(), std::nullopt, true, *id, true},
            faces_);
        connect(editor_, &DocumentTemplatesSheet::zurueck, this, [this] { model_.zurueck(); });
        faces_->addWidget(editor_);
        faces_->setCurrentWidget(editor_);
    } else {
        faces_->setCurrentWidget(table_);
        // Loads again on the way back, so the table shows what was stored from the editor.
        model_.laden();
    }
}

// Called from `rebuildTable` when a template is pending and no question is open. One answer
// reaches the model, and any way out other than "Delete" counts as a cancel.
void DocumentTemplatesTab::showConfirmation() {
    confirmation_ = DocumentTemplatesSheet::openDeleteConfirmation(this, [this](bool confirmed) {
        // Cleared before the model is told, since its reaction may run `rebuildTable`, which reads
        // this pointer. If the template were still pending at that moment, the question would open
        // again.
        confirmation_ = nullptr;
        if (confirmed) {
            model_.confirmDelete();
        } else {
            model_.cancelDelete();
        }
    });
}

// Must have run before the view is requested from the registry. The factory gets its input from
// dynamic properties on the parent widget, which have to be set before the view is created, as
// they are read once.
void DocumentTemplatesTab::registerView() {
    ViewRegistry::shared().add(QStringLiteral("document-templates"), [](const ViewContext& context) -> QWidget* {
        // With no parent, or with the property unset, the project id is an empty string.
        const QString projectId = context.parent ? context.parent->property("projectId").toString() : QString();
        const QVariant fresh = context.parent ? context.parent->property("neueVorlage") : QVariant();
        std::optional<std::string> frischName;
        // An unset and an empty name both count as none, so the tab never gets an empty name to
        // look for.
        if (fresh.isValid() && !fresh.toString().isEmpty()) frischName = fresh.toString().toStdString();
        return new DocumentTemplatesTab(DraftStore::shared(), projectId.toStdString(), frischName, context.parent);
    });
}

}  // namespace kelvane
