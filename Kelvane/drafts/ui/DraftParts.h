// What the draft view-model and its parts share in their sources: the headers their work
// needs, the sentence of a failed step, a filled-in format, the view-model's translation
// context, and a step on the reader pool whose value comes back to the main executor.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/drafts/DraftWording.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/SettingBinding.h"
#include "KelvaneCore/drafts/DraftFacts.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/documents/FieldSuggestions.h"
#include "KelvaneCore/drafts/Entwurfspruefung.h"
#include "KelvaneCore/drafts/Langschrift.h"
#include "KelvaneCore/extraction/Tokenschaetzung.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/Plural.h"

#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kelvane {

namespace draftparts {

inline std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

inline std::string formatted(const QString& format, const std::string& value) {
    return format.arg(QString::fromStdString(value)).toStdString();
}

// A medium date without time in the user's locale and zone ("Feb 28, 2026").
inline std::string mediumDate(UDate date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format) return {};
    icu::UnicodeString text;
    format->format(date, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

//! A new turn's, fact's or offer's id.
inline std::string newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

//! The draft engine's rewrite of `passage` with the answer settings and context window of now.
//! The hooks may ask a running model server: call it off the GUI thread.
inline std::string rewriteNow(const KBDraftSection& abschnitt, const std::string& passage, const std::string& anweisung,
                              const std::string& facts, const std::optional<std::string>& modell, AppLanguage sprache) {
    const CoreAnswerSettings answerSettings = CoreServices::settings ? CoreServices::settings() : CoreAnswerSettings{};
    std::optional<std::int64_t> tokens;
    if (CoreServices::contextWindow)
        if (auto info = CoreServices::contextWindow()) tokens = info->tokens;
    return DraftEngine::rewrite(abschnitt, passage, anweisung, facts, answerSettings, modell, tokens, sprache);
}

//! What a proposal offers for Apply is a text the judge let through, against what it was
//! written from (the marked text, the draft, the assignment): a refusal in any language or a
//! placeholder is a failed step, `failure` its error.
inline std::optional<JudgedValue> offerable(const std::string& text, const std::string& from,
                                            std::exception_ptr& failure) {
    if (auto kept = ModelReply::grounded(text, ReplyField::text, ReplyGround(from))) return kept;
    if (trimmedWhiteSpace(text).empty())
        failure = std::make_exception_ptr(DraftEngine::DraftError::emptyAnswer());
    else
        failure = std::make_exception_ptr(ModelReply::declines(text) ? ModelReplyError::refusal()
                                                                     : ModelReplyError::noValue());
    return std::nullopt;
}

//! The view-model's texts, found under its name whichever part says them.
inline QString tr(const char* text, const char* disambiguation = nullptr, int n = -1) {
    return DocumentDraftViewModel::tr(text, disambiguation, n);
}

}  // namespace draftparts

template <typename T>
void DocumentDraftViewModel::inBackground(std::function<T()> work, Continuation<T> ok, Failure fail) {
    auto alive = alive_;
    leser().post([alive, work = std::move(work), ok = std::move(ok), fail = std::move(fail)]() mutable {
        std::optional<T> wert;
        std::exception_ptr fehler;
        try {
            wert = work();
        } catch (...) {
            fehler = std::current_exception();
        }
        MainExecutor::shared().post(
            [alive, wert = std::move(wert), fehler, ok = std::move(ok), fail = std::move(fail)]() mutable {
                if (!*alive) return;
                if (fehler)
                    fail(fehler);
                else
                    ok(std::move(*wert));
            });
    });
}

}  // namespace kelvane
