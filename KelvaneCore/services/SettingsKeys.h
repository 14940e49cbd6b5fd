// The names of the settings that more than one component reads. Names only: no values,
// no defaults (each reader supplies its own; the system-wide ones are in SettingsReaders).
#pragma once

#include <string_view>

namespace kelvane {

// Each string is the name a value is saved under, so changing one leaves values already saved
// under the old name unread, while the constant's own name has no effect on the file. Some
// constants differ from their string, as provider does from "llmProvider"; a search through a
// settings file needs the string. SettingsStore also passes this string to its changed and
// notSaved signals.
struct SettingsKeys {
    // Must hold an exact raw value: SettingsReaders::provider turns a misspelt one into localMLX
    // without reporting an error.
    static constexpr std::string_view provider = "llmProvider";
    // An absent value read through SettingsReaders::ollamaURL gives the local machine at port
    // 11434; an empty text is returned as stored.
    static constexpr std::string_view ollamaURL = "ollamaURL";
    static constexpr std::string_view ollamaModel = "ollamaModel";
    static constexpr std::string_view lmstudioURL = "lmstudioURL";
    //! The host the LM Studio key was stored for; the key goes to no other.
    static constexpr std::string_view lmstudioAPIKeyHost = "lmstudioAPIKeyHost";
    static constexpr std::string_view lmstudioModel = "lmstudioModel";
    // One of the keys SettingsStore::isSecretKey lists. In a store that has a secret store, set()
    // sends the value there and string() fetches it, while object() sees only the file's values
    // and the registered defaults. A new key for a credential has to join that list, or its value
    // is written to the settings file as plain JSON.
    static constexpr std::string_view lmstudioAPIKey = "lmstudioAPIKey";
    static constexpr std::string_view openrouterAPIKey = "openrouterAPIKey";
    static constexpr std::string_view openrouterModel = "openrouterModel";
    static constexpr std::string_view openaiAPIKey = "openaiAPIKey";
    static constexpr std::string_view openaiModel = "openaiModel";
    static constexpr std::string_view openaiExtraParams = "openaiExtraParams";
    static constexpr std::string_view anthropicAPIKey = "anthropicAPIKey";
    static constexpr std::string_view anthropicModel = "anthropicModel";
    static constexpr std::string_view anthropicExtraParams = "anthropicExtraParams";
    static constexpr std::string_view openrouterProviderOnly = "openrouterProviderOnly";
    // Needs a real JSON Boolean: the text "false" is unusable to SettingsReaders, which then
    // returns true.
    static constexpr std::string_view openrouterAllowFallbacks = "openrouterAllowFallbacks";
    static constexpr std::string_view ollamaExtraParams = "ollamaExtraParams";
    static constexpr std::string_view lmstudioExtraParams = "lmstudioExtraParams";
    static constexpr std::string_view openrouterExtraParams = "openrouterExtraParams";
    static constexpr std::string_view sendImageToLLM = "sendImageToLLM";
    static constexpr std::string_view refineOCRWithModel = "refineOCRWithModel";
    // Registered as true at launch; before that, boolValue gives false when nothing is stored.
    static constexpr std::string_view notificationsEnabled = "notificationsEnabled";
    // Minutes after midnight, 0 to 1439: 450 means 07:30.
    static constexpr std::string_view erinnerungsMinuten = "erinnerungsMinuten";
    static constexpr std::string_view debugLogEnabled = "debugLogEnabled";
    static constexpr std::string_view chatContextInspectorEnabled = "chatContextInspectorEnabled";
    static constexpr std::string_view pdfPromptTemplate = "pdfPromptTemplate";
    static constexpr std::string_view apiServerEnabled = "apiServerEnabled";
    // Registered as 8787 at launch; before that, integerValue gives 0 when nothing is stored.
    static constexpr std::string_view apiServerPort = "apiServerPort";
    static constexpr std::string_view apiServerKey = "apiServerKey";
    static constexpr std::string_view apiServerAllowNetworkAccess = "apiServerAllowNetworkAccess";
    // Matched with regard to case, so "Local" reads as "curated".
    static constexpr std::string_view mlxModelSource = "mlxModelSource";
    static constexpr std::string_view mlxModelID = "mlxModelID";
    static constexpr std::string_view mlxModelIsVision = "mlxModelIsVision";
    static constexpr std::string_view mlxLocalModelBookmark = "mlxLocalModelBookmark";
    static constexpr std::string_view hasCompletedOnboarding = "hasCompletedOnboarding";
    static constexpr std::string_view sidecarFormat = "sidecarFormat";
    static constexpr std::string_view kbEmbeddingModel = "kbEmbeddingModel";
    static constexpr std::string_view chatDisclaimerDismissed = "chatDisclaimerDismissed";
    // CoreSettingsKeys::topK holds the same string, so both reach one value. A stored 0 does not
    // mean no results: the reader takes it as unset and gives 6.
    static constexpr std::string_view kbTopK = "kbTopK";
    // The reader sets no range and returns a stored number as it is, but a number saved as text
    // gives 0.3.
    static constexpr std::string_view kbMinSimilarity = "kbMinSimilarity";
    static constexpr std::string_view cloudAutoDownload = "cloudAutoDownloadOriginals";
    // On the secret list like apiServerKey, yet a separate value: setting one leaves the other as
    // it was.
    static constexpr std::string_view apiServerAdminKey = "apiServerAdminKey";
    static constexpr std::string_view apiServerWebEnabled = "apiServerWebEnabled";
    static constexpr std::string_view apiServerWebSharedProjects = "apiServerWebSharedProjects";
    static constexpr std::string_view watchFolderEnabled = "watchFolderEnabled";
    // Absent reads as false unless a default is registered, unlike spotlightEnabled.
    static constexpr std::string_view menuBarIconEnabled = "menuBarIconEnabled";
    static constexpr std::string_view menuBarOnlyMode = "menuBarOnlyMode";
    //! The product's web site, the maker's and the support mail address (empty: the menu item is off).
    static constexpr std::string_view productWebsiteURL = "productWebsiteURL";
    static constexpr std::string_view makerWebsiteURL = "makerWebsiteURL";
    static constexpr std::string_view supportEmailAddress = "supportEmailAddress";
    static constexpr std::string_view relayEnabled = "relayEnabled";
    // Absent means on only through SettingsReaders::spotlightEnabled; a direct boolValue call
    // gives false when no default is registered.
    static constexpr std::string_view spotlightEnabled = "spotlightEnabled";
    static constexpr std::string_view fileProviderEnabled = "fileProviderEnabled";
    static constexpr std::string_view kbAnalysisBudget = "kbAnalysisBudget";
    //! Document id to {"asked": model and prompt fingerprint, "reason": sentence} of its failed analysis.
    static constexpr std::string_view kbAnalysisFailures = "kbAnalysisFailures";
    //! Stores whose documents get their field values read after the batch analysis.
    static constexpr std::string_view belegAutoProjekte = "belegAutoProjekte";
    static constexpr std::string_view kbEmbeddingCustomRepo = "kbEmbeddingCustomRepo";
    static constexpr std::string_view kbEmbeddingCustomPrompt = "kbEmbeddingCustomPrompt";
    static constexpr std::string_view kbEmbeddingSource = "kbEmbeddingSource";
    static constexpr std::string_view chatShowContextBar = "chatShowContextBar";
    static constexpr std::string_view chatShowContextMarks = "chatShowContextMarks";
    static constexpr std::string_view chatShowTraceButton = "chatShowTraceButton";
    static constexpr std::string_view chatShowSources = "chatShowSources";
    static constexpr std::string_view watchFolderBookmark = "watchFolderBookmark";
    static constexpr std::string_view watchFolderHandledInodes = "watchFolderHandledInodes";
    static constexpr std::string_view watchFolderOutputBookmark = "watchFolderOutputBookmark";
    static constexpr std::string_view crashReportsEnabled = "crashReportsEnabled";
    // Also on the secret list, which compares whole names, so a similar name alone does not make a
    // key secret.
    static constexpr std::string_view huggingFaceToken = "huggingFaceToken";
    static constexpr std::string_view preventSleep = "preventSleep";
    static constexpr std::string_view apiLogAllStoresEnabled = "apiLogAllStoresEnabled";
    static constexpr std::string_view apiLogRetentionDays = "apiLogRetentionDays";
    static constexpr std::string_view apiLogRetentionCount = "apiLogRetentionCount";
};

// A second name for the value of SettingsKeys::kbTopK. The two strings must stay equal; if one
// changed, code using the other struct would reach a separate value.
struct CoreSettingsKeys {
    static constexpr std::string_view topK = "kbTopK";
};

}  // namespace kelvane
