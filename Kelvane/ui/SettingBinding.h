// A view's binding to one setting: read with the view's own default, and `changed` again
// whenever the settings store reports that key.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace kelvane {

class SettingsStore;

class SettingBinding final : public QObject {
    Q_OBJECT
public:
    SettingBinding(SettingsStore& settings, std::string key, nlohmann::json fallback, QObject* parent = nullptr);

    const std::string& key() const { return key_; }
    //! The stored value, or the default when none is stored.
    nlohmann::json value() const;
    //! The stored text, or the default's when none is stored or it is no text.
    QString text() const;

Q_SIGNALS:
    void changed();

private:
    SettingsStore& settings_;
    std::string key_;
    nlohmann::json fallback_;
    ScopedConnection connection_;
};

}  // namespace kelvane
