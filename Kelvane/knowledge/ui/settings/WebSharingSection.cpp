/*
 * Builds the web tab's controls once and from then on only rewrites their contents. refresh()
 * reads the settings, the project list and the drafts in the window's state and puts them into the
 * labels, fields and buttons. User input runs the other way: handlers store typed text as drafts
 * or write a new share list under sharesKey, and the change signals of the state, the settings and
 * the projects lead back to refresh(). Handlers therefore write the draft or setting and leave the
 * look of the controls to refresh(). Where a handler writes both, the order counts, because the
 * first write can already redraw the fields.
 */
#include "Kelvane/knowledge/ui/settings/WebSharingSection.h"

#include "KelvaneCore/services/Executors.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/WebSharingRules.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/settingsstate/SettingsTab.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "platform/desktop/Desktop.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvane {
namespace {

// Used for writing the share list in setShared, takeSlug and removePassword; reading goes through
// window_.webFreigabenJSON().
constexpr std::string_view sharesKey = "apiServerWebSharedProjects";

// Holds the one opener that all sections share. It is returned by reference so that setURLOpener
// can assign a new function to the same static object.
std::function<void(const std::string&)>& opener() {
    // xdg-open blocks until the browser has the address: off the GUI thread.
    static std::function<void(const std::string&)> open = [](const std::string& url) {
        // The address is captured by copy, since the task can run after the caller's string is
        // gone.
        ThreadPool::shared().post([url] { platform::Desktop::open(url); });
    };
    return open;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The size is set in pixels, not points, so it does not grow with the screen's DPI setting.
QFont mono12() {
    QFont font = monospaceFont();
    font.setPixelSize(12);
    return font;
}

// Captions start empty and get their text later. Plain text format keeps a "<" in a message
// literal; a QLabel would otherwise guess whether the text is markup.
QLabel* caption(QWidget* parent) {
    auto* label = Style::label(QString(), 11, SemanticColor::secondaryLabel, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* header(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(13, true));
    return label;
}

// A row title with its caption line under it, then the row's content.
QVBoxLayout* labelled(QVBoxLayout* into, const QString& title, QLabel*& captionOut, QWidget* parent,
                      QLabel** lock = nullptr) {
    // The layout is created without a parent and is taken over by `into` at the end. It is
    // returned so that the caller can append the row's field below the caption, while captionOut
    // lets refresh() change the caption text.
    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(new QLabel(title, parent));
    // Only the password row passes `lock`; refresh() later shows the symbol for a share with a
    // password.
    if (lock) {
        *lock = new QLabel(parent);
        (*lock)->setPixmap(Symbols::pixmap("lock.fill", Style::color(SemanticColor::secondaryLabel), 10));
        titleRow->addWidget(*lock);
    }
    titleRow->addStretch();
    block->addLayout(titleRow);
    captionOut = caption(parent);
    block->addWidget(captionOut);
    into->addLayout(block);
    return block;
}

}  // namespace

// Affects sections that already exist too, because the click handler asks opener() at the time of
// the click. The replacement runs directly on the GUI thread, as the hop to the thread pool
// belongs to the default function. It must not be empty: calling an empty std::function throws.
void WebSharingSection::setURLOpener(std::function<void(const std::string&)> open) {
    opener() = std::move(open);
}

// Creates the notice and the sharing area together, whatever the current state, so refresh() can
// switch between states by visibility alone. The sharing area itself is not hidden; only its vault
// note and rows_ are. Drafts are reset after the controls exist and before the signals are
// connected, and the first refresh() comes last.
WebSharingSection::WebSharingSection(KnowledgeBaseViewModel& window, QWidget* parent)
    : QWidget(parent), window_(window) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(20);

    notice_ = new QWidget(this);
    notice_->setObjectName(QStringLiteral("kb-web-notice"));
    auto* n = new QVBoxLayout(notice_);
    n->setContentsMargins(0, 0, 0, 0);
    n->setSpacing(10);
    n->addWidget(header(tr("Web"), notice_));
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setSpacing(6);
    auto* globe = new QLabel(notice_);
    globe->setPixmap(Symbols::pixmap("globe", Style::color(SemanticColor::secondaryLabel), 14));
    noticeRow->addWidget(globe, 0, Qt::AlignTop);
    noticeText_ = caption(notice_);
    noticeText_->setFont(Style::font(13));
    noticeRow->addWidget(noticeText_, 1);
    n->addLayout(noticeRow);
    auto* openSettings = new QPushButton(tr("Open Settings › HTTP Interface…"), notice_);
    Style::identify(openSettings, QStringLiteral("kb-web-open-settings"));
    // The tab is selected in the shared window state before the window is asked to open, so the
    // settings already point at the HTTP interface when they appear.
    connect(openSettings, &QPushButton::clicked, this, [this] {
        SettingsWindowState::shared().setSelectedTab(SettingsTab::api);
        window_.openSettings();
    });
    n->addWidget(openSettings, 0, Qt::AlignLeft);
    v->addWidget(notice_);

    auto* sharing = new QWidget(this);
    sharing->setObjectName(QStringLiteral("kb-web-sharing"));
    auto* s = new QVBoxLayout(sharing);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(12);
    s->addWidget(header(tr("Web"), sharing));
    auto* switchBlock = new QVBoxLayout;
    switchBlock->setSpacing(2);
    share_ = new QCheckBox(tr("Share this knowledge store on the question page"), sharing);
    Style::identify(share_, QStringLiteral("kb-web-share"));
    // toggled fires for setChecked() in code as well as for clicks, which is why refresh() blocks
    // the signals of this box while it sets the state.
    connect(share_, &QCheckBox::toggled, this, [this](bool on) { setShared(on); });
    switchBlock->addWidget(share_);
    auto* explained = caption(sharing);
    explained->setText(
        tr("Colleagues open the address in the browser, ask questions and get answers with sources; "
           "the cited documents can be viewed and downloaded. Only this knowledge store \u2013 nothing "
           "else of the app."));
    switchBlock->addWidget(explained);
    s->addLayout(switchBlock);
    vaultNote_ = caption(sharing);
    vaultNote_->setObjectName(QStringLiteral("kb-web-vault-note"));
    vaultNote_->setText(tr("Vault knowledge stores cannot be shared on the question page."));
    {
        auto* row = new QHBoxLayout;
        vaultLock_ = new QLabel(sharing);
        vaultLock_->setPixmap(Symbols::pixmap("lock.fill", Style::color(SemanticColor::secondaryLabel), 11));
        row->addWidget(vaultLock_);
        row->addWidget(vaultNote_, 1);
        s->addLayout(row);
    }

    // Groups address name, address and password in one widget, so that a store that is not shared
    // hides all three with a single call.
    rows_ = new QWidget(sharing);
    rows_->setObjectName(QStringLiteral("kb-web-rows"));
    auto* r = new QVBoxLayout(rows_);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(12);

    auto* slugBlock = labelled(r, tr("Address name"), slugCaption_, rows_);
    slug_ = new QLineEdit(rows_);
    Style::identify(slug_, QStringLiteral("kb-web-slug"));
    slug_->setPlaceholderText(QStringLiteral("team-documents"));
    slug_->setFont(mono12());
    slug_->setMaximumWidth(320);
    // textEdited reports typing but not setText(), so refresh() can put a draft into the field
    // without being taken for user input.
    connect(slug_, &QLineEdit::textEdited, this, [this](const QString& text) { takeSlug(text); });
    slugBlock->addWidget(slug_);

    auto* addressBlock = labelled(r, tr("Address"), addressCaption_, rows_);
    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(6);
    address_ = new QLabel(rows_);
    address_->setObjectName(QStringLiteral("kb-web-address"));
    address_->setFont(mono12());
    address_->setTextFormat(Qt::PlainText);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressRow->addWidget(address_);
    copy_ = new QToolButton(rows_);
    copy_->setAutoRaise(true);
    Style::identifyIconOnly(copy_, QStringLiteral("kb-web-copy"), tr("Copy address"));
    connect(copy_, &QToolButton::clicked, this, &WebSharingSection::copyAddress);
    addressRow->addWidget(copy_);
    openInBrowser_ = new QPushButton(tr("Open in Browser"), rows_);
    Style::identify(openInBrowser_, QStringLiteral("kb-web-open"));
    connect(openInBrowser_, &QPushButton::clicked, this, [this] {
        const QUrl url(address_->text(), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) opener()(address_->text().toStdString());
    });
    addressRow->addWidget(openInBrowser_);
    addressRow->addStretch();
    addressBlock->addLayout(addressRow);

    auto* passwordBlock = labelled(r, tr("Password"), passwordCaption_, rows_, &lock_);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->setSpacing(6);
    password_ = new QLineEdit(rows_);
    Style::identify(password_, QStringLiteral("kb-web-password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaximumWidth(220);
    // The typed password lives in the window's drafts, not just in the field. refresh() enables
    // the set button from that draft.
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        window_.state().updateWebDrafts([&](auto& w) { w.webPasswortDraft = text.toStdString(); });
    });
    connect(password_, &QLineEdit::returnPressed, this, [this] { window_.webPasswortSetzen(); });
    passwordRow->addWidget(password_);
    setPassword_ = new QPushButton(rows_);
    Style::identify(setPassword_, QStringLiteral("kb-web-set-password"));
    connect(setPassword_, &QPushButton::clicked, this, [this] { window_.webPasswortSetzen(); });
    passwordRow->addWidget(setPassword_);
    removePassword_ = new QPushButton(tr("Remove Password"), rows_);
    Style::identify(removePassword_, QStringLiteral("kb-web-remove-password"));
    connect(removePassword_, &QPushButton::clicked, this, &WebSharingSection::removePassword);
    passwordRow->addWidget(removePassword_);
    passwordRow->addStretch();
    passwordBlock->addLayout(passwordRow);
    s->addWidget(rows_);
    v->addWidget(sharing);

    // The section appears: the field shows the stored name, no message, no password typed.
    const auto current = WebfreigabeStore::eintrag(
        window_.projectId(), WebfreigabeStore::alle(std::optional<nlohmann::json>(window_.webFreigabenJSON())));
    // Runs before webDraftsChanged is connected, so it causes no redraw here. Without a stored
    // entry the address name draft is left as it was; it is not shown then, and setShared(true)
    // replaces it.
    window_.state().updateWebDrafts([&](auto& w) {
        if (current) w.webSlugDraft = current->effectiveSlug();
        w.webSlugFehler.reset();
        w.webPasswortDraft.clear();
    });

    // Three sources can change what is shown. The settings callback ignores the key it receives,
    // so a change to any setting redraws the section. The two lambdas capture `this`, so their
    // connections are members and must not outlive the widget.
    connect(&window_.state(), &KnowledgeBaseState::webDraftsChanged, this, &WebSharingSection::refresh);
    settingsWatch_ = ScopedConnection(window_.settings().changed, [this](const std::string&) { refresh(); });
    projectsWatch_ = ScopedConnection(window_.manager().projects.changed, [this] { refresh(); });
    refresh();
}

// Copies state into the controls in one direction and writes neither settings nor drafts, so it
// may run at any time and repeatedly. The notice, the switch and the vault note are set first; the
// rest needs a share and is skipped without one.
void WebSharingSection::refresh() {
    const bool active = window_.webAktiv();
    const bool serverAn = window_.webServerAn();
    const bool onNetwork = window_.webServerImNetz();
    // The notice disappears only when the question page and the server are both on. The text
    // depends on the server alone: with the server off, the second text appears even if the page
    // is switched on.
    notice_->setVisible(!(active && serverAn));
    noticeText_->setText(serverAn
                             ? tr("The question page is switched off for this computer. Switch it on once under "
                                  "Settings › HTTP Interface – then every knowledge store can be shared here.")
                             : tr("The HTTP server of this computer is switched off. Switch it on under Settings › "
                                  "HTTP Interface together with the question page – then every knowledge store can "
                                  "be shared here."));
    // Stays empty when the store's id is not in the project list. The stored entry then decides
    // alone whether the switch is on, and the vault note stays hidden.
    std::optional<KBProject> project;
    for (const auto& p : window_.manager().projects.get())
        if (p.id == window_.projectId()) {
            project = p;
            break;
        }
    // On exactly when the server serves the store: a vault's kept share shows off.
    const auto shares = WebfreigabeStore::alle(std::optional<nlohmann::json>(window_.webFreigabenJSON()));
    const auto share =
        project ? WebfreigabeStore::inEffect(*project, shares) : WebfreigabeStore::eintrag(window_.projectId(), shares);
    {
        // Without the blocker a changed state would emit toggled and run setShared() as if the
        // user had clicked. If a shared store turned into a vault, the box going off would call
        // setShared(false) and the kept share would be switched off in the settings.
        const QSignalBlocker blocker(share_);
        share_->setChecked(share.has_value());
    }
    share_->setEnabled(KBBrowser::canShareOnWeb(project));
    const bool vault = project && project->isVault;
    vaultNote_->setVisible(vault);
    vaultLock_->setVisible(vault);
    rows_->setVisible(share.has_value());
    // Everything below dereferences the share. The hidden rows keep their last contents until a
    // share is in effect again.
    if (!share) return;

    const auto& drafts = window_.state().webDrafts();
    // The caption line doubles as the error line, so both branches must set text and colour;
    // otherwise the red of an earlier error would stay on the normal hint.
    if (drafts.webSlugFehler) {
        slugCaption_->setText(q(*drafts.webSlugFehler));
        Style::tint(slugCaption_, Style::color(SemanticColor::systemRed));
    } else {
        slugCaption_->setText(tr("Lowercase letters, digits and hyphens \u2013 the last part of the address."));
        Style::tint(slugCaption_, Style::color(SemanticColor::secondaryLabel));
    }
    // The typed text stays as typed; only a new proposal replaces it.
    if (slug_->text().toStdString() != drafts.webSlugDraft) slug_->setText(q(drafts.webSlugDraft));

    // This label is also the source for the copy and open buttons, which read its text back.
    // Anything added to it for display would end up in the clipboard and in the browser.
    address_->setText(q(KBBrowser::webAdresse(*share, onNetwork, window_.webServerPort())));
    if (onNetwork) {
        addressCaption_->setText(
            tr("Send this address to your colleagues \u2013 it opens the page with this knowledge "
               "store already selected."));
        Style::tint(addressCaption_, Style::color(SemanticColor::secondaryLabel));
    } else {
        addressCaption_->setText(
            tr("Only this computer can reach the page yet \u2013 for colleagues switch on "
               "\u201cAllow access from other devices on the network\u201d under Settings › HTTP "
               "Interface."));
        Style::tint(addressCaption_, Style::color(SemanticColor::systemOrange));
    }
    // The draft flag is set by copyAddress and cleared again after 1.5 seconds, so the check mark
    // is a short confirmation.
    copy_->setIcon(Symbols::icon(drafts.webAdresseKopiert ? "checkmark" : "doc.on.doc",
                                 Style::color(SemanticColor::secondaryLabel), 13));
    openInBrowser_->setEnabled(active && serverAn);

    // An empty hash counts as no password, just like a missing one. This value then picks the
    // lock, the caption, the placeholder, the button text and whether removal is offered.
    const bool protectedShare = share->passwortHash && !share->passwortHash->empty();
    lock_->setVisible(protectedShare);
    passwordCaption_->setText(protectedShare
                                  ? tr("Protected: colleagues enter the password once in their browser. It is stored "
                                       "only as a hash \u2013 if it is lost, set a new one.")
                                  : tr("Without a password, everyone who can reach this computer on the network can "
                                       "ask this knowledge store."));
    password_->setPlaceholderText(protectedShare ? tr("New password") : tr("Password (optional)"));
    // Once a handler clears the draft, the field still holds the typed password, the two differ,
    // and the field is emptied here.
    if (password_->text().toStdString() != drafts.webPasswortDraft) password_->setText(q(drafts.webPasswortDraft));
    setPassword_->setText(protectedShare ? tr("Change") : tr("Set Password"));
    setPassword_->setEnabled(!drafts.webPasswortDraft.empty());
    removePassword_->setVisible(protectedShare);
}

// Called for a click on the switch. Both branches build the new list from the current one through
// KBBrowser, store it, and then adjust the drafts.
void WebSharingSection::setShared(bool on) {
    const std::string projectId = window_.projectId();
    if (on) {
        std::optional<KBProject> project;
        for (const auto& p : window_.manager().projects.get())
            if (p.id == projectId) project = p;
        auto result = KBBrowser::webFreigabeAn(projectId, project, window_.webFreigabenJSON());
        window_.settings().set(sharesKey, result.sharesJSON);
        // Takes over the address name that came with the new share, since the field would
        // otherwise show a draft from before. An old error or a half-typed password does not carry
        // over to it.
        window_.state().updateWebDrafts([&](auto& w) {
            w.webSlugDraft = result.slug;
            w.webSlugFehler.reset();
            w.webPasswortDraft.clear();
        });
    } else {
        // Only the error is cleared here. The other drafts stay, hidden with the rows, and are
        // replaced when the store is shared again.
        window_.settings().set(sharesKey, KBBrowser::webFreigabeOff(projectId, window_.webFreigabenJSON()));
        window_.state().updateWebDrafts([](auto& w) { w.webSlugFehler.reset(); });
    }
    // Sets the switch back to what the stored data says, even if the writes above signalled no
    // change. If the share did not come into effect, the box the user just ticked goes off again.
    refresh();
}

// Runs for each edit in the address name field. The text is kept as a draft even when the check
// rejects it, so the user can type through an invalid state while the stored name stays unchanged.
void WebSharingSection::takeSlug(const QString& text) {
    const std::string typed = text.toStdString();
    const auto share = WebfreigabeStore::eintrag(
        window_.projectId(), WebfreigabeStore::alle(std::optional<nlohmann::json>(window_.webFreigabenJSON())));
    // The draft must be stored before the settings are written, because that write can trigger
    // refresh(). With "team-a" in the field and "team-" still in the draft, refresh() would see a
    // difference and set the field back to "team-".
    window_.state().updateWebDrafts([&](auto& w) { w.webSlugDraft = typed; });
    if (!share) return;
    auto checked = KBBrowser::webSlugUebernehmen(typed, *share, window_.projectId(), window_.webFreigabenJSON());
    // Assigned on every check, so an accepted name also removes the message of the previous one.
    window_.state().updateWebDrafts([&](auto& w) { w.webSlugFehler = checked.fehler; });
    // A result without a list means there is nothing to store, and the settings stay untouched.
    if (checked.sharesJSON) window_.settings().set(sharesKey, *checked.sharesJSON);
}

// Copies exactly what the address label shows, then raises the flag that turns the button's icon
// into a check mark.
void WebSharingSection::copyAddress() {
    QGuiApplication::clipboard()->setText(address_->text());
    window_.state().updateWebDrafts([](auto& w) { w.webAdresseKopiert = true; });
    QPointer<WebSharingSection> self(this);
    KnowledgeBaseViewModel* window = &window_;
    // With `this` as context object the timer is dropped when the section is destroyed. The window
    // is captured as a pointer and used only after `self` proves that the section still exists.
    QTimer::singleShot(1500, this, [self, window] {
        if (self) window->state().updateWebDrafts([](auto& w) { w.webAdresseKopiert = false; });
    });
}

// Works on the stored entry, copies it, removes the hash and writes the whole entry back, so the
// address name and the other values survive. Without an entry it does nothing.
void WebSharingSection::removePassword() {
    const auto share = WebfreigabeStore::eintrag(
        window_.projectId(), WebfreigabeStore::alle(std::optional<nlohmann::json>(window_.webFreigabenJSON())));
    if (!share) return;
    Webfreigabe open = *share;
    open.passwortHash.reset();
    window_.settings().set(sharesKey, WebfreigabeStore::gesetzt(open, window_.projectId(), window_.webFreigabenJSON()));
    // Also discards a new password that was typed but not set, so the field is empty afterwards.
    window_.state().updateWebDrafts([](auto& w) { w.webPasswortDraft.clear(); });
}

// Stores a factory and builds nothing yet. The lambda captures nothing, so it can be kept for as
// long as the registry lives; the widget it creates belongs to the given parent.
void WebSharingSection::registerSection() {
    KnowledgeBaseParts::shared().add(QStringLiteral("webSection"),
                                     [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
                                         return new WebSharingSection(window, parent);
                                     });
}

}  // namespace kelvane
