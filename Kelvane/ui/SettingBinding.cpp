/*
 * Joins one key of the settings store to a default and a Qt signal, reading the store anew at each
 * call.
 */
#include "Kelvane/ui/SettingBinding.h"

#include "KelvaneCore/services/SettingsStore.h"

namespace kelvane {

SettingBinding::SettingBinding(SettingsStore& settings, std::string key, nlohmann::json fallback, QObject* parent)
    : QObject(parent), settings_(settings), key_(std::move(key)), fallback_(std::move(fallback)) {
    connection_ = ScopedConnection(settings_.changed, [this](const std::string& changedKey) {
        if (changedKey == key_) Q_EMIT changed();
    });
}

nlohmann::json SettingBinding::value() const {
    return settings_.object(key_).value_or(fallback_);
}

// Unlike value(), this passes over a stored non-string: a stored 5 gives the default's text, or an
// empty string if that is no string either.
QString SettingBinding::text() const {
    auto stored = settings_.object(key_);
    if (stored && stored->is_string()) return QString::fromStdString(stored->get<std::string>());
    return fallback_.is_string() ? QString::fromStdString(fallback_.get<std::string>()) : QString();
}

}  // namespace kelvane
