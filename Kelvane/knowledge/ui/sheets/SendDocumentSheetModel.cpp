/*
 * Holds the choices made on a send sheet and turns them into one call to the delivery store.
 * load() reads the project's share once and keeps the participants that eligible() lets through;
 * the selection and the user's own toggle then announce real changes through changed(). targets()
 * is worked out afresh from the list, the selection and the user's record name, and send() passes
 * the result on. A failed send keeps the sheet open with an error text, a successful one logs a
 * line and emits close().
 */
#include "Kelvane/knowledge/ui/sheets/SendDocumentSheetModel.h"

#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/sync/DeliveryStore.h"
#include "KelvaneCore/services/LogManager.h"
#include "Kelvane/ui/ShownName.h"

#include <QStringList>

namespace kelvane {

SendDocumentSheetModel::SendDocumentSheetModel(KBDocument document, CloudSyncService& sync, DeliveryStore& deliveries,
                                               LogManager& log, QObject* parent)
    : QObject(parent), document_(std::move(document)), sync_(sync), deliveries_(deliveries), log_(log) {}

std::vector<CloudShareParticipant> SendDocumentSheetModel::eligible(const CloudShare& share,
                                                                    const std::optional<std::string>& me) {
    using P = CloudShareParticipant;
    std::vector<P> out;
    for (const auto& participant : share.participants) {
        if (participant.role == P::Role::owner) continue;
        if (participant.acceptance != P::Acceptance::accepted) continue;
        if (!participant.userRecordName) continue;
        // With me unset nobody is dropped here; with me "u1", the participants u1 and u2 leave
        // only u2. The check above makes the dereference valid.
        if (me && *participant.userRecordName == *me) continue;
        out.push_back(participant);
    }
    return out;
}

QString SendDocumentSheetModel::displayName(const CloudShareParticipant& participant) {
    if (!participant.formattedName.empty()) return QString::fromStdString(participant.formattedName);
    if (participant.emailAddress) return QString::fromStdString(*participant.emailAddress);
    return tr("Invited person");
}

std::vector<SendDocumentSheetModel::Recipient> SendDocumentSheetModel::recipients() const {
    std::vector<Recipient> out;
    for (const auto& participant : participants_)
        if (participant.userRecordName) out.push_back({*participant.userRecordName, displayName(participant)});
    return out;
}

void SendDocumentSheetModel::load() {
    if (loaded_ || loading_) return;
    // Raised before the share is read, so a call that comes back in during the read returns at
    // once.
    loading_ = true;
    const auto share = sync_.existingShare(document_.projectId);
    const auto& me = sync_.myUserRecordName();
    // An empty record name is no identity: it filters no one.
    const std::optional<std::string> own = me && !me->empty() ? me : std::nullopt;
    // No share gives an empty list, which together with loaded_ turns the hint on.
    participants_ = share ? eligible(*share, own) : std::vector<CloudShareParticipant>{};
    loaded_ = true;
    Q_EMIT changed();
}

void SendDocumentSheetModel::setSelected(const std::string& name, bool on) {
    // Both forms are true only if the set really changed, so repeating a state emits nothing.
    const bool changedNow = on ? selected_.insert(name).second : selected_.erase(name) > 0;
    if (changedNow) Q_EMIT changed();
}

void SendDocumentSheetModel::setIncludeSelf(bool on) {
    if (on == includeSelf_) return;
    includeSelf_ = on;
    Q_EMIT changed();
}

// Emits no changed(), since canSend() does not depend on the message.
void SendDocumentSheetModel::setMessage(const std::string& message) {
    message_ = message;
}

std::vector<std::string> SendDocumentSheetModel::targets() const {
    std::vector<std::string> out;
    // Walking the list instead of the set keeps list order and leaves out a selected name that is
    // no recipient: list b, a, c with c and b selected gives b, c.
    for (const auto& recipient : recipients())
        if (selected_.count(recipient.name)) out.push_back(recipient.name);
    const auto& me = sync_.myUserRecordName();
    if (includeSelf_ && me && !me->empty()) out.push_back(*me);
    return out;
}

void SendDocumentSheetModel::send() {
    const auto to = targets();
    if (to.empty()) return;
    try {
        deliveries_.send(document_.id, document_.filename, document_.projectId, to, message_);
    } catch (const std::exception& error) {
        // The exception ends here; selection and message stay as they were, so the user can send
        // again.
        errorText_ = QString::fromStdString(error.what());
        Q_EMIT changed();
        return;
    }
    QStringList names;
    for (const auto& recipient : recipients())
        if (selected_.count(recipient.name)) names << recipient.display;
    if (includeSelf_) names << tr("My other devices");
    log_.log(tr("Sent: \"%1\" to %2.").arg(shownName(document_.filename), names.join(", ")).toStdString(),
             LogLevel::success);
    Q_EMIT close();
}

}  // namespace kelvane
