// The field-set page's state on the main thread: the list of field sets as FeldsatzStore
// keeps it, the stores that use each, the set open in the editor, the pending re-read
// question and the pending deletion. Every change goes through FeldsatzStore; the list is
// read again after the page's own writes and whenever the store announces a change.
#pragma once

#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class KnowledgeBaseManager;
class SettingsStore;

class FeldsaetzeViewModel final : public QObject {
    Q_OBJECT
public:
    //! What the page needs of the knowledge-base manager.
    struct Services {
        std::function<std::vector<KBProject>()> projects;
        //! Blocking; runs off the main thread.
        std::function<std::vector<KBDocument>(const std::string& feldsatzId)> belegDokumente;
        //! Returns at once.
        std::function<void(std::vector<KBDocument>)> belegNachlesen;
        //! Emitted when `projects` changed; may be null.
        Signal<>* projectsChanged = nullptr;
    };

    //! What the editor is opened for.
    struct Ziel {
        Feldsatz feldsatz;
        bool istNeu = false;
    };
    //! The re-read question after a saved change.
    struct NachleseFrage {
        Feldsatz feldsatz;
        std::vector<KBDocument> dokumente;
    };

    FeldsaetzeViewModel(SettingsStore& settings, KnowledgeBaseManager& manager, QObject* parent = nullptr);
    FeldsaetzeViewModel(SettingsStore& settings, Services services, Executor& worker = ThreadPool::shared(),
                        Executor& main = MainExecutor::shared(), QObject* parent = nullptr);
    ~FeldsaetzeViewModel() override;

    const std::vector<Feldsatz>& liste() const { return liste_; }
    const std::optional<Ziel>& ziel() const { return ziel_; }
    const std::optional<NachleseFrage>& nachleseFrage() const { return nachleseFrage_; }
    const std::optional<Feldsatz>& loeschFrage() const { return loeschFrage_; }

    //! The names of the stores assigned to the set, in code-point order of their NFC form.
    QStringList speicherNamen(const Feldsatz& satz) const;
    //! The fields' display titles (" *" when required), joined " · ".
    static QString felderText(const Feldsatz& satz);
    //! "–" when no store uses the set, else the names joined ", ".
    QString usedByText(const Feldsatz& satz) const;

    // Opening the editor; nothing is stored until it saves.
    void neu();
    void fromTemplate(const Feldsatz& vorlage);
    void duplicate(const Feldsatz& satz);
    void bearbeiten(const Feldsatz& satz);
    //! The editor closed, saved or not.
    void editorClosed();
    //! The editor saved `satz`: stores it and asks about re-reading when what the set reads
    //! changed and documents were read with it.
    void gespeichert(const Feldsatz& satz, bool istNeu);

    QString nachleseTitle() const;
    QString nachleseText() const;
    //! The question's title and text, for a question asked again at the next start too.
    static QString nachleseTitle(const NachleseFrage& frage);
    static QString nachleseText(const NachleseFrage& frage);
    //! "Read again now": hands the question's documents to the re-reading.
    void rereadNow();
    //! "Later": nothing but closing the question.
    void later();

    void askDelete(const Feldsatz& satz);
    QString deleteTitle() const;
    QString deleteText() const;
    void deleteConfirmed();
    void deleteCancelled();

    static QString titel();
    static QString erklaerung();
    static QString leerText();
    static QString proposalHint();
    //! A fresh upper-case UUID with hyphens.
    static std::string newId();

Q_SIGNALS:
    void listeChanged();
    void zielChanged();
    void nachleseFrageChanged();
    void loeschFrageChanged();

private:
    void laden();
    void oeffnen(Feldsatz satz, bool istNeu);

    SettingsStore& settings_;
    Services services_;
    KeyedTask suche_;
    std::uint64_t searchCount_ = 0;
    std::vector<Feldsatz> liste_;
    std::optional<Ziel> ziel_;
    std::optional<NachleseFrage> nachleseFrage_;
    std::optional<Feldsatz> loeschFrage_;
    NotificationCenter::Token observer_ = 0;
    ScopedConnection projects_;
};

}  // namespace kelvane
