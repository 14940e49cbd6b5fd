// The state of the prompt field editor: the skeleton of a prompt that lives with the host
// (read through a getter, written through a setter, re-read whenever the host reports a
// change, whoever made it), the name and hint drafts typed into the rows, the focused text
// field, and every edit, each ending in the write-back that replaces exactly the
// skeleton's range. Refused edits are told only through `beep()`. QtCore only.
#pragma once

#include "KelvaneCore/documents/Promptfelder.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvane {

class PromptfeldEditorViewModel final : public QObject {
    Q_OBJECT
public:
    using Feld = Promptfelder::Feld;
    using Pfad = std::vector<std::string>;

    PromptfeldEditorViewModel(std::function<QString()> prompt, std::function<void(const QString&)> setPrompt,
                              QObject* parent = nullptr);

    //! Re-reads after every `signal` of `sender` (the host's change of the prompt).
    template <typename Sender, typename Signal>
    void promptChangesWith(const Sender* sender, Signal signal) {
        connect(sender, signal, this, &PromptfeldEditorViewModel::lesen);
    }

    //! Reads the skeleton of the current prompt again; never writes.
    void lesen();

    const std::optional<Promptfelder::Geruest>& geruest() const { return geruest_; }
    const std::vector<Feld>& felder() const { return felder_; }
    //! "FIELDS (3)".
    QString titel() const;
    //! Below the header without a skeleton: the text for a blank prompt or for one without
    //! a readable structure.
    QString leerText() const;
    //! The skeleton as the writer gives it; empty without one.
    QString jsonText() const;
    bool zeigtJSON() const { return zeigtJSON_; }
    void setZeigtJSON(bool shows);

    // Drafts, by field id.
    QString nameText(const Feld& feld) const;
    QString hinweisText(const Feld& feld) const;
    void setEntwurf(const Feld& feld, const QString& text);
    void setHinweisEntwurf(const Feld& feld, const QString& text);
    bool hasDraft(const QString& id) const { return entwurf_.contains(id); }
    bool hasHintDraft(const QString& id) const { return hinweisEntwurf_.contains(id); }

    //! "n:" or "h:" and the field's id.
    static QString nameFocus(const Feld& feld);
    static QString hintFokus(const Feld& feld);
    const std::optional<QString>& fokus() const { return fokus_; }
    //! A change of the focus applies the draft of the previous focus value.
    void setFokus(std::optional<QString> fokus);

    //! Applies the draft behind a focus value.
    void uebernehmen(const QString& fokus);
    //! A free-named text field: first at the root, last in a group; the focus goes to its
    //! name on the next turn of the event loop.
    void hinzufuegen(const Pfad& gruppe);
    void vorlageEinfuegen(const Promptfelder::Vorlage& vorlage);
    //! "Create a structure": the one write that is no write-back.
    void geruestAnlegen();

    // The row actions; each writes back, also when nothing changed.
    void artSetzen(const Feld& feld, Promptfelder::Art art);
    void verschieben(const Feld& feld, bool nachOben);
    void inGruppe(const Feld& feld, const Pfad& ziel);
    void entfernen(const Feld& feld);
    //! The groups the field can move into, in list order.
    std::vector<Feld> gruppenZiele(const Feld& feld) const;

    //! "Common Fields" entries: "<title>  (name)".
    static QString templateTitle(const Promptfelder::Vorlage& vorlage);
    //! The row's indentation and its name field's widest width.
    static int einzug(const Feld& feld);
    static int nameMaxBreite(const Feld& feld);

Q_SIGNALS:
    //! After every re-read.
    void changed();
    void fokusChanged();
    void zeigtJSONChanged();
    //! A refused edit (a sibling's name, a template already there).
    void beep();

private:
    void writeBack(const std::function<void(std::vector<Promptfelder::Paar>&)>& change);

    std::function<QString()> prompt_;
    std::function<void(const QString&)> setPrompt_;
    std::optional<Promptfelder::Geruest> geruest_;
    std::vector<Feld> felder_;
    QHash<QString, QString> entwurf_;
    QHash<QString, QString> hinweisEntwurf_;
    bool zeigtJSON_ = false;
    std::optional<QString> fokus_;
};

}  // namespace kelvane
