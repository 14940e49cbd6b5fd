/*
 * Serves the templates tab from the draft store's per-project lists and sends every change back
 * through that store. The lists are computed afresh on each call, while the model itself remembers
 * which template is being edited and which one awaits deletion. Saves and deletions go out to the
 * store, and its change signal, filtered by project id, comes back as changed(). Reload callbacks
 * can arrive after the model is gone, so they test alive_ before touching it.
 */
#include "Kelvane/drafts/ui/DocumentTemplatesTabModel.h"

#include "Kelvane/drafts/DraftStore.h"
#include "KelvaneCore/drafts/BuiltInTemplates.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/Plural.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <utility>

namespace kelvane {

namespace {

QString canonical(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

}  // namespace

DocumentTemplatesTabModel::DocumentTemplatesTabModel(DraftStore& drafts, std::string projectId,
                                                     std::optional<std::string> frischName, QObject* parent)
    : QObject(parent),
      drafts_(drafts),
      projectId_(std::move(projectId)),
      frischName_(std::move(frischName)),
      templates_(drafts.templatesByProjectChanged, [this](const std::string& id) {
          if (id == projectId_) Q_EMIT changed();
      }) {}

DocumentTemplatesTabModel::~DocumentTemplatesTabModel() {
    *alive_ = false;
}

// Returns a copy, empty while the store has no entry for the project, so the caller may keep it
// across a reload.
std::vector<KBDocTemplate> DocumentTemplatesTabModel::vorlagen() const {
    const auto& all = drafts_.templatesByProject();
    const auto it = all.find(projectId_);
    return it == all.end() ? std::vector<KBDocTemplate>{} : it->second;
}

std::vector<KBDocTemplate> DocumentTemplatesTabModel::offeneVorschlaege() const {
    QSet<QString> names;
    // Both sides go through canonical(), so an "é" stored as one code point matches an "e"
    // followed by a combining accent.
    for (const auto& t : vorlagen()) names.insert(canonical(t.name));
    std::vector<KBDocTemplate> open;
    for (auto& starter : StarterTemplates::all(projectId_))
        if (!names.contains(canonical(starter.name))) open.push_back(std::move(starter));
    return open;
}

int DocumentTemplatesTabModel::abschnitte(const std::string& structure) {
    int count = 0;
    std::size_t start = 0;
    while (start < structure.size()) {
        // On the last line find() gives npos, which min() turns into the size; start then passes
        // the end and the loop stops. "# A\n\n #b\n## C" counts 2: the empty line and the indented
        // one are skipped.
        const std::size_t end = std::min(structure.find('\n', start), structure.size());
        // Untrimmed: an indented "#" is no heading here.
        if (end > start && structure[start] == '#') ++count;
        start = end + 1;
    }
    return count;
}

QString DocumentTemplatesTabModel::aufbauHinweis(const KBDocTemplate& vorlage) {
    const int n = abschnitte(vorlage.structure);
    return n == 0 ? tr("no structure yet") : counted(n, tr("section"), tr("sections"));
}

std::vector<std::string> DocumentTemplatesTabModel::plaettchen(const KBDocTemplate& vorlage) {
    std::vector<std::string> names;
    for (const auto& f : vorlage.fields)
        if (!f.name.empty()) names.push_back(f.name);
    return names;
}

void DocumentTemplatesTabModel::laden() {
    std::weak_ptr<bool> alive = alive_;
    drafts_.reload(projectId_, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        // The name opens its template once: leaving that editor returns to the table.
        if (frischName_ && !freshChecked_) {
            // Set before the search, so a name that matches nothing is not looked for again on a
            // later load.
            freshChecked_ = true;
            for (const auto& t : vorlagen()) {
                if (t.name == *frischName_) {
                    setBearbeiten(t.id);
                    return;
                }
            }
        }
        Q_EMIT changed();
    });
}

void DocumentTemplatesTabModel::setBearbeiten(const std::optional<std::string>& id) {
    if (bearbeiten_ == id) return;
    bearbeiten_ = id;
    Q_EMIT bearbeitenChanged();
    Q_EMIT changed();
}

void DocumentTemplatesTabModel::hinzufuegen(std::vector<KBDocTemplate> vorschlaege) {
    // Counted once before the saves: with 3 templates present, two proposals get positions 3 and
    // 4, however soon the store's list grows.
    const auto n = static_cast<std::int64_t>(vorlagen().size());
    // The store's queue keeps the order: every save, then the final reload.
    for (std::size_t i = 0; i < vorschlaege.size(); ++i) {
        vorschlaege[i].position = n + static_cast<std::int64_t>(i);
        drafts_.saveTemplate(vorschlaege[i]);
    }
    drafts_.reload(projectId_);
}

void DocumentTemplatesTabModel::anlegen() {
    KBDocTemplate neu;
    neu.id = KnowledgeBaseStore::makeUUID();
    neu.projectId = projectId_;
    neu.name = tr("New Template").toStdString();
    neu.tone = DraftTone::sachlich;
    neu.position = static_cast<std::int64_t>(vorlagen().size());
    neu.createdAt = std::chrono::system_clock::now();
    neu.modifiedAt = std::chrono::system_clock::now();
    // Kept aside because neu is moved into the save, while the callback still needs the id to open
    // the template.
    const std::string id = neu.id;
    drafts_.saveTemplate(std::move(neu));
    std::weak_ptr<bool> alive = alive_;
    // The editor opens from the callback, after the reload, so that the new template can be found
    // in the store's list by then.
    drafts_.reload(projectId_, [this, alive, id] {
        if (alive.expired() || !*alive.lock()) return;
        setBearbeiten(id);
    });
}

void DocumentTemplatesTabModel::requestDelete(const KBDocTemplate& vorlage) {
    zuLoeschen_ = vorlage;
    Q_EMIT changed();
}

void DocumentTemplatesTabModel::confirmDelete() {
    // The deletion must start before cancelDelete() empties the request it reads from. Without a
    // request, this just emits changed().
    if (zuLoeschen_) drafts_.deleteTemplate(*zuLoeschen_);
    cancelDelete();
}

void DocumentTemplatesTabModel::cancelDelete() {
    zuLoeschen_.reset();
    Q_EMIT changed();
}

}  // namespace kelvane
