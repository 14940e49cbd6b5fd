// What a store's header row in the sidebar shows: the name's emphasis and the vault, share and
// parent badges. The vault session and the three sharing settings are read afresh on every
// call, and `changed` fires when any of them moves.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class SettingsStore;
class VaultSession;

class ProjectHeaderRowModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view webSharedKey = "apiServerWebSharedProjects";
    static constexpr std::string_view webEnabledKey = "apiServerWebEnabled";
    static constexpr std::string_view serverEnabledKey = "apiServerEnabled";

    struct Badge {
        std::string symbol;
        QString tooltip;
        //! The accessibility identifier (empty: none).
        QString identifier;
        bool accent = false;
        bool operator==(const Badge&) const = default;
    };

    ProjectHeaderRowModel(KBProject project, bool isSelected, std::vector<std::string> parentNames, VaultSession& vault,
                          SettingsStore& settings, QObject* parent = nullptr);

    const KBProject& project() const { return project_; }
    //! Bold and in the accent colour when selected; regular and secondary otherwise.
    bool isSelected() const { return selected_; }

    //! Only for a vault: open or closed lock as the session holds its key.
    std::optional<Badge> vaultBadge() const;
    //! Only while the store is in the share list; accent when the page and the server are on.
    std::optional<Badge> shareBadge() const;
    //! Only with parent names; they are joined as a list in the user's locale.
    std::optional<Badge> parentBadge() const;

    //! "A, B, and C" as the locale joins a list ("" for the current default locale).
    static QString joinedNames(const std::vector<std::string>& names, const std::string& locale = {});

Q_SIGNALS:
    void changed();

private:
    bool flag(std::string_view key) const;

    KBProject project_;
    bool selected_;
    std::vector<std::string> parentNames_;
    VaultSession& vault_;
    SettingsStore& settings_;
    std::vector<ScopedConnection> connections_;
};

}  // namespace kelvane
