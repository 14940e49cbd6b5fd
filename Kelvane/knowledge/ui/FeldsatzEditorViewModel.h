// The field-set editor's state on the main thread: name, purpose and the rows of fields,
// checked on every change. Saving builds a cleaned field set with the id and built-in flag
// it came with, hands it to `onSave` and asks to close; storing it is the caller's business.
#pragma once

#include "KelvaneCore/receipts/Feldsatz.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class FeldsatzEditorViewModel final : public QObject {
    Q_OBJECT
public:
    using OnSave = std::function<void(const Feldsatz&)>;

    struct Zeile {
        QUuid id;
        Feldsatzfeld feld;
        //! While true, every title change derives the key anew.
        bool schluesselFolgtTitel = false;
    };

    FeldsatzEditorViewModel(const Feldsatz& satz, bool istNeu, std::optional<QString> hinweis, OnSave onSave,
                            QObject* parent = nullptr);

    bool istNeu() const { return istNeu_; }
    const std::optional<QString>& hinweis() const { return hinweis_; }
    //! "New Field Set" or "Edit Field Set".
    QString titel() const;

    const QString& name() const { return name_; }
    void setName(const QString& name);
    const QString& zweck() const { return zweck_; }
    void setZweck(const QString& zweck);

    const std::vector<Zeile>& zeilen() const { return zeilen_; }
    //! The row with the id, or null.
    const Zeile* zeile(const QUuid& id) const;
    //! Position of the first row with the id; 0 when there is none.
    int index(const QUuid& id) const;
    void setTitel(const QUuid& id, const QString& titel);
    //! Spaces vanish; an emptied key follows the title again from its next change.
    void setSchluessel(const QUuid& id, const QString& eingabe);
    void setArt(const QUuid& id, Feldsatzfeld::Art art);
    void setPflicht(const QUuid& id, bool pflicht);
    void setHinweis(const QUuid& id, const QString& hinweis);

    //! Appends an empty row that follows its title, and focuses it; its id.
    QUuid appendField();
    const std::optional<QUuid>& fokus() const { return fokus_; }
    //! Swaps the row at `index` with its neighbour `um` away; nothing outside the list.
    void verschieben(int index, int um);
    bool canMoveUp(const QUuid& id) const { return index(id) > 0; }
    bool canMoveDown(const QUuid& id) const { return index(id) < static_cast<int>(zeilen_.size()) - 1; }
    void entfernen(const QUuid& id);

    //! Keys (trimmed of blanks) used by more than one row.
    std::set<std::string> schluesselDoppelt() const;
    //! Whether the row's key as typed is among the duplicates (its field turns red).
    bool istDoppelt(const Zeile& zeile) const;
    //! The first problem, or none.
    std::optional<QString> fehler() const;
    //! "FIELDS (3)".
    QString fieldsHeader() const;

    //! Builds the cleaned set, calls `onSave` and asks to close; nothing while `fehler`.
    bool sichern();

    //! Blanks are the space separators and the tab; `lineBreaks` also strips line breaks.
    static QString trimmed(const QString& text, bool lineBreaks = false);

    static QString beschreibung();
    static QString leerText();
    static QString fussText();
    static QString keyHelp();
    static QString requiredHelp();

Q_SIGNALS:
    //! Name, purpose or a row's values changed.
    void changed();
    //! Rows were added, moved or removed.
    void zeilenChanged();
    void fokusChanged();
    void closeRequested();

private:
    Zeile* findRow(const QUuid& id);

    std::string id_;
    bool eingebaut_;
    bool istNeu_;
    std::optional<QString> hinweis_;
    OnSave onSave_;
    QString name_;
    QString zweck_;
    std::vector<Zeile> zeilen_;
    std::optional<QUuid> fokus_;
};

}  // namespace kelvane
