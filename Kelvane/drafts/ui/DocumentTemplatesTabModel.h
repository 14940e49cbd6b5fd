// The templates tab of a store: its templates with the hints the table shows, the starter
// templates it does not have yet, the template being edited in place of the table, and the
// deletion waiting for confirmation. Creating, taking over and deleting go through the draft
// store, whose reloads the tab follows.
//
// QtCore only; lives on the main executor, like the draft store.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/store/KBDraftRecords.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DraftStore;

class DocumentTemplatesTabModel final : public QObject {
    Q_OBJECT
public:
    //! `frischName`: a template the window has just made, opened once the tab has loaded.
    DocumentTemplatesTabModel(DraftStore& drafts, std::string projectId, std::optional<std::string> frischName,
                              QObject* parent = nullptr);
    ~DocumentTemplatesTabModel() override;

    DraftStore& drafts() const { return drafts_; }
    const std::string& projectId() const { return projectId_; }
    //! The store's templates in the store's order.
    std::vector<KBDocTemplate> vorlagen() const;
    //! The starters whose names the store has no template of (whole names, case-sensitive,
    //! canonically equivalent names equal), in starter order; fresh ids on every call.
    std::vector<KBDocTemplate> offeneVorschlaege() const;

    //! The number of structure lines that start with "#".
    static int abschnitte(const std::string& structure);
    //! "%n section(s)", or "no structure yet".
    static QString aufbauHinweis(const KBDocTemplate& vorlage);
    //! The non-empty field names, in field order.
    static std::vector<std::string> plaettchen(const KBDocTemplate& vorlage);

    //! The table's load task: reload, then, once per tab, open the first template named
    //! `frischName`.
    void laden();
    const std::optional<std::string>& bearbeiten() const { return bearbeiten_; }
    void setBearbeiten(const std::optional<std::string>& id);
    //! The editor's back action.
    void zurueck() { setBearbeiten(std::nullopt); }

    //! Saves the proposals one after another at the end of the list, then reloads.
    void hinzufuegen(std::vector<KBDocTemplate> vorschlaege);
    //! Saves an empty "New Template" at the end, reloads, then opens it.
    void anlegen();

    const std::optional<KBDocTemplate>& zuLoeschen() const { return zuLoeschen_; }
    void requestDelete(const KBDocTemplate& vorlage);
    //! "Delete": starts the deletion and clears the request at once; the row goes with the
    //! store's reload.
    void confirmDelete();
    void cancelDelete();

Q_SIGNALS:
    //! The store's templates or the tab's state changed.
    void changed();
    //! `bearbeiten` changed: the editor or the table takes the tab's place.
    void bearbeitenChanged();

private:
    DraftStore& drafts_;
    std::string projectId_;
    std::optional<std::string> frischName_;
    bool freshChecked_ = false;
    std::optional<std::string> bearbeiten_;
    std::optional<KBDocTemplate> zuLoeschen_;
    ScopedConnection templates_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
