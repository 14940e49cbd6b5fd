/*
 * Builds one dialog per sheet name from a request record held in a std::any and adds these
 * factories to a KnowledgeBaseParts registry. A factory that needs a record or inputs returns null
 * when they don't fit, so a caller has to expect no sheet. Accepting a proposal writes a draft
 * into the window's state, and that draft has the record type the editor factory asks for. The
 * check sheet stays live after it opens: changes in the window or the core make its inputs afresh
 * and push them into its model. Callbacks that reach back into the window hold it weakly and do
 * nothing once it is gone.
 */
#include "Kelvane/knowledge/ui/FieldSetSheets.h"

#include "Kelvane/editors/doctypes/ui/DokumenttypAusAuslesungSheet.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/FeldsatzEditorSheet.h"
#include "Kelvane/knowledge/ui/FeldsatzVorschlagSheet.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/receipts/ui/BelegExportSpaltenSheet.h"
#include "Kelvane/receipts/ui/BelegPruefungSheet.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/services/LogManager.h"
#include "content/defaults/TagRulesStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace kelvane::FieldSetSheets {

namespace {

// Core signal connections that last as long as the sheet they update.
class SheetWatches final : public QObject {
public:
    explicit SheetWatches(QObject* parent) : QObject(parent) {}
    // Ends its subscriptions when this object is deleted, which happens with the sheet because the
    // sheet is its parent.
    std::vector<ScopedConnection> watches;
};

// The open check sheet follows a read it started, or one already running: progress, Stop and
// each entry's state as the records arrive.
void followReading(BelegPruefungSheet& sheet, KnowledgeBaseViewModel& window,
                   const std::function<std::optional<Pruefung>(
                       KnowledgeBaseViewModel&, const KnowledgeBaseRecords::BelegPruefungAnfrage&)>& make,
                   const KnowledgeBaseRecords::BelegPruefungAnfrage& anfrage) {
    // The callback may run after either end is gone, so it holds both weakly and tests them first.
    QPointer<BelegPruefungSheet> guard(&sheet);
    QPointer<KnowledgeBaseViewModel> fenster(&window);
    // The inputs are made anew from the copied request on each change, so the sheet receives the
    // whole present state and not a difference. Just the entries and the run are replaced; title,
    // field set and button callbacks stay as they were when the sheet was built.
    const auto refresh = [guard, fenster, make, anfrage] {
        if (!guard || !fenster) return;
        auto e = make(*fenster, anfrage);
        // Without inputs the sheet keeps showing its last entries and run.
        if (!e) return;
        guard->model().setEintraege(std::move(e->eintraege));
        guard->model().setLauf(e->lauf);
    };
    // The sheet is the context object of these three connections, so Qt drops them when it is
    // destroyed.
    QObject::connect(&window.state(), &KnowledgeBaseState::fieldTableChanged, &sheet, refresh);
    QObject::connect(&window, &KnowledgeBaseViewModel::servicesChanged, &sheet, refresh);
    QObject::connect(&window, &KnowledgeBaseViewModel::contentChanged, &sheet, refresh);
    // The core signal is held by a ScopedConnection, which takes no context object; a child of the
    // sheet gives it the same lifetime as the Qt connections above.
    auto* watches = new SheetWatches(&sheet);
    watches->watches.emplace_back(window.manager().belegNachlese.changed, refresh);
}

}  // namespace

namespace {

// The pointer form of any_cast gives null for an empty record or one of another type, where the
// reference form would throw. The stored type must match exactly, and the pointer is valid no
// longer than the record itself.
template <typename T>
const T* als(const std::any& record) {
    return std::any_cast<T>(&record);
}

}  // namespace

QString proposalHint() {
    return QCoreApplication::translate("FieldSetSheets",
                                       "Proposal from your documents – review, adjust and save. The "
                                       "set is then assigned to this knowledge store.");
}

// Documents with 12, 0, 5 and 7 chunks, the third a duplicate of the first, give the first and the
// fourth, in that order.
std::vector<KBDocument> readableDocuments(const std::vector<KBDocument>& dokumente) {
    std::vector<KBDocument> out;
    for (const auto& d : dokumente)
        if (d.sourceType == KBSourceType::document && d.chunkCount > 0 && !d.duplicateOf && !d.missingSince)
            out.push_back(d);
    return out;
}

// The two factories that need the inputs keep their own copies, so the argument may go once this
// returns.
void registerSheets(Inputs inputs, KnowledgeBaseParts* parts) {
    KnowledgeBaseParts& registry = parts ? *parts : KnowledgeBaseParts::shared();

    registry.addSheet(QStringLiteral("feldsatz-editor"),
                      [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                          const auto* entwurf = als<KnowledgeBaseRecords::FeldsatzEntwurf>(record);
                          if (!entwurf) return nullptr;
                          // Saving happens long after this factory has returned, so the callback
                          // checks that the window still exists.
                          QPointer<KnowledgeBaseViewModel> fenster(&window);
                          return new FeldsatzEditorSheet(
                              entwurf->feldsatz, true, proposalHint(),
                              [fenster](const Feldsatz& satz) {
                                  // Stored, the sets reloaded, assigned with the columns recomputed.
                                  if (fenster) fenster->dialogs().feldsatzSaved(satz);
                              },
                              parent);
                      });

    registry.addSheet(QStringLiteral("feldsatz-vorschlag"),
                      [](KnowledgeBaseViewModel& window, const std::any&, QWidget* parent) -> QDialog* {
                          KnowledgeBaseManager& manager = window.manager();
                          // Both values stay as set here when no project has the window's id: an
                          // empty name, not confidential.
                          std::string name;
                          bool vault = false;
                          for (const auto& p : manager.projects.get())
                              if (p.id == window.projectId()) {
                                  name = p.name;
                                  vault = p.isVault;
                              }
                          FeldsatzVorschlagViewModel::Options options;
                          options.confidential = vault;
                          QPointer<KnowledgeBaseViewModel> fenster(&window);
                          // The list of documents is fixed at this moment, while each text is
                          // fetched by id when the sheet asks for it.
                          return new FeldsatzVorschlagSheet(
                              name, readableDocuments(window.scope().documents.get()),
                              [&manager](const KBDocument& d) { return manager.documentText(d.id); },
                              [fenster](const Feldsatz& vorschlag) {
                                  // The editor opens once this sheet has gone.
                                  if (!fenster) return;
                                  // The proposal is copied into the timer's callback because the
                                  // sheet that passed it may be gone after 300 ms. The window is
                                  // the timer's context object, so the callback is dropped if the
                                  // window goes first and needs no test of its own.
                                  QTimer::singleShot(300, fenster.data(), [fenster, vorschlag] {
                                      // The draft is wrapped in the record type that the
                                      // "feldsatz-editor" factory casts to.
                                      fenster->state().updateFieldTable([&](auto& t) {
                                          t.feldsatzEntwurf = KnowledgeBaseRecords::FeldsatzEntwurf{vorschlag};
                                      });
                                  });
                              },
                              options, parent);
                      });

    registry.addSheet(QStringLiteral("beleg-pruefung"),
                      [inputs](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                          const auto* anfrage = als<KnowledgeBaseRecords::BelegPruefungAnfrage>(record);
                          // An unset input function counts like a record of the wrong type: no
                          // sheet.
                          if (!anfrage || !inputs.pruefung) return nullptr;
                          auto e = inputs.pruefung(window, *anfrage);
                          if (!e) return nullptr;
                          // The parts are moved out of the local result, which is not read again;
                          // followReading makes its own inputs when something changes.
                          auto* sheet = new BelegPruefungSheet(std::move(e->titel), std::move(e->feldsatz),
                                                               std::move(e->eintraege), e->lauf,
                                                               std::move(e->weiterTitel), std::move(e->onNachlesen),
                                                               std::move(e->onStopp), std::move(e->onWeiter), parent);
                          // The request is copied into the refresh callback, since the record
                          // belongs to the caller and may not last as long as the sheet.
                          followReading(*sheet, window, inputs.pruefung, *anfrage);
                          return sheet;
                      });

    registry.addSheet(QStringLiteral("beleg-export-spalten"),
                      [inputs](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                          const auto* anfrage = als<KnowledgeBaseRecords::BelegExportAnfrage>(record);
                          if (!anfrage || !inputs.exportSpalten) return nullptr;
                          // These inputs are made once; unlike the check sheet, the column sheet
                          // is not refreshed afterwards.
                          auto e = inputs.exportSpalten(window, *anfrage);
                          if (!e) return nullptr;
                          return new BelegExportSpaltenSheet(std::move(e->titel), std::move(e->gruppeFelderTitel),
                                                             std::move(e->felder), std::move(e->attribute),
                                                             std::move(e->selten), std::move(e->vorgabe),
                                                             e->anzahlZeilen, std::move(e->onExport), parent);
                      });

    registry.addSheet(QStringLiteral("dokumenttyp-aus-auslesung"),
                      [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                          const auto* vorschlag = als<KnowledgeBaseRecords::BelegTypVorschlag>(record);
                          if (!vorschlag) return nullptr;
                          // The types the window's settings keep, as long as the sheet that adds one.
                          auto types = std::make_shared<TagRulesStore>(window.settings());
                          auto* sheet = new DokumenttypAusAuslesungSheet(vorschlag->satz.felder(), QString(), *types,
                                                                         LogManager::shared(), parent);
                          // The slot does nothing; its capture is the point. The connection holds
                          // a share of the store until the sheet's QObject part is destroyed, so
                          // the reference given to the sheet stays valid through the sheet's own
                          // destructor.
                          QObject::connect(sheet, &QObject::destroyed, [types] {});
                          return sheet;
                      });
}

}  // namespace kelvane::FieldSetSheets
