// The export check's state: the caller's entries with their check results, the list
// filter, the two options and the documents excluded by hand. Every list is a fresh pass
// over the entries, so new entries and a new progress from a running read show at once.
// The continue button hands over exactly the documents that pass, in entry order.
#pragma once

#include "KelvaneCore/documents/BelegPruefung.h"
#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class SettingsStore;

class BelegPruefungViewModel final : public QObject {
    Q_OBJECT
public:
    struct Eintrag {
        KBDocument dokument;
        BelegPruefung pruefung;
    };
    struct Lauf {
        int fertig = 0;
        int gesamt = 0;
    };
    enum class Filter { alle, nachlesen, ohneTreffer, fehler, bereit };
    static constexpr std::array<Filter, 5> alleFilter = {Filter::alle, Filter::nachlesen, Filter::ohneTreffer,
                                                         Filter::fehler, Filter::bereit};
    //! The case name.
    static std::string_view rawValue(Filter filter);
    //! Exactly a case name, else nothing.
    static std::optional<Filter> filterAusRaw(std::string_view raw);
    //! "All", "Read again", "No match", "Cell errors", "Ready".
    static QString titel(Filter filter);

    //! The colours of dots and tiles.
    enum class Color { green, orange, red, secondary };
    struct Kennzahl {
        int anzahl;
        QString label;
        Color color;
    };

    using Dokumente = std::function<void(const std::vector<KBDocument>&)>;

    BelegPruefungViewModel(QString titel, std::optional<Feldsatz> feldsatz, std::vector<Eintrag> eintraege,
                           std::optional<Lauf> lauf, std::optional<QString> weiterTitel, Dokumente onNachlesen,
                           std::function<void()> onStopp, Dokumente onWeiter, SettingsStore* settings = nullptr,
                           QObject* parent = nullptr);

    // The caller keeps passing these during a read.
    void setEintraege(std::vector<Eintrag> eintraege);
    void setLauf(std::optional<Lauf> lauf);

    const std::vector<Eintrag>& eintraege() const { return eintraege_; }
    const std::optional<Lauf>& lauf() const { return lauf_; }
    const std::optional<Feldsatz>& feldsatz() const { return feldsatz_; }
    const std::optional<QString>& weiterTitel() const { return weiterTitel_; }

    Filter filter() const { return filter_; }
    void setFilter(Filter filter);
    bool ohneTrefferAusnehmen() const { return ohneTrefferAusnehmen_; }
    void setOhneTrefferAusnehmen(bool an);
    bool nachzulesendeMitnehmen() const { return nachzulesendeMitnehmen_; }
    void setNachzulesendeMitnehmen(bool an);
    const std::set<std::string>& ausgenommen() const { return ausgenommen_; }

    // Derived lists, in entry order.
    std::vector<Eintrag> bereit() const;
    //! Read with this set but a required value is missing: shown as "Required field missing".
    std::vector<Eintrag> ohnePflicht() const;
    std::vector<Eintrag> zuLesen() const;
    std::vector<Eintrag> ohneTreffer() const;
    std::vector<Eintrag> nichtLesbar() const;
    std::vector<Eintrag> mitZellfehlern() const;
    //! Read by document type and ready: those the note says count as ready.
    int nachDokumenttyp() const;
    std::vector<Eintrag> exportiert() const;
    //! The list the filter names.
    std::vector<Eintrag> angezeigt(Filter filter) const;
    std::vector<Eintrag> angezeigt() const { return angezeigt(filter_); }

    // Texts.
    QString ueberschrift() const;
    QString beschreibung() const;
    //! Only with a field set and documents read by document type.
    std::optional<QString> notiz() const;
    QString filterText(Filter filter) const;
    QString nachlesenText() const;
    //! "Reading 3 of 5 …" while a read runs.
    QString fortschrittText() const;
    int fortschrittMaximum() const;
    QString ohneTrefferText() const;
    static QString toRereadText();
    QString fussText() const;
    std::optional<QString> nextText() const;
    QString schliessenText() const;
    static QString nachlesenHelp();
    std::vector<Kennzahl> keyFigures() const;

    // States of the controls.
    bool nachlesenVisible() const { return !lauf_ && !zuLesen().empty(); }
    bool withoutHitsEnabled() const { return !ohneTreffer().empty(); }
    bool toRereadEnabled() const;
    bool nextEnabled() const { return !lauf_ && !exportiert().empty(); }

    // One row.
    bool exportierbar(const Eintrag& eintrag) const;
    bool istImExport(const Eintrag& eintrag) const;
    //! Ticking takes the document back in, unticking leaves it out.
    void setIncluded(const std::string& dokumentId, bool an);
    QString checkboxHelp(const Eintrag& eintrag) const;
    static QString statusText(BelegPruefstatus status);
    static Color statusColor(BelegPruefstatus status);
    //! The row's status: a ready record without a required value says so, in orange.
    static QString statusText(const BelegPruefung& pruefung);
    static Color statusColor(const BelegPruefung& pruefung);
    QString hinweis(const Eintrag& eintrag) const;
    static bool hintRed(const Eintrag& eintrag) { return !eintrag.pruefung.zellfehler.empty(); }
    //! The context-menu item; none for a document without text.
    static std::optional<QString> contextMenuEntry(const Eintrag& eintrag);
    static QString leerText();

    // Actions.
    void nachlesen();
    void nachlesen(const Eintrag& eintrag);
    void stopRun();
    void proceed();
    void schliessen();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    template <typename Predicate>
    std::vector<Eintrag> filtered(Predicate keep) const;
    QString feldTitel(const std::string& key) const;

    QString titel_;
    std::optional<Feldsatz> feldsatz_;
    std::vector<Eintrag> eintraege_;
    std::optional<Lauf> lauf_;
    std::optional<QString> weiterTitel_;
    Dokumente onNachlesen_;
    std::function<void()> onStopp_;
    Dokumente onWeiter_;
    SettingsStore* settings_;
    Filter filter_ = Filter::alle;
    bool ohneTrefferAusnehmen_ = true;
    bool nachzulesendeMitnehmen_ = false;
    std::set<std::string> ausgenommen_;
};

}  // namespace kelvane
