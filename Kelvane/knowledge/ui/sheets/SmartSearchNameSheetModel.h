// The smart-folder name sheet's state: the name, filled from the initial name when the sheet
// is shown, the title by that initial name, and the commit, which hands the name trimmed of
// spaces and tabs on once. QtCore only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace kelvane {

class SmartSearchNameSheetModel final : public QObject {
    Q_OBJECT
public:
    using OnSave = std::function<void(const std::string& name)>;

    SmartSearchNameSheetModel(std::string initialName, OnSave onSave, QObject* parent = nullptr);

    QString title() const;
    const std::string& name() const { return name_; }
    bool canSave() const;
    //! Why the name cannot be a smart folder's; empty while it can or is blank.
    QString refusal() const;

    //! The sheet was shown: the name starts from the initial one.
    void shown();
    void setName(const std::string& name);
    //! Hands the name on and asks to close; a blank name does nothing. At most once.
    bool save();

Q_SIGNALS:
    void changed();
    void close();

private:
    std::string initialName_;
    OnSave onSave_;
    std::string name_;
    bool saved_ = false;
};

}  // namespace kelvane
