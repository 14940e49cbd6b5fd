// The template editor's state: one store's template list, the working copy open in the
// editor, the structure proposal with its questionnaire, and the moments at which the copy
// is written to the draft store. Every edit changes the copy only; `sichern` and the moments
// that call it (back, "Done", "New Template", a change of selection when embedded, the end
// of an embedded sheet, a successful proposal) write it whole.
//
// QtCore only; lives on the main executor, like the draft store it works through.
#pragma once

#include "Kelvane/ui/SavesAtQuit.h"
#include "KelvaneCore/store/KBDraftRecords.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DraftStore;

class DocumentTemplatesSheetModel final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string projectId;
        //! A template to open by name when `einzelneVorlage` leads to none.
        std::optional<std::string> auswahlName;
        //! Embedded in another view: no frame, no footer, selection changes and the end store.
        bool eingebettet = false;
        //! The one template to edit: no list then.
        std::optional<std::string> einzelneVorlage;
        //! A back action exists: the header shows "All templates" instead of the title.
        bool zurueck = false;
    };

    DocumentTemplatesSheetModel(DraftStore& drafts, Options options, QObject* parent = nullptr);
    //! Embedded, the open copy is stored as the sheet goes away.
    ~DocumentTemplatesSheetModel() override;

    const Options& options() const { return options_; }
    //! The store's templates as the draft store lists them.
    std::vector<KBDocTemplate> vorlagen() const;

    // ---- Frame ----

    //! The appearance task: reload, then open `einzelneVorlage`, else `auswahlName`.
    void appear();
    const std::optional<std::string>& auswahl() const { return auswahl_; }
    //! Embedded: stores the open copy first. Then opens the listed template of that id.
    void setAuswahl(const std::optional<std::string>& id);
    const std::optional<KBDocTemplate>& entwurf() const { return entwurf_; }
    //! Writes the working copy (when there is one) to the store; returns at once.
    void sichern();
    //! Stores the open copy, then saves an empty "New Template" at the end and opens it.
    void anlegen();
    //! Saves the given templates at the end, one after another; opens it when only one.
    void hinzufuegen(std::vector<KBDocTemplate> vorlagen);
    //! "All templates": stores the copy, then asks the owner to go back.
    void goBack();
    //! "Done": stores the copy, then asks the owner to close.
    void fertig();

    const std::optional<KBDocTemplate>& zuLoeschen() const { return zuLoeschen_; }
    void requestDelete(const KBDocTemplate& vorlage);
    //! "Delete": deletes; once that ended, nothing is selected or open.
    void confirmDelete();
    void cancelDelete();

    // ---- Structure column ----

    void setName(const std::string& name);
    void setKind(const std::string& kind);
    void setTone(DraftTone tone);
    void setCiteSources(bool cite);
    void setStructure(const std::string& structure);
    //! "Suggest with AI" is enabled: a name with something besides spaces and tabs.
    bool canSuggest() const;

    bool fragtVorVorschlag() const { return fragtVorVorschlag_; }
    //! "Suggest with AI": opens the questionnaire, nothing else.
    void fragen();
    //! "Cancel" in the questionnaire: the answers stay.
    void cancelAsking();
    //! "Suggest" in the questionnaire: closes it and starts the proposal.
    void submitAsking();
    const std::string& zweck() const { return zweck_; }
    const std::string& fuerWen() const { return fuerWen_; }
    const std::string& umfang() const { return umfang_; }
    void setZweck(const std::string& text);
    void setFuerWen(const std::string& text);
    void setUmfang(const std::string& text);

    //! Asks the model for the open template's structure. The reply replaces the structure
    //! of that template and stores it when it is still open; otherwise it is dropped.
    void vorschlagen();
    bool laeuft() const { return laeuft_; }
    const std::optional<std::string>& fehler() const { return fehler_; }

    // ---- Key facts and checklist ----

    //! The structure's placeholders become the fields; none found changes nothing.
    void fillFromPlaceholders();
    void appendField();
    void removeField(int index);
    void setFeldName(int index, const std::string& name);
    void setFieldType(int index, KBFieldType type);
    void setHinweis(int index, const std::string& text);
    void setFrage(int index, const std::string& text);
    void setVorgabe(int index, const std::string& text);
    //! Fields whose question is not blank.
    int questionsAtStart() const;

    void addChecklistItem();
    void removeChecklistItem(int index);
    void setCheckText(int index, const std::string& text);
    void setMustContain(int index, const std::string& text);

    //! An emptied optional text stores nothing; any other text is stored as typed.
    static std::optional<std::string> optionalText(const std::string& text);

Q_SIGNALS:
    //! Anything shown changed.
    void changed();
    //! The copy was replaced or its rows were added or removed: editors re-read it whole.
    void draftReplaced();
    void backRequested();
    void closeRequested();

private:
    KBTemplateField* feld(int index);
    KBChecklistItem* checklistItem(int index);
    std::optional<KBDocTemplate> listed(const std::optional<std::string>& id) const;
    void open(std::optional<KBDocTemplate> vorlage);
    void edited();

    DraftStore& drafts_;
    Options options_;
    std::optional<std::string> auswahl_;
    std::optional<KBDocTemplate> entwurf_;
    std::optional<KBDocTemplate> zuLoeschen_;
    bool laeuft_ = false;
    std::optional<std::string> fehler_;
    bool fragtVorVorschlag_ = false;
    std::string zweck_, fuerWen_, umfang_;
    // Completions of the draft store check it: the model may be gone by then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    //! The template being edited is stored at the quit, as closing stores it.
    SavesAtQuit atQuit_{[this] { sichern(); }};
};

}  // namespace kelvane
