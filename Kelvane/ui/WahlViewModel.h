// What the three pickers of dimensions and value columns share: the caption, the summary on
// the button, the rows of the pop-over and the pop-over's own state (open, search text, the
// rare section opened by hand), which lives as long as the picker. The choice belongs to the
// host: each picker reads and writes it through the functions it is given, and the host calls
// aktualisieren() when its choice changes.
#pragma once

#include "KelvaneCore/receipts/BelegChoice.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class WahlViewModel : public QObject {
    Q_OBJECT
public:
    //! Checkbox rows that keep the pop-over open, or rows that choose and close it.
    enum class Mode { schalter, zeile };

    explicit WahlViewModel(QString titel, QObject* parent = nullptr);

    const QString& titel() const { return titel_; }
    virtual Mode mode() const = 0;
    virtual QString summaryText() const = 0;
    virtual std::vector<BelegChoice::Zeile> zeilen() const = 0;
    //! A checkbox switched (schalter).
    virtual void toggle(const std::string& id, bool an);
    //! A row clicked (zeile): none for the "None" row.
    virtual void choose(const std::optional<std::string>& id);
    //! The pop-over's size: 320 × 360, or 300 × 340 for value columns.
    virtual QSize groesse() const;

    bool offen() const { return offen_; }
    void setOffen(bool offen);
    const std::string& suche() const { return suche_; }
    void setSuche(const std::string& suche);
    bool seltenOffen() const { return seltenOffen_; }
    //! The rare section's header clicked: remembers the state it turns to.
    void toggleSelten();

public Q_SLOTS:
    //! The host's choice changed.
    void aktualisieren();

Q_SIGNALS:
    //! Summary or rows changed.
    void geaendert();
    void offenChanged(bool offen);

private:
    QString titel_;
    bool offen_ = false;
    std::string suche_;
    bool seltenOffen_ = false;
};

//! An ordered choice of at most `hoechstens` dimensions.
class DimensionenWahl final : public WahlViewModel {
    Q_OBJECT
public:
    DimensionenWahl(QString titel, std::vector<BelegDimension> alle, std::function<std::vector<BelegDimension>()> lesen,
                    std::function<void(std::vector<BelegDimension>)> write, std::size_t hoechstens,
                    QObject* parent = nullptr);
    Mode mode() const override { return Mode::schalter; }
    QString summaryText() const override;
    std::vector<BelegChoice::Zeile> zeilen() const override;
    void toggle(const std::string& id, bool an) override;

private:
    std::vector<BelegDimension> alle_;
    std::function<std::vector<BelegDimension>()> lesen_;
    std::function<void(std::vector<BelegDimension>)> write_;
    std::size_t hoechstens_;
};

//! An ordered choice of value columns by id, without a limit.
class WerteWahl final : public WahlViewModel {
    Q_OBJECT
public:
    WerteWahl(QString titel, std::vector<BelegBlatt::Spalte> alle, std::set<std::string> selten,
              std::function<std::vector<std::string>()> lesen, std::function<void(std::vector<std::string>)> write,
              QObject* parent = nullptr);
    Mode mode() const override { return Mode::schalter; }
    QString summaryText() const override;
    std::vector<BelegChoice::Zeile> zeilen() const override;
    void toggle(const std::string& id, bool an) override;
    QSize groesse() const override;

private:
    std::vector<BelegBlatt::Spalte> alle_;
    std::set<std::string> selten_;
    std::function<std::vector<std::string>()> lesen_;
    std::function<void(std::vector<std::string>)> write_;
};

//! The choice of one element by id, or of none when `keineErlaubt`.
class EinzelWahl final : public WahlViewModel {
    Q_OBJECT
public:
    EinzelWahl(QString titel, std::vector<BelegChoice::Element> alle, bool keineErlaubt,
               std::function<std::optional<std::string>()> lesen, std::function<void(std::optional<std::string>)> write,
               QObject* parent = nullptr);
    Mode mode() const override { return Mode::zeile; }
    QString summaryText() const override;
    std::vector<BelegChoice::Zeile> zeilen() const override;
    //! Chooses and closes, also for the row already chosen.
    void choose(const std::optional<std::string>& id) override;

private:
    std::vector<BelegChoice::Element> alle_;
    bool keineErlaubt_;
    std::function<std::optional<std::string>()> lesen_;
    std::function<void(std::optional<std::string>)> write_;
};

}  // namespace kelvane
