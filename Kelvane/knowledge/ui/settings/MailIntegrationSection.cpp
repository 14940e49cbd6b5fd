/*
 * Shows the mail settings: how to enable the extension, whether the local API server runs, and the
 * summary switch, sender profile and reply buttons of the window's project. In the project part
 * the controls' handlers write to the shared MailIntegrationSettings and leave the widgets alone;
 * its changed signal runs follow(), which brings the controls in line with the stored values.
 * Since follow() sets the same controls whose signals write to the settings, it has to keep those
 * signals from firing. The server part works alike: followServer() redraws the state line on
 * statusChanged and after a click on the button that turns the server on.
 */
#include "Kelvane/knowledge/ui/settings/MailIntegrationSection.h"

#include "Kelvane/api/APIServer.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/MailIntegrationSettings.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {
namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* header(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(13, true));
    return label;
}

QLabel* caption(const QString& text, QWidget* parent, SemanticColor color = SemanticColor::secondaryLabel) {
    auto* label = Style::label(text, 11, color, parent);
    // Keeps Qt from reading a text with angle brackets as rich text. The server line uses this
    // label too and can show a sentence that comes from the settings store.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A text field of `minimum` to `maximum` lines.
QPlainTextEdit* lines(int pixelSize, int minimum, int maximum, const QString& placeholder, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setFont(Style::font(pixelSize));
    edit->setPlaceholderText(placeholder);
    // Measured after setFont(), as the line height depends on the font.
    const int line = edit->fontMetrics().lineSpacing();
    const int frame = 2 * edit->frameWidth() + 8;
    edit->setMinimumHeight(minimum * line + frame);
    edit->setMaximumHeight(maximum * line + frame);
    return edit;
}

// Sets the text only when it differs, so the cursor of the one typing stays where it is.
void showText(QPlainTextEdit* edit, const std::string& text) {
    if (edit->toPlainText().toStdString() != text) edit->setPlainText(q(text));
}
void showText(QLineEdit* edit, const std::string& text) {
    if (edit->text().toStdString() != text) edit->setText(q(text));
}

}  // namespace

// The controls are made empty here and get their values from follow() at the end, so loading and
// later updates take the same path.
MailProjectSettingsSections::MailProjectSettingsSections(std::shared_ptr<MailIntegrationSettings> settings,
                                                         QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(20);

    auto* switchBlock = new QVBoxLayout;
    switchBlock->setSpacing(2);
    summarize_ = new QCheckBox(tr("Summarize the email first"), this);
    Style::identify(summarize_, QStringLiteral("kb-mail-summarize"));
    // Writes through on each toggle; there is no save step. follow() blocks this signal when it
    // sets the box itself.
    connect(summarize_, &QCheckBox::toggled, this, [this](bool on) { settings_->setSummarizeFirst(on); });
    switchBlock->addWidget(summarize_);
    switchBlock->addWidget(caption(tr("The panel starts with a two-to-three sentence summary of what the email is "
                                      "about before you pick a reply."),
                                   this));
    v->addLayout(switchBlock);

    auto* profileBlock = new QVBoxLayout;
    profileBlock->setSpacing(6);
    profileBlock->addWidget(header(tr("Sender Profile"), this));
    profile_ = lines(12, 3, 6,
                     tr("e.g. \u201cI am the managing director of a small company and a developer. I sign with "
                        "\u2018Best regards\u2019.\u201d"),
                     this);
    Style::identify(profile_, QStringLiteral("kb-mail-profile"));
    // Stores the whole text on each keystroke. The changed signal may then lead back into follow()
    // while the user is typing, which is why showText() leaves an equal text untouched.
    connect(profile_, &QPlainTextEdit::textChanged, this,
            [this] { settings_->setSenderProfile(profile_->toPlainText().toStdString()); });
    profileBlock->addWidget(profile_);
    profileBlock->addWidget(caption(tr("Who is answering? Role, company, tone and sign-off flow into every generated "
                                       "reply \u2013 e.g. \u201cI answer as a service agent of company XY\u201d."),
                                    this));
    v->addLayout(profileBlock);

    auto* buttonsBlock = new QVBoxLayout;
    buttonsBlock->setSpacing(6);
    buttonsBlock->addWidget(header(tr("Reply Buttons"), this));
    // Starts out empty; follow() fills it with one row per prompt and keeps the rows in the order
    // of the prompts.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    buttonsBlock->addLayout(rows_);
    auto* actions = new QHBoxLayout;
    auto* add =
        new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 13), tr("Add Reply Button …"), this);
    Style::identify(add, QStringLiteral("kb-mail-add"));
    connect(add, &QPushButton::clicked, this, [this] {
        // auto makes a copy of the list, which is changed and then handed back whole. The new
        // prompt has a title and an empty instruction. Its row is not made here but in follow(),
        // once the settings report the change.
        auto prompts = settings_->prompts();
        prompts.emplace_back(tr("New reply style").toStdString(), std::string());
        settings_->setPrompts(std::move(prompts));
    });
    actions->addWidget(add);
    actions->addStretch();
    auto* reset = new QPushButton(tr("Reset to Defaults"), this);
    Style::identify(reset, QStringLiteral("kb-mail-reset"));
    connect(reset, &QPushButton::clicked, this, [this] { settings_->resetToDefaults(); });
    actions->addWidget(reset);
    buttonsBlock->addLayout(actions);
    buttonsBlock->addWidget(caption(
        tr("Each button appears in the Mail panel; its instruction steers the tone of the generated reply "
           "(formal/informal, decline, ask for details …). These settings apply to THIS knowledge store \u2013 the "
           "panel uses whichever knowledge store is picked there."),
        this));
    v->addLayout(buttonsBlock);

    // Connected and run last, because follow() needs the switch, the profile field and the row
    // layout to exist.
    watch_ = ScopedConnection(settings_->changed, [this] { follow(); });
    follow();
}

// Builds an empty row for one prompt; follow() puts in the texts and places it in the layout. The
// handlers hold the prompt's id and not its index, so they still find the right prompt after
// others were added, removed or moved.
QWidget* MailProjectSettingsSections::makeRow(const std::string& id) {
    auto* row = new QWidget(this);
    row->setObjectName(q("kb-mail-row-" + id));
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(0, 2, 0, 2);
    v->setSpacing(4);
    auto* line = new QHBoxLayout;
    auto* title = new QLineEdit(row);
    title->setObjectName(QStringLiteral("kb-mail-title"));
    QFont medium = Style::font(12);
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    title->setPlaceholderText(tr("Button title"));
    line->addWidget(title, 1);
    auto* trash = new QToolButton(row);
    trash->setAutoRaise(true);
    trash->setIcon(Symbols::icon("trash", Style::color(SemanticColor::secondaryLabel), 13));
    Style::identifyIconOnly(trash, q("kb-mail-delete-" + id), tr("Delete"));
    line->addWidget(trash);
    v->addLayout(line);
    auto* prompt = lines(11, 2, 4, tr("Instruction for the reply"), row);
    prompt->setObjectName(QStringLiteral("kb-mail-instruction"));
    v->addWidget(prompt);

    // Looks the prompt up by id in a fresh copy of the list, applies the change and stores the
    // list. An id that is no longer there changes nothing. The connections below keep copies of
    // this lambda, as the local one ends with makeRow().
    auto edit = [this, id](const std::function<void(MailReplyPrompt&)>& change) {
        auto prompts = settings_->prompts();
        for (auto& p : prompts)
            if (p.id == id) change(p);
        settings_->setPrompts(std::move(prompts));
    };
    // textEdited fires for the user's typing but not for setText(), so follow() can set the title
    // without a blocker.
    connect(title, &QLineEdit::textEdited, this,
            [edit](const QString& text) { edit([&](MailReplyPrompt& p) { p.title = text.toStdString(); }); });
    // QPlainTextEdit has no signal for typing alone: textChanged also fires for setPlainText(), so
    // follow() has to block it.
    connect(prompt, &QPlainTextEdit::textChanged, this, [edit, prompt] {
        const std::string text = prompt->toPlainText().toStdString();
        edit([&](MailReplyPrompt& p) { p.prompt = text; });
    });
    // Removes the prompt from the settings and leaves the row to follow(). If that runs from
    // within setPrompts(), the row is discarded while its own button is still sending clicked, so
    // a discard must not delete it on the spot.
    connect(trash, &QToolButton::clicked, this, [this, id] {
        auto prompts = settings_->prompts();
        std::erase_if(prompts, [&](const MailReplyPrompt& p) { return p.id == id; });
        settings_->setPrompts(std::move(prompts));
    });
    return row;
}

// Carries the settings over into the controls and may run at any time, also in the middle of an
// edit made here. Widgets that still fit are kept, since replacing a row would take the focus and
// cursor from the person typing in it.
void MailProjectSettingsSections::follow() {
    {
        // Without the blocker, setChecked() would fire toggled and write the value just read back
        // into the settings.
        const QSignalBlocker blocker(summarize_);
        summarize_->setChecked(settings_->summarizeFirst());
    }
    {
        const QSignalBlocker blocker(profile_);
        showText(profile_, settings_->senderProfile());
    }
    // Rows by id: gone ones go, new ones come, the rest keep their widgets and only change text.
    std::map<std::string, QWidget*> kept;
    // With rows for a and b and prompts b and c, kept gets the old row of b and a new one for c,
    // and the loop after this discards a. The map holds one row per id, so two prompts must not
    // share an id.
    for (const auto& p : settings_->prompts()) {
        auto it = rowById_.find(p.id);
        kept[p.id] = it != rowById_.end() ? it->second : makeRow(p.id);
    }
    for (auto& [id, row] : rowById_)
        if (!kept.count(id)) Style::discard(row);
    // Replaces the map only after the loop above has gone through the old one for rows to discard.
    // From here on each prompt has its row, which the at() below relies on.
    rowById_ = std::move(kept);
    int index = 0;
    for (const auto& p : settings_->prompts()) {
        QWidget* row = rowById_.at(p.id);
        // A new row is not in the layout yet, so indexOf() gives -1 and it is inserted. Rows
        // already in place are left alone: when a, b, c become c, a, b, moving c to the front puts
        // a and b at 1 and 2, and nothing else moves.
        if (rows_->indexOf(row) != index) {
            rows_->removeWidget(row);
            rows_->insertWidget(index, row);
        }
        // The fields of all rows share these object names, so the search has to start from the
        // row, not from this widget.
        auto* title = row->findChild<QLineEdit*>(QStringLiteral("kb-mail-title"));
        auto* prompt = row->findChild<QPlainTextEdit*>(QStringLiteral("kb-mail-instruction"));
        showText(title, p.title);
        // Holds until the end of this pass of the loop, so that setPlainText() does not call
        // setPrompts() from within follow().
        const QSignalBlocker blocker(prompt);
        showText(prompt, p.prompt);
        ++index;
    }
}

// The introduction and server state come first, the project's own settings below. The window may
// have no API server; the section is built all the same and then shows it as off.
MailIntegrationSection::MailIntegrationSection(KnowledgeBaseViewModel& window, QWidget* parent)
    : QWidget(parent), window_(window) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(20);
    auto* intro = new QWidget(this);
    intro->setObjectName(QStringLiteral("kb-mail-extension"));
    auto* i = new QVBoxLayout(intro);
    i->setContentsMargins(0, 0, 0, 0);
    i->setSpacing(8);
    i->addWidget(header(tr("Mail Extension"), intro));
    i->addWidget(caption(tr("The extension adds a panel to the mail program's reply window: a short summary of the "
                            "email, reply buttons in your styles, and the finished draft \u2013 grounded in this app's "
                            "document store."),
                         intro));
    auto* disclosure = new QToolButton(intro);
    disclosure->setObjectName(QStringLiteral("kb-mail-steps-toggle"));
    disclosure->setText(tr("How to enable the extension in your mail program"));
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setAutoRaise(true);
    disclosure->setCheckable(true);
    i->addWidget(disclosure);
    auto* steps = new QWidget(intro);
    steps->setObjectName(QStringLiteral("kb-mail-steps"));
    auto* s = new QVBoxLayout(steps);
    s->setContentsMargins(16, 0, 0, 0);
    s->setSpacing(6);
    for (const QString& text :
         {tr("1. Start Kelvane once (done \u2013 it is running now)."),
          tr("2. Turn on the local API server below \u2013 the panel asks the app through it."),
          tr("3. In your mail program: enable the \u201cKelvane f\u00fcr Mail\u201d extension in its add-on settings."),
          tr("4. Reply to an email \u2013 the Kelvane icon appears in the compose window's toolbar.")})
        s->addWidget(caption(text, steps, SemanticColor::label));
    s->addWidget(caption(tr("Updates of the mail program occasionally disable extensions silently \u2013 re-enable it "
                            "in the same place if the icon disappears."),
                         steps));
    // Closed at first, matching the unchecked button and its right arrow; the handler below
    // changes arrow and visibility together.
    steps->setVisible(false);
    connect(disclosure, &QToolButton::toggled, steps, [disclosure, steps](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        steps->setVisible(open);
    });
    i->addWidget(steps);
    auto* state = new QHBoxLayout;
    state->setSpacing(6);
    stateSymbol_ = new QLabel(intro);
    state->addWidget(stateSymbol_);
    stateText_ = caption(QString(), intro);
    stateText_->setObjectName(QStringLiteral("kb-mail-server-state"));
    state->addWidget(stateText_, 1);
    turnOn_ = new QPushButton(tr("Turn On Now"), intro);
    Style::identify(turnOn_, QStringLiteral("kb-mail-enable-api"));
    connect(turnOn_, &QPushButton::clicked, this, [this] {
        // Keeps the outcome of the attempt: a sentence if the key could not be stored, nothing
        // otherwise, which also clears an earlier failure.
        if (window_.apiServer()) keyNotKept_ = turnOnServer(window_.settings(), *window_.apiServer());
        // Called directly because a failed attempt ends before the server is touched, so no status
        // change from it would bring the sentence on screen.
        followServer();
    });
    state->addWidget(turnOn_);
    i->addLayout(state);
    v->addWidget(intro);
    v->addWidget(new MailProjectSettingsSections(MailIntegrationSettings::forProject(window_.projectId()), this));
    if (window_.apiServer())
        serverWatch_ = ScopedConnection(window_.apiServer()->statusChanged, [this] { followServer(); });
    followServer();
}

// Makes sure there is a key, then enables the server and has it apply the settings. Returns
// nothing on success and the sentence to show if a new key could not be stored.
std::optional<std::string> MailIntegrationSection::turnOnServer(SettingsStore& settings, APIServer& server) {
    auto key = settings.secret(SettingsKeys::apiServerKey);
    // A key that exists and is not empty is kept, so clients that already use it go on working.
    // Otherwise a new one is made, and if it cannot be stored the function returns before
    // apiServerEnabled is set: the server is not switched on here without a stored key.
    if ((!key || key->empty()) && !settings.setSecret(SettingsKeys::apiServerKey, APIServer::generateAPIKey()))
        return std::string(SettingsStore::secretNotKeptSentence);
    settings.set(SettingsKeys::apiServerEnabled, true);
    // Comes last so that the server finds both the key and the enabled setting already written.
    server.applyCurrentSettings();
    return std::nullopt;
}

// Shows one of three states: running, off, or off with the reason why the key was not kept.
// Without a server object the section counts it as not running.
void MailIntegrationSection::followServer() {
    const bool running = window_.apiServer() && window_.apiServer()->isRunning();
    stateSymbol_->setPixmap(
        Symbols::pixmap(running ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
                        Style::color(running ? SemanticColor::systemGreen : SemanticColor::systemOrange), 13));
    // Cleared before the text is chosen, because keyNotKept_ is tested first there and an old
    // failure would hide the message that the server is running.
    if (running) keyNotKept_.reset();
    stateText_->setText(keyNotKept_ ? QString::fromStdString(*keyNotKept_)
                        : running   ? tr("Local API server is running \u2013 the Mail panel can reach the app.")
                                    : tr("The local API server is off \u2013 the Mail panel cannot reach the app."));
    // Stays visible after a failed attempt, so the user can try again.
    turnOn_->setVisible(!running);
}

// Has to run before a window asks KnowledgeBaseParts for this name. Each call of the factory makes
// a new section, owned by the parent it is given.
void MailIntegrationSection::registerSection() {
    KnowledgeBaseParts::shared().add(QStringLiteral("mailIntegrationSection"),
                                     [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
                                         return new MailIntegrationSection(window, parent);
                                     });
}

}  // namespace kelvane
