// The export column sheet's state: which columns of the field table go into the file and
// whether copies of the documents go along. It starts from the caller's default and hands
// the choice back through `onExport`; remembering it is the caller's business.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class BelegExportSpaltenViewModel final : public QObject {
    Q_OBJECT
public:
    using Spalte = BelegBlatt::Spalte;
    using OnExport = std::function<void(const std::vector<Spalte>& spalten, bool mitDateien)>;

    //! One column group: its common columns and its rare ones, both in list order.
    struct Gruppe {
        QString titel;
        std::vector<Spalte> alle;
        std::vector<Spalte> haeufig;
        std::vector<Spalte> selten;
    };

    //! The initial choice is made here: the sheet is made anew each time it is shown.
    BelegExportSpaltenViewModel(QString titel, std::optional<QString> gruppeFelderTitel, std::vector<Spalte> felder,
                                std::vector<Spalte> attribute, std::set<std::string> selten,
                                std::vector<std::string> vorgabe, int anzahlZeilen, OnExport onExport,
                                QObject* parent = nullptr);

    const QString& titel() const { return titel_; }
    const std::set<std::string>& gewaehlt() const { return gewaehlt_; }
    bool istGewaehlt(const std::string& id) const { return gewaehlt_.count(id) > 0; }
    void setGewaehlt(const std::string& id, bool an);

    //! The field group always, the attribute group only with attributes.
    std::vector<Gruppe> gruppen() const;
    void groupAll(const Gruppe& gruppe);
    void groupNone(const Gruppe& gruppe);

    //! Groups of equal title open and close together.
    bool istSeltenOffen(const QString& groupTitle) const { return seltenOffen_.count(groupTitle) > 0; }
    void setSeltenOffen(const QString& groupTitle, bool offen);

    void alle();
    void none();
    //! Exactly the default handed in.
    void wieInDerListe();

    bool mitDateien() const { return mitDateien_; }
    void setMitDateien(bool an);

    //! `felder` then `attribute`, the chosen ones in that order.
    std::vector<Spalte> auswahl() const;
    bool canExport() const { return !auswahl().empty(); }
    //! Hands the choice over and asks to close.
    void exportieren();

    QString counts() const;
    static QString kopfText();
    static QString seltenTitle(int anzahl);
    static QString leerText();
    static QString filesText();
    static QString filesHint();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    Gruppe gruppe(QString titel, const std::vector<Spalte>& spalten) const;

    QString titel_;
    QString gruppeFelderTitel_;
    std::vector<Spalte> felder_;
    std::vector<Spalte> attribute_;
    std::set<std::string> selten_;
    std::vector<std::string> vorgabe_;
    int anzahlZeilen_;
    OnExport onExport_;
    std::set<std::string> gewaehlt_;
    std::set<QString> seltenOffen_;
    bool mitDateien_ = false;
};

}  // namespace kelvane
