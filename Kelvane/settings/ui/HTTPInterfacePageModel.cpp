/*
 * Translates between the HTTP interface page and the settings behind it: getters read the stored
 * values through SettingsViewState, setters write them there and tell the running services to
 * apply them. Setting changes, transient changes and server status changes are all merged into one
 * changed signal, on which the page redraws. Side effects such as the clipboard, the browser and
 * the sleep setting go through the Services passed in. Short-lived state, meaning the pending
 * replace questions and the "Copied" mark, is kept in the view state's transient part and not in
 * the model.
 */
#include "Kelvane/settings/ui/HTTPInterfacePageModel.h"

#include "Kelvane/api/APIServer.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/settings/HTTPInterfaceRules.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/shelllib/SleepPreventer.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "KelvaneCore/services/NetworkInfo.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/desktop/Desktop.h"
#include "Kelvane/ui/Plural.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace kelvane {

namespace {

using K = SettingsKeys;
using R = HTTPInterfaceRules;

}  // namespace

HTTPInterfacePageModel::Services HTTPInterfacePageModel::standardServices() {
    // The initialisers are positional, so their order has to follow the members of Services.
    return Services{
        APIServer::shared(),
        [] { APIServer::shared().applyCurrentSettings(); },
        [] { SleepPreventer::shared().applyCurrentSetting(); },
        [] { return NetworkInfo::primaryIPv4Address(); },
        &HTTPInterfacePageModel::copyToClipboard,
        [](const QString& url) {
            // xdg-open may take a while to return.
            ThreadPool::shared().post([target = url.toStdString()] { platform::Desktop::open(target); });
        },
        [] { SceneRegistry::shared().open(QStringLiteral("api-docs")); },
        MainExecutor::shared(),
    };
}

// The clipboard takes ownership of the QMimeData. For secrets an extra format is attached that
// clipboard managers honouring this hint use to keep the text out of their history; the text
// itself is pasted as usual.
void HTTPInterfacePageModel::copyToClipboard(const QString& text, bool secret) {
    auto* data = new QMimeData;
    data->setText(text);
    if (secret) data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
}

HTTPInterfacePageModel::HTTPInterfacePageModel(SettingsViewState& view, Services services, QObject* parent)
    : QObject(parent), view_(view), services_(std::move(services)) {
    connect(&view_, &SettingsViewState::settingChanged, this, [this] { Q_EMIT changed(); });
    connect(&view_, &SettingsViewState::transientChanged, this, [this] { Q_EMIT changed(); });
    // The connection is held as a member because the handler captures this: it ends with the
    // model, while the server may go on emitting.
    statusConnection_ = ScopedConnection(services_.server.statusChanged, [this] { Q_EMIT changed(); });
}

HTTPInterfacePageModel::~HTTPInterfacePageModel() = default;

// Writes first and applies afterwards, because applyServerSettings takes no argument and can only
// work from what is stored. An unchanged value stops here, so committing the same port twice, once
// with Return and once by leaving the field, does not apply the server settings again.
void HTTPInterfacePageModel::setServerSetting(std::string_view key, const nlohmann::json& value) {
    if (view_.value(key) == value) return;
    view_.set(key, value);
    services_.applyServerSettings();
}

bool HTTPInterfacePageModel::serverEnabled() const {
    return view_.flag(K::apiServerEnabled);
}

void HTTPInterfacePageModel::setServerEnabled(bool on) {
    setServerSetting(K::apiServerEnabled, on);
}

QString HTTPInterfacePageModel::portText() const {
    return QString::number(view_.integer(K::apiServerPort));
}

void HTTPInterfacePageModel::setPortText(const QString& text) {
    if (auto port = R::wholeNumber(text.toStdString())) setServerSetting(K::apiServerPort, *port);
}

QString HTTPInterfacePageModel::apiKey() const {
    return QString::fromStdString(view_.text(K::apiServerKey));
}

void HTTPInterfacePageModel::setAPIKey(const QString& key) {
    setServerSetting(K::apiServerKey, key.toStdString());
}

QString HTTPInterfacePageModel::adminKey() const {
    return QString::fromStdString(view_.text(K::apiServerAdminKey));
}

void HTTPInterfacePageModel::setAdminKey(const QString& key) {
    setServerSetting(K::apiServerAdminKey, key.toStdString());
}

QString HTTPInterfacePageModel::keyPrompt() {
    return tr("generate via \"%1\"").arg(tr("Generate"));
}

// Either fills an empty key at once or just raises a flag. In the second case nothing is replaced
// yet: the transient change reaches the page as changed, the page shows its question, and
// answerReplaceAPIKey or answerReplaceAdminKey finishes the job.
void HTTPInterfacePageModel::generate(std::string_view key, bool admin) {
    // Only a field with no characters at all is filled without asking: spaces may be a key
    // being typed.
    if (view_.text(key).empty()) {
        setServerSetting(key, admin ? APIServer::generateAdminAPIKey() : APIServer::generateAPIKey());
        return;
    }
    view_.update([admin](SettingsViewState::Transient& t) {
        (admin ? t.confirmReplaceAdminKey : t.confirmReplaceAPIKey) = true;
    });
}

void HTTPInterfacePageModel::generateAPIKey() {
    generate(K::apiServerKey, false);
}

void HTTPInterfacePageModel::generateAdminAPIKey() {
    generate(K::apiServerAdminKey, true);
}

void HTTPInterfacePageModel::answerReplaceAPIKey(bool replace) {
    // The flag is lowered before the key is stored. Storing triggers a refresh, and the page has
    // already forgotten its box by then, so a flag still set would open the question a second
    // time.
    view_.update([](SettingsViewState::Transient& t) { t.confirmReplaceAPIKey = false; });
    if (replace) setServerSetting(K::apiServerKey, APIServer::generateAPIKey());
}

void HTTPInterfacePageModel::answerReplaceAdminKey(bool replace) {
    view_.update([](SettingsViewState::Transient& t) { t.confirmReplaceAdminKey = false; });
    if (replace) setServerSetting(K::apiServerAdminKey, APIServer::generateAdminAPIKey());
}

bool HTTPInterfacePageModel::confirmingAPIKey() const {
    return view_.transient().confirmReplaceAPIKey;
}

bool HTTPInterfacePageModel::confirmingAdminKey() const {
    return view_.transient().confirmReplaceAdminKey;
}

QString HTTPInterfacePageModel::replaceMessage() {
    return tr(
        "Scripts and tools that use the current key (e.g. FileMaker, n8n, the browser extension) stop working "
        "until you enter the new key there.");
}

bool HTTPInterfacePageModel::webEnabled() const {
    return view_.flag(K::apiServerWebEnabled);
}

void HTTPInterfacePageModel::setWebEnabled(bool on) {
    view_.setFlag(K::apiServerWebEnabled, on);
}

int HTTPInterfacePageModel::sharedStoreCount() const {
    // Asks the store anew at each call and caches nothing; one page refresh calls this twice, for
    // the text and for its colour.
    return static_cast<int>(WebfreigabeStore::alle(view_.store()).size());
}

QString HTTPInterfacePageModel::shareCountText() const {
    const int shared = sharedStoreCount();
    if (shared == 0) return tr("No knowledge store is shared yet \u2013 open a knowledge store, tab \u201cWeb\u201d.");
    return tr("%1 shared on the question page.").arg(counted(shared, tr("knowledge store"), tr("knowledge stores")));
}

bool HTTPInterfacePageModel::showsAddressRow() const {
    return webEnabled() && serverEnabled();
}

// The network address is looked up only when network access is allowed; otherwise the rule
// receives no address. A page refresh comes through here twice, once for the label and once to
// decide whether the copy button is enabled, so the lookup should stay cheap.
QString HTTPInterfacePageModel::questionPageAddress() const {
    const bool network = allowNetworkAccess();
    const auto address = network ? services_.networkAddress() : std::nullopt;
    return QString::fromStdString(R::questionPageAddress(view_.integer(K::apiServerPort), network, address));
}

bool HTTPInterfacePageModel::showsLoopbackOnlyLine() const {
    return showsAddressRow() && !allowNetworkAccess();
}

void HTTPInterfacePageModel::openQuestionPage() {
    // Strict parsing with the checks for http and a host means that an address that does not form
    // a proper URL opens nothing, instead of being handed to the desktop in some repaired form.
    const QUrl url(questionPageAddress(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("http") || url.host().isEmpty()) return;
    services_.openInBrowser(url.toString());
}

bool HTTPInterfacePageModel::allowNetworkAccess() const {
    return view_.flag(K::apiServerAllowNetworkAccess);
}

void HTTPInterfacePageModel::setAllowNetworkAccess(bool on) {
    setServerSetting(K::apiServerAllowNetworkAccess, on);
}

bool HTTPInterfacePageModel::serverRunning() const {
    return services_.server.isRunning();
}

QString HTTPInterfacePageModel::statusText() const {
    return QString::fromStdString(services_.server.statusText());
}

bool HTTPInterfacePageModel::statusIsFailure() const {
    // "Inactive" while switched on is the moment before the listener is ready.
    return serverEnabled() && !serverRunning() && services_.server.statusText() != "Inactive";
}

void HTTPInterfacePageModel::openAPIDocumentation() {
    services_.openAPIDocumentation();
}

// The single mapping from field name to value, used both for copying and for enabling the button.
// An unknown name gives an empty text, so its button is disabled and copy does nothing.
QString HTTPInterfacePageModel::copyValue(std::string_view field) const {
    if (field == apiField) return apiKey();
    if (field == adminField) return adminKey();
    if (field == webURLField) return questionPageAddress();
    return {};
}

bool HTTPInterfacePageModel::copyEnabled(std::string_view field) const {
    return !copyValue(field).isEmpty();
}

// The view state remembers one field name at most, so copying the admin key right after the API
// key moves the check mark from one button to the other.
bool HTTPInterfacePageModel::copied(std::string_view field) const {
    const auto& current = view_.transient().copiedKeyField;
    return current && *current == field;
}

std::string HTTPInterfacePageModel::copySymbol(std::string_view field) const {
    return copied(field) ? "checkmark" : "doc.on.doc";
}

QString HTTPInterfacePageModel::copyTooltip(std::string_view field) const {
    return copied(field) ? tr("Copied") : tr("Copy");
}

void HTTPInterfacePageModel::copy(std::string_view field) {
    const QString value = copyValue(field);
    if (value.isEmpty()) return;
    // Both keys are marked as secret; the page address is the one field that is not.
    services_.copy(value, field != webURLField);
    const std::string own(field);
    view_.update([&own](SettingsViewState::Transient& t) { t.copiedKeyField = own; });
    // A later copy of another field owns the confirmation; this reset then leaves it alone.
    QPointer<SettingsViewState> view(&view_);
    // The delayed task holds the view through a QPointer and does not capture the model, so
    // closing the settings before the delay has passed is harmless. An already cleared mark also
    // compares unequal to own and ends the task early.
    services_.main.postAfter(copiedDuration, [view, own] {
        if (!view || view->transient().copiedKeyField != own) return;
        view->update([](SettingsViewState::Transient& t) { t.copiedKeyField.reset(); });
    });
}

QString HTTPInterfacePageModel::retentionDaysText() const {
    return QString::number(view_.integer(K::apiLogRetentionDays));
}

QString HTTPInterfacePageModel::retentionCountText() const {
    return QString::number(view_.integer(K::apiLogRetentionCount));
}

QString HTTPInterfacePageModel::retentionDaysLabel() {
    return tr("Keep recorded requests for (days)");
}

QString HTTPInterfacePageModel::retentionCountLabel() {
    return tr("Keep at most (requests per knowledge store)");
}

QString HTTPInterfacePageModel::notAWholeNumber(const QString& text, const QString& field) {
    // The two-argument form of arg replaces both places in one pass, so a "%2" typed by the user
    // is shown as typed and not filled in. Spaces are trimmed from the quote: " 12abc " is
    // reported as "12abc".
    return tr("\u201C%1\u201D is not a whole number, so \u201C%2\u201D keeps its value.").arg(text.trimmed(), field);
}

// Returns the sentence to show when the text is refused, and nothing when it was accepted. A
// number outside the bounds is not refused but clamped and stored, so the caller has to read the
// value back to display it.
std::optional<QString> HTTPInterfacePageModel::setRetentionDaysText(const QString& text) {
    const auto days = R::wholeNumber(text.toStdString());
    if (!days) return notAWholeNumber(text, retentionDaysLabel());
    view_.set(K::apiLogRetentionDays, R::clampedRetentionDays(*days));
    return std::nullopt;
}

std::optional<QString> HTTPInterfacePageModel::setRetentionCountText(const QString& text) {
    const auto count = R::wholeNumber(text.toStdString());
    if (!count) return notAWholeNumber(text, retentionCountLabel());
    view_.set(K::apiLogRetentionCount, R::clampedRetentionCount(*count));
    return std::nullopt;
}

bool HTTPInterfacePageModel::preventSleep() const {
    return view_.flag(K::preventSleep);
}

void HTTPInterfacePageModel::setPreventSleep(bool on) {
    // The sleep setting is applied only after a real change, and after the write, since
    // applySleepSetting receives no value either.
    if (view_.flag(K::preventSleep) == on) return;
    view_.setFlag(K::preventSleep, on);
    services_.applySleepSetting();
}

}  // namespace kelvane
