// The evaluation window's state: its own copy of the data basis, the title and the tab shown
// (pivot table or chart), which starts at the tab the caller asked for.
#pragma once

#include "KelvaneCore/receipts/BelegPivot.h"

#include <QObject>
#include <QString>

#include <array>
#include <string_view>

namespace kelvane {

class AuswertungViewModel final : public QObject {
    Q_OBJECT
public:
    enum class Darstellung { pivot, diagramm };
    static constexpr std::array<Darstellung, 2> allDisplays = {Darstellung::pivot, Darstellung::diagramm};
    //! "pivot", "diagramm".
    static std::string_view rawValue(Darstellung d);

    AuswertungViewModel(BelegDatenbasis basis, QString titel, Darstellung start, QObject* parent = nullptr);

    const BelegDatenbasis& basis() const { return basis_; }
    const QString& titel() const { return titel_; }
    Darstellung darstellung() const { return darstellung_; }
    void setDarstellung(Darstellung d);

    //! "Evaluation – <title>".
    QString windowTitle() const;
    //! "%1 documents" with the number of rows.
    QString anzahlText() const;
    //! "Pivot Table", "Chart".
    static QString titel(Darstellung d);

Q_SIGNALS:
    void displayChanged(Darstellung d);

private:
    BelegDatenbasis basis_;
    QString titel_;
    Darstellung darstellung_;
};

}  // namespace kelvane
