/*
 * Turns a store record, the vault session and the sharing settings into up to three badges, each
 * worked out on demand with nothing cached. The constructor subscribes to session and settings and
 * passes their news on as one signal without details, whereupon a view asks for the badges again.
 * Store, selection and parent names are fixed at construction.
 */
#include "Kelvane/window/ui/ProjectHeaderRowModel.h"

#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace kelvane {

// The record and names are held by value, but session and settings by reference, so both must
// outlive the model. The connections are the last member declared and so the first destroyed,
// while the rest is still there.
ProjectHeaderRowModel::ProjectHeaderRowModel(KBProject project, bool isSelected, std::vector<std::string> parentNames,
                                             VaultSession& vault, SettingsStore& settings, QObject* parent)
    : QObject(parent),
      project_(std::move(project)),
      selected_(isSelected),
      parentNames_(std::move(parentNames)),
      vault_(vault),
      settings_(settings) {
    connections_.emplace_back(vault_.unlockedProjectIds.changed, [this](const auto&...) { Q_EMIT changed(); });
    connections_.emplace_back(settings_.changed, [this](const std::string& key) {
        // Settings hold much else; only the three keys that shareBadge() reads are worth a redraw.
        if (key == webSharedKey || key == webEnabledKey || key == serverEnabledKey) Q_EMIT changed();
    });
}

// A missing value or one of another type counts as off: a stored string "true" gives false.
bool ProjectHeaderRowModel::flag(std::string_view key) const {
    const auto stored = settings_.object(std::string(key));
    return stored && stored->is_boolean() && stored->get<bool>();
}

std::optional<ProjectHeaderRowModel::Badge> ProjectHeaderRowModel::vaultBadge() const {
    if (!project_.isVault) return std::nullopt;
    // At the badge's 12 px the filled open lock is hardly told from the closed one: the open
    // one is drawn as an outline.
    if (vault_.isUnlocked(project_.id)) return Badge{"lock.open", tr("Vault (unlocked)"), {}, false};
    return Badge{"lock.fill", tr("Vault (locked)"), {}, false};
}

std::optional<ProjectHeaderRowModel::Badge> ProjectHeaderRowModel::shareBadge() const {
    const auto stored = settings_.object(std::string(webSharedKey));
    // The share list is stored as a string; a missing or differently typed value becomes an empty
    // one before the store class reads it.
    const std::string text = stored && stored->is_string() ? stored->get<std::string>() : std::string();
    if (!WebfreigabeStore::inEffect(project_, WebfreigabeStore::alle(nlohmann::json(text)))) return std::nullopt;
    const QString identifier = QStringLiteral("sidebar-web-globe");
    // Both switches must be on: with the page on but the server off, the badge still shows,
    // without accent and with the tooltip that explains why.
    if (flag(webEnabledKey) && flag(serverEnabledKey))
        return Badge{"globe", tr("Shared on the question page in the browser"), identifier, true};
    return Badge{"globe",
                 tr("Shared on the question page – but the page is switched off under Settings › HTTP Interface"),
                 identifier, false};
}

std::optional<ProjectHeaderRowModel::Badge> ProjectHeaderRowModel::parentBadge() const {
    if (parentNames_.empty()) return std::nullopt;
    return Badge{"link", tr("Also reads documents and Q&A pairs from: %1").arg(joinedNames(parentNames_)),
                 QStringLiteral("sidebar-parent-link"), false};
}

// Takes the names as UTF-8, lets ICU join them by the locale's rules and converts back. An empty
// locale means ICU's current default.
QString ProjectHeaderRowModel::joinedNames(const std::vector<std::string>& names, const std::string& locale) {
    std::vector<icu::UnicodeString> items;
    items.reserve(names.size());
    for (const auto& name : names) items.push_back(icu::UnicodeString::fromUTF8(name));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(where, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    icu::UnicodeString joined;
    if (U_SUCCESS(status) && formatter)
        formatter->format(items.data(), static_cast<int32_t>(items.size()), joined, status);
    // Catches both a formatter that could not be created and a join that failed, since format()
    // reports through the same status.
    if (U_FAILURE(status) || !formatter) {
        // Without the locale's patterns a plain comma list still names every parent.
        QStringList plain;
        for (const auto& name : names) plain << QString::fromStdString(name);
        return plain.join(QStringLiteral(", "));
    }
    std::string out;
    joined.toUTF8String(out);
    return QString::fromStdString(out);
}

}  // namespace kelvane
