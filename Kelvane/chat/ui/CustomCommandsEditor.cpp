/*
 * Turns a CustomCommandsModel into widgets and sends what the user does back to it. The
 * constructor builds the fixed parts once, ties the model's changed signal to refresh() and then
 * starts the load. An edit runs in a circle: a field calls the model, the model emits changed, and
 * refresh() compares its list with the cards by command id. Cards are kept across refreshes, so
 * the field being typed in survives its own edit, while the example rows are thrown away and
 * rebuilt. Signals from programmatic text changes must not reach the model, which shapes how
 * fields are filled and connected.
 */
#include "Kelvane/chat/ui/CustomCommandsEditor.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {
namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QFont commandFont() {
    QFont font = monospaceFont();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

QLabel* caption(const QString& content, SemanticColor color, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    label->setFont(Style::font(pixelSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Style::color(color));
    label->setPalette(palette);
    return label;
}

// A card on the secondary colour at a few per cent, rounded by 8.
class CardBackground final : public QWidget {
public:
    CardBackground(double opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Style::color(SemanticColor::secondaryLabel);
        fill.setAlphaF(opacity_);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }

private:
    double opacity_;
};

// The fixed width makes the texts beside the names start at the same x in the example rows and the
// built-in rows.
QLabel* commandName(const std::string& name, QWidget* parent) {
    auto* label = new QLabel("/" + text(name), parent);
    label->setFont(commandFont());
    label->setFixedWidth(140);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

CustomCommandsEditor::CustomCommandsEditor(CustomCommandsModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("commands-editor");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(model_.ueberschrift(), this);
    heading->setObjectName("commands-heading");
    heading->setFont(Style::font(13, true));
    auto* add =
        new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label)), tr("Add quick command"), this);
    add->setObjectName("commands-add");
    connect(add, &QPushButton::clicked, this, [this] { model_.add(); });
    header->addWidget(heading);
    header->addStretch();
    header->addWidget(add);
    column->addLayout(header);

    auto* explanation = caption(model_.erklaerung(), SemanticColor::secondaryLabel, 11, this);
    explanation->setObjectName("commands-explanation");
    column->addWidget(explanation);

    empty_ = caption(tr("No quick commands yet."), SemanticColor::secondaryLabel, 11, this);
    empty_->setObjectName("commands-empty");
    column->addWidget(empty_);

    error_ = caption({}, SemanticColor::systemRed, 11, this);
    error_->setObjectName("commands-error");
    column->addWidget(error_);

    examples_ = new CardBackground(0.04, this);
    examples_->setObjectName("commands-examples");
    auto* exampleColumn = new QVBoxLayout(examples_);
    exampleColumn->setContentsMargins(10, 10, 10, 10);
    exampleColumn->setSpacing(6);
    exampleColumn->addWidget(
        caption(tr("Examples – add with one click:"), SemanticColor::secondaryLabel, 11, examples_));
    // The rows get a layout of their own, so refreshExamples() can empty it without touching the
    // caption above.
    exampleRows_ = new QVBoxLayout;
    exampleRows_->setSpacing(6);
    exampleColumn->addLayout(exampleRows_);
    column->addWidget(examples_);

    // Holds nothing but cards, which lets refresh() use a command's index in the model as its
    // layout position.
    cards_ = new QVBoxLayout;
    cards_->setSpacing(10);
    column->addLayout(cards_);

    auto* builtIn = new CardBackground(0.04, this);
    builtIn->setObjectName("commands-builtin");
    auto* builtInColumn = new QVBoxLayout(builtIn);
    builtInColumn->setContentsMargins(10, 10, 10, 10);
    builtInColumn->setSpacing(6);
    builtInColumn->addWidget(caption(tr("Built into the app – always available, nothing to add:"),
                                     SemanticColor::secondaryLabel, 11, builtIn));
    builtInColumn->addWidget(caption(tr("Where they apply, they win over a quick command of the same name."),
                                     SemanticColor::tertiaryLabel, 10, builtIn));
    // Filled once and not touched by refresh(), since the built-in list is static and does not
    // depend on the model's scope.
    for (const auto& command : CustomCommandsModel::eingebaute()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(commandName(command.name, builtIn), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(caption(command.erklaerung, SemanticColor::secondaryLabel, 11, builtIn));
        if (!command.bedingung.isEmpty())
            texts->addWidget(caption(command.bedingung, SemanticColor::tertiaryLabel, 10, builtIn));
        row->addLayout(texts, 1);
        builtInColumn->addLayout(row);
    }
    column->addWidget(builtIn);
    column->addStretch();

    // Connected before load(), whose result arrives through changed. The direct refresh() in
    // between puts the widgets into the not-yet-loaded state: no cards, no "empty" sentence and no
    // examples.
    connect(&model_, &CustomCommandsModel::changed, this, &CustomCommandsEditor::refresh);
    refresh();
    model_.load();
}

CustomCommandsEditor::~CustomCommandsEditor() = default;

// Builds the card for one command and registers its prompt field for eventFilter(). Both fields
// get their text before the signals are connected, so filling them does not count as an edit. The
// card is not placed in a layout here; refresh() does that.
CustomCommandsEditor::Card CustomCommandsEditor::makeCard(const KBCustomCommand& command) {
    const QString id = text(command.id);
    auto* card = new CardBackground(0.06, this);
    card->setObjectName("commands-card-" + id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* slash = new QLabel("/", card);
    slash->setFont(commandFont());
    QPalette secondary = slash->palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    slash->setPalette(secondary);
    auto* name = new QLineEdit(text(command.name), card);
    name->setObjectName("commands-name-" + id);
    name->setPlaceholderText(tr("name"));
    name->setFont(commandFont());
    name->setMaximumWidth(220);
    auto* remove = new QToolButton(card);
    remove->setAutoRaise(true);
    remove->setIcon(Symbols::icon("trash", Style::color(SemanticColor::secondaryLabel), 14));
    Style::identifyIconOnly(remove, "commands-delete-" + id, tr("Delete this quick command"));
    row->addWidget(slash);
    row->addWidget(name, 1);
    row->addStretch();
    row->addWidget(remove);
    column->addLayout(row);
    auto* prompt = new QPlainTextEdit(text(command.prompt), card);
    prompt->setObjectName("commands-prompt-" + id);
    prompt->setPlaceholderText(
        tr("Instruction for the model, e.g. “Create a to-do list from the open items. Answer as a numbered list.”"));
    // The field is between two and six text lines high, plus 12 px. With a line spacing of 15 that
    // is 42 to 102 px; longer text scrolls.
    const int line = prompt->fontMetrics().lineSpacing();
    prompt->setMinimumHeight(2 * line + 12);
    prompt->setMaximumHeight(6 * line + 12);
    // QPlainTextEdit has no returnPressed signal like the name field's, so Return has to be caught
    // as a key event.
    prompt->installEventFilter(this);
    promptIds_[prompt] = command.id;
    column->addWidget(prompt);

    // The handlers outlive this call, and `command` refers to an entry of the model's vector that
    // may move or go, so they capture a copy of the id.
    const std::string commandId = command.id;
    // textEdited fires for user input only, not for setText().
    connect(name, &QLineEdit::textEdited, this,
            [this, commandId](const QString& value) { model_.setName(commandId, value.toStdString()); });
    connect(name, &QLineEdit::returnPressed, this, [this, commandId] { model_.submit(commandId); });
    // Unlike textEdited, textChanged also fires for setPlainText(), which is why refresh() blocks
    // signals around it.
    connect(prompt, &QPlainTextEdit::textChanged, this,
            [this, commandId, prompt] { model_.setPrompt(commandId, prompt->toPlainText().toStdString()); });
    connect(remove, &QToolButton::clicked, this, [this, commandId] { model_.remove(commandId); });
    return {card, name, prompt};
}

bool CustomCommandsEditor::eventFilter(QObject* watched, QEvent* event) {
    // Return submits the instruction; Shift-Return starts a new line.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto found = promptIds_.find(watched);
        // Key_Enter is the keypad's key. The lookup limits this to prompt fields, and its result
        // also names the command to submit.
        if (found != promptIds_.end() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            model_.submit(found->second);
            // Marks the event as handled, so the field does not insert a line break as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the widgets in line with the model in three steps: drop the cards whose command is gone,
// then create, update and order the rest, then rebuild the examples. It runs on every changed
// signal, so also on each keystroke that alters a command.
void CustomCommandsEditor::refresh() {
    const auto& commands = model_.commands();
    // Before the load has finished an empty list says nothing yet, so the sentence waits for
    // loaded().
    empty_->setVisible(model_.loaded() && commands.empty());
    error_->setVisible(model_.writeError().has_value());
    error_->setText(model_.writeError().value_or(QString()));

    for (auto it = shown_.begin(); it != shown_.end();) {
        const bool kept =
            std::any_of(commands.begin(), commands.end(), [&](const auto& c) { return c.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        // Must come before the card's entry is erased, because the prompt pointer that serves as
        // key is read from it.
        promptIds_.erase(it->second.prompt);
        // Deletion is deferred because this can run inside the clicked signal of the card's own
        // delete button: remove() emits changed directly. Hiding makes the card disappear at once.
        it->second.widget->deleteLater();
        it->second.widget->hide();
        it = shown_.erase(it);
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto& command = commands[i];
        auto found = shown_.find(command.id);
        if (found == shown_.end()) found = shown_.emplace(command.id, makeCard(command)).first;
        Card& card = found->second;
        // Text is set only where it differs, since resetting it would move the cursor. While the
        // user types, model and field agree; they part when the model normalises a name, for
        // example.
        if (card.name->text().toStdString() != command.name) {
            const QSignalBlocker blocker(card.name);
            card.name->setText(text(command.name));
        }
        if (card.prompt->toPlainText().toStdString() != command.prompt) {
            // Without the blocker, setPlainText() would call setPrompt() in the middle of the
            // refresh.
            const QSignalBlocker blocker(card.prompt);
            card.prompt->setPlainText(text(command.prompt));
        }
        // Taking each card out and putting it back at its index yields the model's order from any
        // start. With cards [X, B], X awaiting deletion and B the only command, B moves to 0 and X
        // falls behind it.
        cards_->removeWidget(card.widget);
        cards_->insertWidget(static_cast<int>(i), card.widget);
    }
    refreshExamples();
}

void CustomCommandsEditor::refreshExamples() {
    // takeAt() hands over the item, so it must be deleted here. The labels and buttons are
    // children of examples_, not of the row layout, and need their own deletion; it is deferred
    // because the click on one of these Add buttons can lead here.
    while (auto* item = exampleRows_->takeAt(0)) {
        if (auto* row = item->layout()) {
            while (auto* child = row->takeAt(0)) {
                if (child->widget()) child->widget()->deleteLater();
                delete child;
            }
        }
        delete item;
    }
    // The model reports no missing examples until it has loaded, which keeps the box hidden until
    // then.
    const auto missing = model_.missingExamples();
    examples_->setVisible(!missing.empty());
    for (const auto& example : missing) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(commandName(example.name, examples_), 0, Qt::AlignTop);
        row->addWidget(caption(example.prompt, SemanticColor::secondaryLabel, 11, examples_), 1);
        auto* add = new QPushButton(tr("Add"), examples_);
        add->setObjectName("commands-example-" + text(example.name));
        // `missing` is gone once this function returns, so the handler keeps its own copy of the
        // name.
        const std::string name = example.name;
        connect(add, &QPushButton::clicked, this, [this, name] { model_.addExample(name); });
        row->addWidget(add, 0, Qt::AlignTop);
        exampleRows_->addLayout(row);
    }
}

}  // namespace kelvane
