/*
 * Turns clicks and draw requests from an answer's bubble into view state. Methods that drawing
 * calls answer from stored names, settings and the pages already found. Slow work (page searches,
 * reading sections, filing a form) goes to the chat's worker and returns as a closure that updates
 * members. Anything a sheet presents is stored first and then announced by a signal, so the
 * receiver can fetch it through the getter. The form and page members feed the per-message
 * signature, and `changed` tells that it should be read again.
 */
#include "Kelvane/chat/ui/ChatAnswerActions.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/chat/ui/ChatViewModel.h"
#include "Kelvane/chat/ui/CitedPage.h"
#include "Kelvane/knowledge/Formularauslesung.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/answers/AnswerTrace.h"
#include "KelvaneCore/documents/Dokumenttypvorschlag.h"
#include "KelvaneCore/services/MailComposer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "content/defaults/LocalizedContent.h"

#include <QDesktopServices>

#include <filesystem>

namespace kelvane {

namespace {

// A missing key, or a value that is not a boolean, counts as on; only a stored false switches the
// element off.
bool settingOn(const SettingsStore& settings, std::string_view key) {
    auto v = settings.object(key);
    return v && v->is_boolean() ? v->get<bool>() : true;
}

// Looks at the name only, not the content. The extension comes with its dot and is folded first,
// so "Scan.PDF" passes, while a name without an extension yields an empty string and fails.
bool isPdf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    extension = textFolding::asciiLowercased(extension);
    return extension == ".pdf";
}

// Opens the file as well, because a regular file can still refuse reading through its permissions.
// The error_code overload makes a missing path a plain false instead of an exception.
bool isReadable(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    FILE* handle = std::fopen(file.c_str(), "rb");
    if (!handle) return false;
    std::fclose(handle);
    return true;
}

// Expects the extension in lower case and without its dot. An empty optional equals neither
// literal, so an unknown extension is no mail.
bool isMail(const std::optional<std::string>& extension) {
    return extension == "eml" || extension == "msg";
}

// A failing store looks the same as a document without sections. The mail chip depends on that: an
// empty list is its sign to fall back to openSource.
std::vector<KBChunkPreview> sectionsOf(KnowledgeBaseManager& manager, const std::string& docId) {
    try {
        return manager.store().chunkPreviews(docId);
    } catch (const std::exception&) {
        return {};
    }
}

// The page of a PDF citation: its section's first page is where the search starts, the file's
// text layer says where the cited text lies.
std::optional<int> citedPage(KnowledgeBaseManager& manager, const RAGSource& source, const std::filesystem::path& pdf,
                             const std::optional<std::string>& excerpt, const std::vector<std::string>& words = {}) {
    // Reads the store and hands the file on to be searched, so it is called from work given to the
    // worker and not while drawing.
    return CitedPage::ofCitation(sectionsOf(manager, source.docId), source.page, source.heading, pdf, excerpt, words);
}

// Message "a1" with citation 2 gives "a1#2". The per-message signature finds a message's pages by
// the part up to and including "#", so both must keep the same form.
std::string pageKey(const std::string& messageId, std::size_t number) {
    return messageId + "#" + std::to_string(number);
}

}  // namespace

// Three hooks get defaults here and are called without a test afterwards. openDocument and
// openLink get none, so each call to them has to check first.
ChatAnswerActions::ChatAnswerActions(ChatViewModel& model, Hooks hooks)
    : model_(model), hooks_(std::move(hooks)), openTask_(model.worker()) {
    if (!hooks_.openUrl) hooks_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!hooks_.mailDraft) hooks_.mailDraft = &MailComposer::openDraft;
    if (!hooks_.openTrace)
        hooks_.openTrace = [](const AnswerTraceTarget& target) {
            SceneRegistry::shared().open(QStringLiteral("answer-trace"), target);
        };
}

// Closures from chipPage and saveForm hold their own copy of this shared flag, so they can still
// read it once the object is gone and then leave the members alone. A new closure that outlives a
// call needs the same capture by value.
ChatAnswerActions::~ChatAnswerActions() {
    *alive_ = false;
}

// A session without an entry yields one shared empty vector, so callers can loop without a check.
// The reference points into the chat's own messages: use it at once rather than keep it across a
// change to the chat.
const std::vector<ChatMessage>& ChatAnswerActions::session() const {
    // A reference: every bubble asks, and messages carry their photos.
    static const std::vector<ChatMessage> none;
    const auto& all = model_.chat().messagesBySession();
    const auto it = all.find(model_.sessionId());
    return it == all.end() ? none : it->second;
}

// ---- Sources ----

std::vector<RAGSource> ChatAnswerActions::sources(const ChatMessage& message) {
    // Decoded anew on each call. A broken list behaves like an answer without sources: no chips
    // are drawn, and a citation click finds its number out of range.
    try {
        return ChatStore::decodeSources(message.sourcesJSON);
    } catch (const std::exception&) {
        return {};
    }
}

bool ChatAnswerActions::showsSources() const {
    return settingOn(model_.settings(), SettingsKeys::chatShowSources);
}

bool ChatAnswerActions::showsChips(const ChatMessage& message) const {
    // The setting is tested first, so with sources hidden the JSON is not decoded for every
    // bubble.
    return showsSources() && !sources(message).empty() && !LocalizedContent::istKeineAuskunft(message.text);
}

ChatAnswerActions::ChipKind ChatAnswerActions::chipKind(const RAGSource& source) const {
    // Decided before any file lookup, since for this type `document` holds the question and not a
    // file name.
    if (source.type == "qa") return ChipKind::qa;
    // From the stored name alone: drawing a chat must not leave decrypted copies behind.
    const auto extension = model_.manager().openableStoredExtension(source.docId, source.projectId);
    if (extension == "pdf") return ChipKind::pdf;
    if (isMail(extension)) return ChipKind::mail;
    // A store bound to a folder keeps no copy of its own: the name tells. A locked vault's
    // copy is sealed, and its e-mail stays a document until the vault is open.
    if (!extension) {
        // The last dot counts: "Offer.final.EML" gives "eml". A name without a dot gives an empty
        // string, which is no mail.
        const auto dot = source.document.rfind('.');
        std::string named = dot == std::string::npos ? std::string() : source.document.substr(dot + 1);
        named = textFolding::asciiLowercased(named);
        if (isMail(named)) {
            // Stays false when the source has no project id or the list holds no such project, so
            // that e-mail still gets the mail chip.
            bool vault = false;
            for (const auto& project : model_.manager().projects.get())
                if (source.projectId && project.id == *source.projectId) vault = project.isVault;
            if (!vault) return ChipKind::mail;
        }
    }
    // A name ending in ".pdf" without a stored extension also lands here. openSource then looks at
    // the file itself and can still show it as a PDF.
    return ChipKind::document;
}

// The stored name only has to be present; the match goes by id. A renamed store is therefore
// returned with its current record, and one no longer listed gives nothing.
std::optional<KBProject> ChatAnswerActions::chipProject(const RAGSource& source) const {
    if (!source.projectName || !source.projectId) return std::nullopt;
    for (const auto& project : model_.manager().projects.get())
        if (project.id == *source.projectId) return project;
    return std::nullopt;
}

// The target is set before the signal, because a directly connected slot reads previewTarget()
// while the emit is still running.
void ChatAnswerActions::setPreview(SourcePreviewTarget target) {
    previewTarget_ = std::move(target);
    Q_EMIT previewRequested();
}

// Matches the excerpt's own number, not its place in the list, and passes over one whose text is
// missing or empty. Without a result the page search simply runs without an excerpt.
std::optional<std::string> ChatAnswerActions::citedExcerpt(const ChatMessage& message, std::size_t number) {
    if (!hasTrace(message)) return std::nullopt;
    try {
        // The chat keeps of a trace its excerpts and stop reason.
        for (const auto& excerpt : AnswerTrace::excerptsOf(*message.traceJSON))
            if (excerpt.number == static_cast<int>(number) && excerpt.text && !excerpt.text->empty())
                return excerpt.text;
    } catch (const std::exception&) {
        // An unreadable trace opens the source as a chip without it does.
    }
    return std::nullopt;
}

void ChatAnswerActions::clickCitation(const std::string& messageId, std::size_t number) {
    for (const auto& message : session()) {
        if (message.id != messageId) continue;
        const auto all = sources(message);
        // Citations count from 1: with three sources, 3 picks all[2], while 0 and 4 do nothing.
        if (number < 1 || number > all.size()) return;
        // Passing the key lets clickChip record the page it finds, so the chip of this citation
        // shows that page afterwards.
        clickChip(all[number - 1], citedExcerpt(message, number), CitedPage::citingWords(message.text, number),
                  pageKey(messageId, number));
        return;
    }
}

// Called while drawing, so it returns at once with the page found earlier or the source's own. The
// first call for a citation also starts a search, whose result arrives through notePage and
// `changed`, and the next draw picks it up from pages_.
std::optional<int> ChatAnswerActions::chipPage(const std::string& messageId, const std::string& answerText,
                                               std::size_t number, const RAGSource& source) {
    if (chipKind(source) != ChipKind::pdf) return source.page;
    const std::string key = pageKey(messageId, number);
    if (const auto it = pages_.find(key); it != pages_.end()) return it->second;
    // Entered before the search starts and never removed, so redraws queue no second search, even
    // when the first found nothing or the sentence offered no words to search by.
    if (!pagesAsked_.insert(key).second) return source.page;
    auto words = CitedPage::citingWords(answerText, number);
    if (words.empty()) return source.page;
    std::optional<std::string> excerpt;
    // The excerpt is looked up before posting, because session() refers to the chat's own
    // messages; the job works on copies.
    for (const auto& message : session())
        if (message.id == messageId) excerpt = citedExcerpt(message, number);
    auto& manager = model_.manager();
    Executor& main = MainExecutor::shared();
    // The manager and the main executor are captured by reference and must outlive the job. `this`
    // is carried along but not used on the worker.
    model_.worker().post([this, alive = alive_, &manager, &main, source, excerpt, words = std::move(words), key] {
        std::optional<int> page;
        try {
            // Drawing leaves no decrypted copy behind: a sealed file's page waits for a click.
            if (!manager.files().storedFile(source.docId, true))
                if (const auto file = manager.fileURL(source.docId); file && isPdf(*file) && isReadable(*file))
                    page = citedPage(manager, source, *file, excerpt, words);
        } catch (const std::exception&) {
            page.reset();
        }
        // Nothing is posted when the result would not alter the chip: with source page 4, a found
        // 4 ends here, while a found 6 goes on to notePage.
        if (!page || page == source.page) return;
        // The flag is tested inside the posted step, right before `this` is used, since the object
        // may have gone while the search ran or the step waited its turn.
        main.post([this, alive, key, page] {
            if (*alive) notePage(key, page);
        });
    });
    return source.page;
}

void ChatAnswerActions::notePage(const std::string& key, std::optional<int> page) {
    // An unsuccessful search must not replace a page found earlier, so pages_ never receives an
    // empty value.
    if (!page) return;
    const auto it = pages_.find(key);
    // Clicking the same citation again usually finds the same page; stopping here spares a
    // `changed` and the redraw it asks for.
    if (it != pages_.end() && it->second == page) return;
    pages_[key] = page;
    Q_EMIT changed();
}

// The kind is worked out again at the click. The PDF and mail cases pass openTask_ the work, a
// step for its result and a step for an exception; an empty result and an exception both fall back
// to openSource.
void ChatAnswerActions::clickChip(const RAGSource& source, const std::optional<std::string>& excerpt,
                                  const std::vector<std::string>& words, const std::string& key) {
    switch (chipKind(source)) {
        case ChipKind::qa: {
            SourcePreviewTarget target;
            target.kind = SourcePreviewTarget::Kind::qa;
            target.docId = source.docId;
            target.question = source.document;
            setPreview(std::move(target));
            return;
        }
        case ChipKind::pdf: {
            auto& manager = model_.manager();
            // The counter gives each click a key of its own, even for the same source: "chip-7",
            // then "chip-8". openSource draws on the same counter.
            openTask_.run(
                "chip-" + std::to_string(++opens_),
                [&manager, source, excerpt,
                 words]() -> std::optional<std::pair<std::filesystem::path, std::optional<int>>> {
                    auto file = manager.openableStoredFile(source.docId, source.projectId);
                    if (!file || !isPdf(*file)) return std::nullopt;
                    // Two optionals with different meanings: the outer one says whether there is a
                    // PDF to show, the inner one whether a page was found. A PDF without a found
                    // page still opens.
                    return std::make_pair(*file, citedPage(manager, source, *file, excerpt, words));
                },
                [this, source, excerpt, words,
                 key](std::optional<std::pair<std::filesystem::path, std::optional<int>>> opened) {
                    if (!opened) {
                        openSource(source, excerpt, words);
                        return;
                    }
                    // An empty key is the default and marks a click that belongs to no citation,
                    // so there is no chip page to record.
                    if (!key.empty()) notePage(key, opened->second);
                    // Filled by position, so the values must follow the field order of
                    // SourcePreviewTarget; the last braces are the unused question.
                    setPreview({SourcePreviewTarget::Kind::pdf,
                                opened->first,
                                source.document,
                                opened->second,
                                source.docId,
                                {}});
                },
                [this, source, excerpt, words](std::exception_ptr) { openSource(source, excerpt, words); });
            return;
        }
        case ChipKind::mail: {
            auto& manager = model_.manager();
            openTask_.run(
                "chip-" + std::to_string(++opens_),
                [&manager, source, excerpt]() -> std::optional<SourcePreviewTarget> {
                    const auto sections = sectionsOf(manager, source.docId);
                    if (sections.empty()) return std::nullopt;
                    SourcePreviewTarget target;
                    target.kind = SourcePreviewTarget::Kind::mail;
                    target.title = source.document;
                    target.docId = source.docId;
                    // Copied one to one and in order, so the index CitedPage::section finds among
                    // `sections` also fits target.sections. Leaving one out here would bring the
                    // wrong section into view.
                    for (const auto& section : sections) target.sections.push_back(section.text);
                    target.citedSection = CitedPage::section(sections, source.page, source.heading, excerpt);
                    return target;
                },
                [this, source](std::optional<SourcePreviewTarget> target) {
                    // Without readable sections the e-mail is shown in its store.
                    if (!target) {
                        openSource(source);
                        return;
                    }
                    setPreview(std::move(*target));
                },
                [this, source](std::exception_ptr) { openSource(source); });
            return;
        }
        case ChipKind::document: openSource(source); return;
    }
}

// The last resort of the chips: it does not call clickChip again, so a fallback cannot loop. A
// missing file, another type, an unreadable PDF and an exception all end at the openDocument hook.
void ChatAnswerActions::openSource(const RAGSource& source, const std::optional<std::string>& excerpt,
                                   const std::vector<std::string>& words) {
    auto& manager = model_.manager();
    openTask_.run(
        "open-" + std::to_string(++opens_),
        [&manager, source, excerpt, words]() -> std::optional<std::pair<std::filesystem::path, std::optional<int>>> {
            auto file = manager.fileURL(source.docId);
            if (file && isPdf(*file) && isReadable(*file))
                return std::make_pair(*file, citedPage(manager, source, *file, excerpt, words));
            return std::nullopt;
        },
        [this, source](std::optional<std::pair<std::filesystem::path, std::optional<int>>> opened) {
            if (opened) {
                setPreview(
                    {SourcePreviewTarget::Kind::pdf, opened->first, source.document, opened->second, source.docId, {}});
                return;
            }
            if (hooks_.openDocument) hooks_.openDocument(source.docId);
        },
        [this, source](std::exception_ptr) {
            if (hooks_.openDocument) hooks_.openDocument(source.docId);
        });
}

// ---- Actions ----

std::optional<ChatAnswerRules::MailReply> ChatAnswerActions::replyMail(const ChatMessage& message) const {
    // Refused here rather than in the rules; openMailDraft asks this method too, so it is covered
    // as well.
    if (LocalizedContent::istKeineAuskunft(message.text)) return std::nullopt;
    return ChatAnswerRules::replyMail(message, session());
}

void ChatAnswerActions::openMailDraft(const ChatMessage& message) {
    const auto reply = replyMail(message);
    if (!reply) return;
    // The recipient is not empty here, since the rules give no reply without one; the subject may
    // be. The body goes out without its citation markers.
    hooks_.mailDraft(reply->recipient, reply->subject, ChatAnswerRules::mailBody(message.text));
}

// Saving needs one target store, which a chat over all projects does not have, as well as a
// readable form and the photo it was read from.
bool ChatAnswerActions::offersSaveForm(const ChatMessage& message) const {
    return !model_.isAllProjects() && Formularauslesung::auslesung(message.text).has_value() &&
           ChatAnswerRules::formularbild(message, session()).has_value();
}

void ChatAnswerActions::saveForm(const ChatMessage& message) {
    // One save per read-out at a time: a double click files the form once.
    if (isFiled(message) || isFiling(message)) return;
    const auto read = Formularauslesung::auslesung(message.text);
    const auto bild = ChatAnswerRules::formularbild(message, session());
    // The same three conditions as in offersSaveForm, so a call without an offer files nothing and
    // both optionals can be dereferenced below.
    if (!read || !bild || model_.isAllProjects()) return;
    // Marked before the job is posted, so a second press already meets isFiling. The `changed`
    // that follows lets the bubble show the running save.
    filing_.insert(message.id);
    Q_EMIT changed();
    auto& manager = model_.manager();
    const std::string id = message.id;
    using Filed = std::optional<KnowledgeBaseManager::FiledForm>;
    // Runs on the main executor for success and failure alike. The running mark goes either way;
    // without a result nothing else is recorded, so the form can be saved again. Names in
    // filedBefore_ are entered only for ids that also count as filed.
    auto done = [this, alive = alive_, id](Filed filed) {
        if (!*alive) return;
        filing_.erase(id);
        if (filed) abgelegteAuslesungen_.insert(id);
        if (filed && filed->alreadyFiled) filedBefore_[id] = filed->filename;
        Q_EMIT changed();
    };
    Executor& main = MainExecutor::shared();
    // Takes copies of the read-out, the photo and the project id, so the save goes to the store
    // chosen at the press even if the chat changes meanwhile.
    model_.worker().post([&manager, &main, read = *read, bild = *bild, projectId = model_.projectId(), done]() mutable {
        Filed filed;
        try {
            filed = manager.formularAblegen(read.daten, bild, read.dokumenttyp, projectId);
        } catch (const std::exception&) {
            // The manager reports its own failures; the button stays.
        }
        // Posted after a failure too, with an empty result; otherwise the id would stay in filing_
        // and block every later press.
        main.post([done, filed] { done(filed); });
    });
}

// Empty before a save as well as after one that made a new document; isFiled tells the two apart.
std::optional<std::string> ChatAnswerActions::filedBefore(const ChatMessage& message) const {
    if (auto it = filedBefore_.find(message.id); it != filedBefore_.end()) return it->second;
    return std::nullopt;
}

bool ChatAnswerActions::offersDocumentType(const ChatMessage& message) const {
    // Without the registered view there is nothing to present the sheet with, so no offer is made.
    if (!ViewRegistry::shared().contains(QString::fromLatin1(typeSheetView))) return false;
    const auto daten = ChatViewModel::schemafreieAuslesung(message.text);
    if (!daten) return false;
    // Row fields are enough by themselves. Without them it takes three header fields: two give no
    // offer, three do.
    return Dokumenttypvorschlag::zeilenfelder(*daten).has_value() ||
           Dokumenttypvorschlag::kopffelder(*daten).size() >= 3;
}

// Checks only that there is a read-out; the field count and the registered view are left to
// offersDocumentType.
void ChatAnswerActions::proposeDocumentType(const ChatMessage& message) {
    auto daten = ChatViewModel::schemafreieAuslesung(message.text);
    if (!daten) return;
    typvorschlag_ = Typvorschlag{KnowledgeBaseStore::makeUUID(), std::move(*daten)};
    Q_EMIT typvorschlagRequested();
}

bool ChatAnswerActions::showsTraceButton() const {
    return settingOn(model_.settings(), SettingsKeys::chatShowTraceButton);
}

// A trace wins when the message has both. An empty traceJSON counts as none, whereas contextJSON
// only has to be present.
ChatAnswerActions::TraceButton ChatAnswerActions::traceButton(const ChatMessage& message) const {
    if (!showsTraceButton()) return TraceButton::none;
    if (hasTrace(message)) return TraceButton::trace;
    if (message.contextJSON) return TraceButton::context;
    return TraceButton::none;
}

void ChatAnswerActions::openTrace(const ChatMessage& message) {
    hooks_.openTrace(AnswerTraceTarget{message.sessionId, message.id, std::nullopt});
}

// An absent or undecodable context still opens the inspection, with an empty list. The optional is
// set either way, so it tells "asked for" from "not asked for".
void ChatAnswerActions::inspectContext(const ChatMessage& message) {
    std::vector<RAGEngine::UsedContextEntry> entries;
    try {
        if (message.contextJSON) entries = RAGEngine::UsedContextEntry::decodeList(*message.contextJSON);
    } catch (const std::exception&) {
        entries.clear();
    }
    contextInspection_ = std::move(entries);
    Q_EMIT inspectionRequested();
}

void ChatAnswerActions::setPinned(const ChatMessage& message, bool on) {
    model_.chat().setPinned(on, message.id, message.sessionId);
}

void ChatAnswerActions::setExcluded(const ChatMessage& message, bool on) {
    model_.chat().setExcluded(on, message.id, message.sessionId);
}

// Acts on the whole session; the message only supplies its id.
void ChatAnswerActions::compact(const ChatMessage& message) {
    model_.chat().compact(message.sessionId);
}

void ChatAnswerActions::activateLink(const QString& link) {
    const QUrl url(link);
    // Taken before the browser test, so the app's own links never reach the desktop, even without
    // a host hook. "kelvane-cite:2" has a different scheme and goes nowhere here; citations are
    // handled by clickCitation.
    if (url.scheme() == QLatin1String("kelvane")) {
        if (hooks_.openLink) hooks_.openLink(link);
        return;
    }
    if (ChatAnswerRules::opensInBrowser(url)) hooks_.openUrl(url);
}

// One place per setting: "st" with both on, "s-" with only the sources, "--" with neither.
std::string ChatAnswerActions::signature() const {
    std::string s = showsSources() ? "s" : "-";
    s += showsTraceButton() ? "t" : "-";
    return s;
}

std::string ChatAnswerActions::signature(const ChatMessage& message) const {
    const std::string& id = message.id;
    // "F" is a form this chat saved, "F*" one whose photo the store already held, and the place
    // after it shows a save under way: "F*-" or "-f".
    std::string s = abgelegteAuslesungen_.contains(id) ? (filedBefore_.contains(id) ? "F*" : "F") : "-";
    s += filing_.contains(id) ? "f" : "-";
    // The pages of its chips are keyed "<message id>#<number>".
    const std::string prefix = id + "#";
    // The map is ordered, so a message's keys lie side by side and the loop can stop at the first
    // other one. The "#" keeps "a1" from taking in "a10#1". Page 6 for citation 2 adds "|a1#2=6".
    for (auto it = pages_.lower_bound(prefix); it != pages_.end() && it->first.starts_with(prefix); ++it)
        s += "|" + it->first + "=" + std::to_string(it->second.value_or(0));
    return s;
}

}  // namespace kelvane
