/*
 * Holds one document type while it is being edited and turns the state into a TagRule on demand. A
 * setter ignores an equal value, otherwise stores it and emits its own signal and then changed(),
 * so views can refresh from that one signal. Typed but uncommitted drafts are kept apart from the
 * lists and merged in only when validity or the finished type is asked for. Saving builds the
 * type, passes it to the callback and then asks the view to close.
 */
#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorViewModel.h"

#include "KelvaneCore/documents/Promptfelder.h"
#include "KelvaneCore/extraction/WorkingFiles.h"
#include "KelvaneCore/extraction/Aufzaehlung.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/TagRulesStore.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/GivenName.h"

namespace kelvane {
namespace {

QStringList asQt(const std::vector<std::string>& items) {
    QStringList out;
    for (const auto& item : items) out.push_back(QString::fromStdString(item));
    return out;
}

std::vector<std::string> asList(const QStringList& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.toStdString());
    return out;
}

// Goes through UTF-8 so that names and prompts are trimmed by the same whitespace rule as the
// templates and the saved prompt.
QString trimmed(const QString& text) {
    return QString::fromStdString(trimmedWhiteSpace(text.toStdString()));
}

// Exact comparison: what the pill editor already holds stays as it is.
QStringList mitEntwurf(QStringList liste, const QString& entwurf) {
    // The check runs against the growing list, so a piece typed twice is added once. With
    // "Invoice" in the list and the pieces "invoice", "Bill", "Bill", the result is "Invoice",
    // "invoice", "Bill". Duplicates already in the list are left alone.
    for (const auto& teil : Aufzaehlung::teile(entwurf.toStdString())) {
        const QString t = QString::fromStdString(teil);
        if (!liste.contains(t)) liste.push_back(t);
    }
    return liste;
}

}  // namespace

DocumentTypeEditTarget DocumentTypeEditTarget::neu() {
    DocumentTypeEditTarget target;
    target.typ.id = WorkingFiles::newUUID();
    target.istNeu = true;
    return target;
}

// The keywords follow the name whenever the type arrives without any, which includes an existing
// type with an empty list and not just a new one.
DocumentTypeEditorViewModel::DocumentTypeEditorViewModel(DocumentTypeEditTarget target,
                                                         const std::vector<TagRule>& regeln,
                                                         std::function<void(const TagRule&)> onSave, QObject* parent,
                                                         std::function<AppLanguage()> sprache)
    : QObject(parent),
      istNeu_(target.istNeu),
      onSave_(std::move(onSave)),
      sprache_(std::move(sprache)),
      name_(QString::fromStdString(target.typ.displayName)),
      keywords_(asQt(target.typ.keywords)),
      tags_(asQt(target.typ.tags)),
      prompt_(QString::fromStdString(target.typ.extractionPrompt.value_or(""))),
      istAuffangtyp_(target.typ.isFallback),
      stichwortFolgtName_(target.typ.keywords.empty()),
      id_(target.typ.id) {
    // Leaving out the type's own id keeps the present fallback from being warned about itself when
    // it is edited.
    for (const auto& regel : regeln)
        if (regel.id != id_) andere_.push_back(regel);
}

// A blank name gives an empty list, not a list with one empty keyword, so clearing the name also
// clears keywords that follow it.
QStringList DocumentTypeEditorViewModel::expectedKeywords() const {
    const QString n = trimmed(name_);
    return n.isEmpty() ? QStringList{} : QStringList{n};
}

// name_ must be stored before setKeywords() runs, because that compares against
// expectedKeywords(), which reads name_. Going from "In" to "Inv" with the old name still in
// place, ["Inv"] would differ from ["In"] and the following would end. While the keywords follow,
// one call can emit changed() twice.
void DocumentTypeEditorViewModel::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT nameChanged();
    if (stichwortFolgtName_) setKeywords(expectedKeywords());
    Q_EMIT changed();
}

// A list equal to the trimmed name leaves the flag as it was. With the name "Invoice", adding
// "Bill" ends the following, and removing it again does not bring it back, since only the
// constructor can set the flag to true.
void DocumentTypeEditorViewModel::setKeywords(const QStringList& keywords) {
    if (keywords == keywords_) return;
    keywords_ = keywords;
    // Any change the name did not bring ends the following, for good.
    if (keywords_ != expectedKeywords()) stichwortFolgtName_ = false;
    Q_EMIT keywordsChanged();
    Q_EMIT changed();
}

void DocumentTypeEditorViewModel::setTags(const QStringList& tags) {
    if (tags == tags_) return;
    tags_ = tags;
    Q_EMIT tagsChanged();
    Q_EMIT changed();
}

// The early return also stops a loop when an editor writes the text back in answer to
// promptChanged().
void DocumentTypeEditorViewModel::setPrompt(const QString& prompt) {
    if (prompt == prompt_) return;
    prompt_ = prompt;
    Q_EMIT promptChanged();
    Q_EMIT changed();
}

void DocumentTypeEditorViewModel::setIstAuffangtyp(bool ist) {
    if (ist == istAuffangtyp_) return;
    istAuffangtyp_ = ist;
    Q_EMIT fallbackChanged();
    Q_EMIT changed();
}

// A draft alone can make the type valid or invalid, so typing has to emit changed() before
// anything is committed.
void DocumentTypeEditorViewModel::setKeywordDraft(const QString& draft) {
    if (draft == keywordDraft_) return;
    keywordDraft_ = draft;
    Q_EMIT keywordDraftChanged();
    Q_EMIT changed();
}

void DocumentTypeEditorViewModel::setTagDraft(const QString& draft) {
    if (draft == tagDraft_) return;
    tagDraft_ = draft;
    Q_EMIT tagDraftChanged();
    Q_EMIT changed();
}

void DocumentTypeEditorViewModel::setTab(Tab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    Q_EMIT tabChanged();
    Q_EMIT changed();
}

QStringList DocumentTypeEditorViewModel::stichwoerterEffektiv() const {
    return mitEntwurf(keywords_, keywordDraft_);
}

// A keyword still in the draft is enough here, since typ() saves it too. The fallback role
// replaces the keyword but not the name.
bool DocumentTypeEditorViewModel::istGueltig() const {
    return !trimmed(name_).isEmpty() && (istAuffangtyp_ || !stichwoerterEffektiv().isEmpty());
}

std::optional<TagRule> DocumentTypeEditorViewModel::bisherigerAuffangtyp() const {
    for (const auto& regel : andere_)
        if (regel.isFallback) return regel;
    return std::nullopt;
}

// Parses the prompt anew at each call; a prompt for which geruest() yields nothing counts as 0
// fields.
int DocumentTypeEditorViewModel::feldAnzahl() const {
    auto geruest = Promptfelder::geruest(prompt_.toStdString());
    return geruest ? static_cast<int>(Promptfelder::felder(geruest->wurzel).size()) : 0;
}

// Texts are compared after trimming and the first one wins: rules with the prompts "A" and " A "
// give one entry under the first rule's name. The generic template is appended without that
// comparison, so the result is never empty.
std::vector<DocumentTypeEditorViewModel::Vorlage> DocumentTypeEditorViewModel::vorlagen() const {
    const AppLanguage sprache = sprache_();
    std::vector<Vorlage> out;
    std::vector<std::string> gesehen;
    for (const auto& regel : TagRulesStore::builtInRules(sprache)) {
        if (!regel.extractionPrompt) continue;
        std::string text = trimmedWhiteSpace(*regel.extractionPrompt);
        if (text.empty() || std::find(gesehen.begin(), gesehen.end(), text) != gesehen.end()) continue;
        gesehen.push_back(text);
        out.push_back({QString::fromStdString(regel.displayName), QString::fromStdString(text)});
    }
    out.push_back({tr("Generic Template"), QString::fromStdString(LocalizedContent::table(sprache).extractionGeneric)});
    return out;
}

// A prompt of nothing but whitespace counts as blank and is replaced without asking. A second
// template chosen while one is held takes its place and signals again.
void DocumentTypeEditorViewModel::vorlageAnwenden(const QString& text) {
    if (trimmed(prompt_).isEmpty()) {
        setPrompt(text);
        return;
    }
    vorlageZumErsetzen_ = text;
    Q_EMIT vorlageZumErsetzenChanged();
    Q_EMIT changed();
}

// The prompt is set first because cancelReplace() clears the text it is read from. With nothing
// held, neither step does anything.
void DocumentTypeEditorViewModel::confirmReplace() {
    if (vorlageZumErsetzen_) setPrompt(*vorlageZumErsetzen_);
    cancelReplace();
}

// The early return lets this be called again after a confirmation without emitting signals.
void DocumentTypeEditorViewModel::cancelReplace() {
    if (!vorlageZumErsetzen_) return;
    vorlageZumErsetzen_.reset();
    Q_EMIT vorlageZumErsetzenChanged();
    Q_EMIT changed();
}

// The id is carried over unchanged, so the result can be matched to the type that was opened. A
// blank prompt leaves extractionPrompt unset instead of storing an empty string, and a name that
// givenname::accepted() yields nothing for becomes empty.
TagRule DocumentTypeEditorViewModel::typ() const {
    TagRule regel;
    regel.id = id_;
    regel.displayName = givenname::accepted(name_.toStdString()).value_or("");
    regel.keywords = asList(stichwoerterEffektiv());
    regel.tags = asList(mitEntwurf(tags_, tagDraft_));
    std::string text = trimmedWhiteSpace(prompt_.toStdString());
    if (!text.empty()) regel.extractionPrompt = std::move(text);
    regel.isFallback = istAuffangtyp_;
    return regel;
}

// The callback runs before schliessen(), so the type has been handed over by the time a view
// closes. Without a callback the view is still asked to close. Validity is not tested here.
void DocumentTypeEditorViewModel::speichern() {
    if (onSave_) onSave_(typ());
    Q_EMIT schliessen();
}

QString DocumentTypeEditorViewModel::ueberschrift() const {
    return istNeu_ ? tr("New Document Type") : tr("Edit Document Type");
}

QString DocumentTypeEditorViewModel::fieldsTabTitle() const {
    return tr("Fields (%1)").arg(feldAnzahl());
}

// Empty unless this type takes the role and another one holds it, so a view can use the empty text
// as the sign to show no warning.
QString DocumentTypeEditorViewModel::fallbackWarning() const {
    if (!istAuffangtyp_) return {};
    auto bisher = bisherigerAuffangtyp();
    if (!bisher) return {};
    return tr("\"%1\" is currently the fallback and will lose that role.")
        .arg(QString::fromStdString(bisher->displayName));
}

}  // namespace kelvane
