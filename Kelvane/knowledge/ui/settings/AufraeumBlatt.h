// The folder clean-up sheet of the window's "aufraeum" slot: the duplicate files or missing
// entries of a bound store, each with a checkbox, a filter for long lists and the run that
// removes the checked ones. The run is the window's: closing the sheet neither stops nor
// waits for it.
#pragma once

#include "Kelvane/knowledge/browser/StoreSettingsRules.h"

#include <QDialog>

#include <set>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kelvane {

class StoreSettingsModel;

class AufraeumBlatt final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AufraeumBlatt)
public:
    AufraeumBlatt(StoreSettingsModel& model, KBBrowser::AufraeumZiel ziel, QWidget* parent = nullptr);

    QString titel() const;
    QString erklaerung() const;
    QString aktion() const;
    std::vector<KBBrowser::CleanupEntry> sichtbar() const;
    const std::set<std::string>& gewaehlt() const { return gewaehlt_; }
    bool laeuft() const { return laeuft_; }
    int erledigt() const { return erledigt_; }

    //! Registers the sheet for the window's "aufraeum" slot.
    static void registerSheet();

private:
    void rebuildList();
    void follow();
    void ausfuehren();
    //! The run kept some: the sheet stays, says how many and why, and closes with "Done".
    void finished(const std::string& kept);

    StoreSettingsModel& model_;
    KBBrowser::AufraeumZiel ziel_;
    std::set<std::string> gewaehlt_;
    bool laeuft_ = false;
    int erledigt_ = 0;
    int laufGesamt_ = 0;

    QPushButton* auswahl_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* shown_ = nullptr;
    QLabel* gewaehltText_ = nullptr;
    QScrollArea* liste_ = nullptr;
    QWidget* zeilen_ = nullptr;
    QPushButton* ausfuehren_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* kept_ = nullptr;
    QWidget* spinner_ = nullptr;
};

}  // namespace kelvane
