// The send sheet's state: the participants of the store's share who may receive the document
// (loaded once when shown), the toggles of the chosen ones and of the user's own other devices,
// the message and the last failure. Sending records one delivery per recipient and logs one
// line; the sheet then closes. QtCore only.
#pragma once

#include "Kelvane/sync/CloudDatabase.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class CloudSyncService;
class DeliveryStore;
class LogManager;

class SendDocumentSheetModel final : public QObject {
    Q_OBJECT
public:
    struct Recipient {
        std::string name;  // the user record name
        QString display;
        bool operator==(const Recipient&) const = default;
    };

    SendDocumentSheetModel(KBDocument document, CloudSyncService& sync, DeliveryStore& deliveries, LogManager& log,
                           QObject* parent = nullptr);

    //! Accepted non-owners with a user record that is not `me` (everyone while `me` is unknown).
    static std::vector<CloudShareParticipant> eligible(const CloudShare& share, const std::optional<std::string>& me);
    //! The formatted name, else the e-mail address, else "Invited person".
    static QString displayName(const CloudShareParticipant& participant);

    const KBDocument& document() const { return document_; }
    bool loaded() const { return loaded_; }
    std::vector<Recipient> recipients() const;
    bool isSelected(const std::string& name) const { return selected_.count(name) > 0; }
    bool includeSelf() const { return includeSelf_; }
    const std::string& message() const { return message_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    bool canSend() const { return !selected_.empty() || includeSelf_; }
    //! The hint while the share has no one to send to.
    bool showsNoParticipants() const { return loaded_ && participants_.empty(); }

    //! Reads the store's share once; later calls do nothing.
    void load();
    void setSelected(const std::string& name, bool on);
    void setIncludeSelf(bool on);
    void setMessage(const std::string& message);
    //! The chosen recipients in list order, then the user's own record name.
    std::vector<std::string> targets() const;
    //! Nothing without a target; a failure stays shown; success logs and asks to close.
    void send();

Q_SIGNALS:
    void changed();
    void close();

private:
    KBDocument document_;
    CloudSyncService& sync_;
    DeliveryStore& deliveries_;
    LogManager& log_;
    std::vector<CloudShareParticipant> participants_;
    bool loaded_ = false;
    bool loading_ = false;
    std::set<std::string> selected_;
    bool includeSelf_ = false;
    std::string message_;
    std::optional<QString> errorText_;
};

}  // namespace kelvane
