/*
 * Builds the settings page for the local HTTP server and keeps its widgets in step with the
 * HTTPInterfacePageModel it owns. The constructor creates the rows, wires the controls to model
 * methods and ends with a first refresh. From then on a user action goes to the model, the model
 * emits changed, and refresh copies the model's state back into the widgets. Updates made by
 * refresh block the widgets' signals, which keeps this circle from feeding itself. The questions
 * about replacing a key also start in refresh, driven by flags read through the model.
 */
#include "Kelvane/settings/ui/HTTPInterfacePage.h"
#include "Kelvane/ui/EditingEnds.h"

#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace kelvane {

namespace W = SettingsPageWidgets;
using M = HTTPInterfacePageModel;

namespace {

// Used for the icon size, for the pixmap requested in refresh and, with 8 pixels added, for the
// button's fixed width (14 + 8 = 22). Changing it here keeps the three in proportion.
constexpr int copyFrame = 14;
// The style sheet in refresh uses half of this as the corner radius, so 8 gives a radius of 4 and
// the square label is drawn as a circle.
constexpr int dotSize = 8;

QFont monospaced() {
    QFont font = monospaceFont();
    font.setPixelSize(W::captionSize);
    return font;
}

//! A switch whose label has a caption under it.
QWidget* captionedSwitch(QCheckBox* box, const QString& caption, QWidget* parent) {
    // The holder takes over the box, which may have been created with another parent. The caller's
    // pointer stays valid, but the box now lives and dies with the holder. The caption's left
    // margin of 22 indents it so that it sits under the switch's label and not under its
    // indicator.
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    box->setParent(holder);
    column->addWidget(box);
    auto* text = W::caption(caption, holder);
    text->setContentsMargins(22, 0, 0, 0);
    column->addWidget(text);
    return holder;
}

// QLineEdit::setText moves the cursor to the end, so text that is already equal is left untouched.
// This matters for the key fields: each keystroke is stored, the change comes back as a refresh,
// and without the comparison someone typing in the middle of a key would be thrown to its end
// after one character.
void setTextKeepingCursor(QLineEdit* edit, const QString& text) {
    if (edit->text() == text) return;
    QSignalBlocker block(edit);
    edit->setText(text);
}

}  // namespace

// The model is built before the body runs, because the rows below already use it in their
// handlers. Most widget pointers have no initial value in the class, and refresh dereferences them
// without checking, so a new widget has to be created before the connection to changed and the
// first refresh at the end.
HTTPInterfacePage::HTTPInterfacePage(SettingsViewState& view, M::Services services, QWidget* parent)
    : QWidget(parent), model_(view, std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(16);

    auto intro = W::section("httpIntroSection", {}, this);
    intro.body->addWidget(W::caption(
        tr("The HTTP interface lets other programs on this computer \u2013 or, if allowed, in your network \u2013 "
           "process documents and ask your knowledge stores: FileMaker, scripts, n8n, the browser extension. Two "
           "keys: the API key for processing and questions, the admin key for managing knowledge stores. Endpoints "
           "and examples are in the API documentation."),
        intro.widget, SemanticColor::secondaryLabel, W::calloutSize));
    column->addWidget(intro.widget);

    auto server = W::section("httpServerSection", tr("Local HTTP Server"), this);
    QWidget* box = server.widget;
    enabled_ = new QCheckBox(tr("Enable HTTP interface"), box);
    enabled_->setObjectName("apiServerEnabled");
    server.body->addWidget(enabled_);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(new QLabel(tr("Port"), box));
    port_ = numberField("apiServerPort", box);
    portRow->addWidget(port_, 1);
    server.body->addLayout(portRow);

    // Builds one key row and hands back two things: the line edit through the reference parameter,
    // which fills the member, and the "Generate" button as the return value, since that is needed
    // only for the connections further down. The copy button is tied to the model by the field
    // name, not by the line edit, so it copies the stored key and not the displayed text.
    auto keyRow = [&](const QString& label, const QString& name, std::string_view field, QLineEdit*& edit,
                      const QString& generateName) {
        auto* row = new QHBoxLayout;
        row->setAlignment(Qt::AlignVCenter);
        row->addWidget(new QLabel(label, box));
        edit = new QLineEdit(box);
        edit->setObjectName(name);
        edit->setPlaceholderText(M::keyPrompt());
        edit->setFont(monospaced());
        edit->setAccessibleName(label);
        row->addWidget(edit, 1);
        row->addWidget(copyButton(field, box));
        auto* generate = new QPushButton(tr("Generate"), box);
        generate->setObjectName(generateName);
        row->addWidget(generate);
        server.body->addLayout(row);
        return generate;
    };
    auto* generateKey = keyRow(tr("API Key"), "apiServerKey", M::apiField, apiKey_, "generate-api-key");
    auto* generateAdmin =
        keyRow(tr("Admin API Key"), "apiServerAdminKey", M::adminField, adminKey_, "generate-admin-key");

    web_ = new QCheckBox(tr("Question page in the browser (web sharing)"), box);
    web_->setObjectName("settings-web-enabled");
    server.body->addWidget(captionedSwitch(
        web_,
        tr("Colleagues open a web page, pick a shared knowledge store and ask questions \u2013 answers come with "
           "sources, and the cited documents can be viewed and downloaded. Which knowledge stores are shared, under "
           "which address name and with which password, you decide per knowledge store in its \u201cWeb\u201d tab."),
        box));

    // Everything about the question page sits in this one container, so hiding it hides the count,
    // the address and the loopback line together. The address row and the loopback line also have
    // conditions of their own, set in refresh.
    webBlock_ = new QWidget(box);
    webBlock_->setObjectName("web-sharing-status");
    auto* block = new QVBoxLayout(webBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(4);
    shareCount_ = W::caption({}, webBlock_);
    shareCount_->setObjectName("web-share-count");
    block->addWidget(shareCount_);
    addressRow_ = new QWidget(webBlock_);
    addressRow_->setObjectName("web-address-row");
    auto* addressLine = new QHBoxLayout(addressRow_);
    addressLine->setContentsMargins(0, 0, 0, 0);
    addressLine->setSpacing(6);
    addressLine->addWidget(W::caption(tr("Question page:"), addressRow_));
    address_ = new QLabel(addressRow_);
    address_->setObjectName("web-address");
    address_->setFont(monospaced());
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressLine->addWidget(address_);
    addressLine->addWidget(copyButton(M::webURLField, addressRow_));
    auto* open = new QPushButton(tr("Open"), addressRow_);
    open->setObjectName("web-open");
    open->setFont(Style::font(W::captionSize));
    addressLine->addWidget(open);
    addressLine->addStretch(1);
    block->addWidget(addressRow_);
    loopbackLine_ = W::caption(tr("Only this computer can reach the page yet \u2013 for colleagues switch on "
                                  "\u201cAllow access from other devices on the network\u201d below."),
                               webBlock_, SemanticColor::systemOrange);
    loopbackLine_->setObjectName("web-loopback-only");
    block->addWidget(loopbackLine_);
    server.body->addWidget(webBlock_);

    network_ = new QCheckBox(tr("Allow access from other devices on the network"), box);
    network_->setObjectName("apiServerAllowNetworkAccess");
    server.body->addWidget(network_);
    networkWarning_ = W::symbolLine("exclamationmark.triangle.fill",
                                    W::caption(tr("The connection is unencrypted. Only enable this on a network you "
                                                  "trust \u2013 anyone on it who has the API key can send documents "
                                                  "to be processed."),
                                               box),
                                    SemanticColor::systemOrange, box);
    networkWarning_->setObjectName("network-warning");
    server.body->addWidget(networkWarning_);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(7);
    statusDot_ = new QLabel(box);
    statusDot_->setObjectName("server-status-dot");
    statusDot_->setFixedSize(dotSize, dotSize);
    statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
    status_ = W::caption({}, box);
    status_->setObjectName("serverStatus");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusRow->addWidget(status_, 1);
    server.body->addLayout(statusRow);

    auto* docs = new QPushButton(Symbols::icon("book", Style::color(SemanticColor::label)),
                                 tr("Open API Documentation\u2026"), box);
    docs->setObjectName("open-api-docs");
    auto* docsRow = new QHBoxLayout;
    docsRow->addWidget(docs);
    docsRow->addStretch(1);
    server.body->addLayout(docsRow);

    // Places a field the caller has already made. The visible label is a separate widget that is
    // not linked to the field, so the same text is also set as the accessible name for screen
    // readers.
    auto numberRow = [&](const QString& label, QLineEdit* field) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, box));
        row->addWidget(field, 1);
        field->setAccessibleName(label);
        server.body->addLayout(row);
    };
    days_ = numberField("api-log-days", box);
    numberRow(M::retentionDaysLabel(), days_);
    count_ = numberField("api-log-count", box);
    numberRow(M::retentionCountLabel(), count_);
    // One line serves both retention fields. refresh does not touch it, so a refusal stays visible
    // until either field is committed again, and a valid number in one field also clears a refusal
    // caused by the other.
    retentionRefusal_ = W::caption({}, box);
    retentionRefusal_->setObjectName("api-log-retention-refusal");
    W::setColor(retentionRefusal_, SemanticColor::systemRed);
    retentionRefusal_->setVisible(false);
    server.body->addWidget(retentionRefusal_);
    auto* retention = W::caption(
        tr("Recorded API requests (Requests tab of a knowledge store) are deleted once they are older than this many "
           "days (0 = unlimited) or exceed this count per store, whichever comes first \u2013 at launch and once a "
           "day. Export them as JSON from the Requests tab before that. Each request keeps its full answer trace "
           "(10\u201330 KB)."),
        box);
    retention->setObjectName("api-log-retention-explanation");
    server.body->addWidget(retention);

    preventSleep_ = new QCheckBox(tr("Keep this computer awake"), box);
    preventSleep_->setObjectName("prevent-sleep");
    server.body->addWidget(captionedSwitch(preventSleep_,
                                           tr("A locked screen changes nothing \u2013 requests are answered anyway. "
                                              "Sleep does stop them, and an incoming connection does not usually "
                                              "wake the computer."),
                                           box));
    sleepNote_ = W::caption(tr("The display still turns off, and a closed laptop without an external display still "
                               "sleeps \u2013 that is the system's decision, not the app's. On battery this drains "
                               "the charge."),
                            box);
    sleepNote_->setObjectName("prevent-sleep-note");
    server.body->addWidget(sleepNote_);

    server.footer->addWidget(W::caption(
        tr("Unencrypted HTTP. By default restricted to this computer; PDFs are analyzed and (if needed) returned with "
           "an OCR text layer, images get a filename suggestion. The API key covers document processing (/process) "
           "and questions to the document store (/ask); the separate admin key manages the document store itself "
           "(/admin/\u2026). The two keys are not interchangeable."),
        box));
    column->addWidget(server.widget);
    column->addStretch(1);

    // The toggled handlers react to the user only, because refresh blocks signals while it sets
    // the boxes.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { model_.setServerEnabled(on); });
    // Whole numbers are taken when the field is committed, not at every keystroke.
    connect(port_, &QLineEdit::editingFinished, this, [this] { model_.setPortText(port_->text()); });
    // textEdited is emitted for typing but not for setText, so text written by refresh does not
    // return to the model as an edit. Unlike the numbers, a key is stored at every keystroke, and
    // the model applies the server settings each time the value differs.
    connect(apiKey_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setAPIKey(t); });
    connect(adminKey_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setAdminKey(t); });
    connect(generateKey, &QPushButton::clicked, this, [this] { model_.generateAPIKey(); });
    connect(generateAdmin, &QPushButton::clicked, this, [this] { model_.generateAdminAPIKey(); });
    connect(web_, &QCheckBox::toggled, this, [this](bool on) { model_.setWebEnabled(on); });
    connect(open, &QPushButton::clicked, this, [this] { model_.openQuestionPage(); });
    connect(network_, &QCheckBox::toggled, this, [this](bool on) { model_.setAllowNetworkAccess(on); });
    connect(docs, &QPushButton::clicked, this, [this] { model_.openAPIDocumentation(); });
    // The field then shows what is stored: the number within its bounds, or the old one.
    connect(days_, &QLineEdit::editingFinished, this, [this] {
        // The explicit refresh is needed because a refused text changes no setting, so no changed
        // signal would follow. Typing "12abc" over a stored 30 shows the refusal, and refresh then
        // puts 30 back. An accepted number outside the bounds is replaced by the clamped one in
        // the same way.
        showRetentionRefusal(model_.setRetentionDaysText(days_->text()));
        refresh();
    });
    connect(count_, &QLineEdit::editingFinished, this, [this] {
        showRetentionRefusal(model_.setRetentionCountText(count_->text()));
        refresh();
    });
    connect(preventSleep_, &QCheckBox::toggled, this, [this](bool on) { model_.setPreventSleep(on); });
    // Connected after all widgets exist, since any emission from here on runs through the whole of
    // refresh.
    connect(&model_, &M::changed, this, &HTTPInterfacePage::refresh);
    // Fills the widgets for the first time. If a replace flag is already set in the shared view
    // state, this call also opens the matching question.
    refresh();
}

void HTTPInterfacePage::registerPage(SettingsPageRegistry& pages, std::function<M::Services()> services) {
    // The services are produced inside the factory, not at registration. With the default
    // argument, the shared server and executor are therefore looked up when a page is built.
    pages.add(SettingsTab::api, [services = std::move(services)](SettingsPageContext& context) -> QWidget* {
        return new HTTPInterfacePage(context.view, services(), context.parent);
    });
}

QToolButton* HTTPInterfacePage::copyButton(std::string_view field, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("copy-") + QString::fromUtf8(field.data(), static_cast<int>(field.size())));
    button->setAutoRaise(true);
    button->setIconSize(QSize(copyFrame, copyFrame));
    button->setFixedWidth(copyFrame + 8);
    // The handler and the list outlive this call, so both keep their own string instead of the
    // view passed in.
    const std::string own(field);
    connect(button, &QToolButton::clicked, this, [this, own] { model_.copy(own); });
    // Only the list makes the button complete: refresh walks it to set the icon, the tooltip and
    // the enabled state, none of which is set here.
    copyButtons_.emplace_back(own, button);
    return button;
}

QLineEdit* HTTPInterfacePage::numberField(const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    // No validator: it would drop the letters of "12abc" as they are typed and keep a number
    // too large for it from being committed at all. The typed text is read when committed.
    return field;
}

// Without a value the text is emptied and the line hidden, so an accepted number removes an
// earlier refusal.
void HTTPInterfacePage::showRetentionRefusal(const std::optional<QString>& refusal) {
    retentionRefusal_->setText(refusal.value_or(QString()));
    retentionRefusal_->setVisible(refusal.has_value());
}

// Safe to call at any time after construction and as often as needed, since it derives every
// widget state from the model anew.
void HTTPInterfacePage::refresh() {
    // setChecked emits toggled when the state changes. Blocking it stops a value that came from
    // the model from being sent back as if the user had clicked.
    auto check = [](QCheckBox* box, bool on) {
        QSignalBlocker block(box);
        box->setChecked(on);
    };
    check(enabled_, model_.serverEnabled());
    setTextKeepingCursor(port_, model_.portText());
    setTextKeepingCursor(apiKey_, model_.apiKey());
    setTextKeepingCursor(adminKey_, model_.adminKey());
    check(web_, model_.webEnabled());
    webBlock_->setVisible(model_.webEnabled());
    shareCount_->setText(model_.shareCountText());
    W::setColor(shareCount_,
                model_.sharedStoreCount() > 0 ? SemanticColor::secondaryLabel : SemanticColor::systemOrange);
    // Needs both the web switch and the server switch. With web sharing on and the server off, the
    // block shows just the share count; with both on and network access off, the loopback line
    // appears as well.
    addressRow_->setVisible(model_.showsAddressRow());
    address_->setText(model_.questionPageAddress());
    loopbackLine_->setVisible(model_.showsLoopbackOnlyLine());
    check(network_, model_.allowNetworkAccess());
    networkWarning_->setVisible(model_.allowNetworkAccess());

    QColor dot =
        model_.serverRunning() ? Style::color(SemanticColor::systemGreen) : Style::color(SemanticColor::secondaryLabel);
    // A stopped server gets the grey at 40 percent opacity. The style sheet below therefore needs
    // the HexArgb form: 0.4 becomes the leading alpha byte 66, which the plain #RRGGBB form would
    // drop.
    if (!model_.serverRunning()) dot.setAlphaF(0.4);
    statusDot_->setStyleSheet(
        QStringLiteral("background-color: %1; border-radius: %2px;").arg(dot.name(QColor::HexArgb)).arg(dotSize / 2));
    statusDot_->setProperty("running", model_.serverRunning());
    status_->setText(model_.statusText());
    // A server that could not start is an error, not a grey remark.
    W::setColor(status_, model_.statusIsFailure() ? SemanticColor::systemRed : SemanticColor::secondaryLabel);
    status_->setProperty("failure", model_.statusIsFailure());

    setTextKeepingCursor(days_, model_.retentionDaysText());
    setTextKeepingCursor(count_, model_.retentionCountText());
    check(preventSleep_, model_.preventSleep());
    sleepNote_->setVisible(model_.preventSleep());

    // The icon, tooltip and accessible name switch together between "Copy" and "Copied". A button
    // is disabled while its value is empty, for example before a key has been entered.
    for (auto& [field, button] : copyButtons_) {
        const bool copied = model_.copied(field);
        button->setIcon(Symbols::icon(model_.copySymbol(field), Style::color(SemanticColor::label), copyFrame));
        button->setToolTip(model_.copyTooltip(field));
        button->setAccessibleName(model_.copyTooltip(field));
        button->setEnabled(model_.copyEnabled(field));
        button->setProperty("copied", copied);
    }
    // The flag stays set for as long as the question is open, and refresh can run many times
    // meanwhile. The pointer check keeps each of those runs from opening another box.
    if (model_.confirmingAPIKey() && !apiQuestion_) showReplaceQuestion(false);
    if (model_.confirmingAdminKey() && !adminQuestion_) showReplaceQuestion(true);
}

// Asks without blocking: the box is shown with open() and the answer arrives later in the finished
// handler. The pointer is recorded before that, so that a refresh in between finds the question
// already there.
void HTTPInterfacePage::showReplaceQuestion(bool admin) {
    auto* box = new QMessageBox(this);
    box->setObjectName(admin ? "replace-admin-key-question" : "replace-api-key-question");
    box->setIcon(QMessageBox::Warning);
    box->setText(admin ? tr("Replace the admin API key?") : tr("Replace the API key?"));
    box->setInformativeText(M::replaceMessage());
    auto* replace = box->addButton(tr("Replace"), QMessageBox::DestructiveRole);
    replace->setObjectName("replace");
    auto* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName("cancel");
    // Enter therefore keeps the old key; replacing it takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    (admin ? adminQuestion_ : apiQuestion_) = box;
    // With custom buttons the result code of a QMessageBox has no defined meaning, so the clicked
    // button is compared instead. Escape or closing the window counts as no. The pointer is
    // cleared before the model is told, which lets a later "Generate" open a new question.
    connect(box, &QMessageBox::finished, this, [this, box, replace, admin] {
        const bool yes = box->clickedButton() == replace;
        (admin ? adminQuestion_ : apiQuestion_) = nullptr;
        if (admin)
            model_.answerReplaceAdminKey(yes);
        else
            model_.answerReplaceAPIKey(yes);
    });
    box->open();
}

HTTPInterfacePage::~HTTPInterfacePage() {
    // Has to happen in the destructor's body. After it the members go first, model_ among them,
    // and the child line edits are deleted later by the QWidget base. An editingFinished arriving
    // in that gap would run a handler that uses the destroyed model.
    stopHearingLineEdits(this);
}

}  // namespace kelvane
