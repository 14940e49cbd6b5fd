/*
 * Finds files in a drop whose names clash with stored documents of other content, and asks the
 * user about them one at a time. The unanswered drop lives in the window's dialog state, not in
 * the widgets. An answer changes that state, its change signal calls follow(), and follow() swaps
 * in a card for the next conflict. Once the rules return an import, it goes to the manager with
 * the choices made.
 */
#include "Kelvane/chunkinspector/ui/VersionConflictSheet.h"

#include "Kelvane/knowledge/ImportFiles.h"
#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ShownName.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>

namespace kelvane {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Makes one cell of the comparison grid, as plain text so that nothing in it is read as markup.
QLabel* callout(const QString& text, SemanticColor color, QWidget* parent) {
    auto* label = Style::label(text, 12, color, parent, false);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

VersionConflictSheet::VersionConflictSheet(VersionConflict conflict, std::size_t remaining, OnChoice onChoice,
                                           std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), conflict_(std::move(conflict)), onChoice_(std::move(onChoice)), onCancel_(std::move(onCancel)) {
    setObjectName("kb-conflict");
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->setAlignment(Qt::AlignTop);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap("doc.on.doc", Style::color(SemanticColor::secondaryLabel), 28));
    top->addWidget(symbol, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* title = Style::sheetTitle(tr("\u201C%1\u201D already exists").arg(shownName(conflict_.filename)),
                                    "kb-conflict-title", this);
    title->setWordWrap(true);
    // Room for three lines of the title's font plus 2 pixels; a line spacing of 20 gives at most
    // 62.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 3 + 2);
    column->addWidget(title);
    auto* sentence =
        Style::label(tr("A document with this name is already in the knowledge store, but with different content."), 12,
                     SemanticColor::secondaryLabel, this);
    sentence->setObjectName("kb-conflict-sentence");
    column->addWidget(sentence);
    top->addLayout(column, 1);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->addWidget(callout(tr("Existing:"), SemanticColor::secondaryLabel, this), 0, 0);
    auto* existing = callout(qs(VersionConflictRules::describe(conflict_.existingDate, conflict_.existingSize)),
                             SemanticColor::label, this);
    existing->setObjectName("kb-conflict-existing");
    grid->addWidget(existing, 0, 1);
    grid->addWidget(callout(tr("New:"), SemanticColor::secondaryLabel, this), 1, 0);
    auto* fresh =
        callout(qs(VersionConflictRules::describe(conflict_.newDate, conflict_.newSize)), SemanticColor::label, this);
    fresh->setObjectName("kb-conflict-new");
    grid->addWidget(fresh, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // With a single conflict left there is nothing more to apply the answer to, so the box is not
    // made and applyToAll_ stays unset; choose() relies on that.
    if (remaining >= 2) {
        applyToAll_ = new QCheckBox(tr("Apply to all %1 conflicts").arg(static_cast<qulonglong>(remaining)), this);
        applyToAll_->setObjectName("kb-conflict-apply-all");
        applyToAll_->setChecked(false);
        layout->addWidget(applyToAll_);
    }

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("Cancel Import"), this);
    cancel->setObjectName("kb-conflict-cancel");
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    const struct {
        const char* title;
        const char* id;
        VersionConflictChoice choice;
    } choices[] = {
        {"Skip", "kb-conflict-skip", VersionConflictChoice::skip},
        {"Replace", "kb-conflict-replace", VersionConflictChoice::replace},
        {"Save as New Version", "kb-conflict-version", VersionConflictChoice::version},
    };
    for (const auto& c : choices) {
        auto* button = new QPushButton(tr(c.title), this);
        button->setObjectName(c.id);
        // "Save as New Version" is the one button that Enter triggers; the others give up the
        // auto-default role that push buttons have in a dialog.
        const bool isDefault = c.choice == VersionConflictChoice::version;
        button->setAutoDefault(isDefault);
        button->setDefault(isDefault);
        // The handler needs its own copy, because c refers to an element of a local array that is
        // gone once the constructor returns.
        const auto choice = c.choice;
        connect(button, &QPushButton::clicked, this, [this, choice] { choose(choice); });
        buttons->addWidget(button);
    }
    // The explicit this-> is needed: the local button named cancel hides the method.
    connect(cancel, &QPushButton::clicked, this, [this] { this->cancel(); });
    layout->addLayout(buttons);
}

void VersionConflictSheet::choose(VersionConflictChoice choice) const {
    // Without the checkbox the answer counts for this conflict alone.
    const bool all = applyToAll_ && applyToAll_->isChecked();
    // Comes last because the callback can change the pending drop, which makes follow() discard
    // this very widget.
    if (onChoice_) onChoice_(choice, all);
}

void VersionConflictSheet::cancel() const {
    if (onCancel_) onCancel_();
}

VersionConflictDropSheet::VersionConflictDropSheet(Binding binding, QWidget* parent)
    : QDialog(parent), binding_(std::move(binding)) {
    setObjectName("version-conflict");
    auto* layout = new QVBoxLayout(this);
    // The card brings its own margins of 20, so the dialog adds none. The fixed size constraint
    // below keeps the dialog at its content's size hint, also when the next card is taller or has
    // no checkbox.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    follow();
}

// Compares the conflict now waiting with the one on show and replaces the card only if they
// differ. A state change that leaves the question as it was therefore keeps the card, with its
// checkbox as the user set it.
void VersionConflictDropSheet::follow() {
    const auto drop = binding_.pending ? binding_.pending() : std::nullopt;
    const VersionConflict* conflict = drop ? drop->current() : nullptr;
    std::optional<std::string> identity;
    // The drop's id, the index and the name together tell one question from the next. The
    // separator keeps the parts apart: index 1 with "2.pdf" and index 12 with ".pdf" would
    // otherwise read the same.
    if (conflict) identity = drop->id + '\x1f' + std::to_string(drop->index) + '\x1f' + conflict->filename;
    if (identity == shown_) return;
    shown_ = identity;
    if (content_) {
        // The answer that got us here came from this content's own button.
        Style::discard(content_);
        content_ = nullptr;
    }
    // With no conflict left the dialog stays without content; this method does not close it.
    if (!conflict) return;
    // A fresh question per conflict, its toggle off again.
    content_ = new VersionConflictSheet(*conflict, drop->remaining(), binding_.resolve, binding_.cancel, this);
    layout()->addWidget(content_);
    content_->show();
}

// Escape and the window's close button arrive here. The pending drop is withdrawn through the
// binding, and the base method is not called, so this alone does not close the dialog.
void VersionConflictDropSheet::reject() {
    if (binding_.cancel) binding_.cancel();
}

void VersionConflictDropSheet::resolveInWindow(KnowledgeBaseViewModel& window, VersionConflictChoice choice,
                                               bool applyToAll) {
    auto& state = window.state();
    // The rules work on a local copy, which is written back afterwards. A drop that is missing or
    // of another type means there is no question to answer, and nothing happens.
    std::optional<PendingVersionConflictDrop> pending;
    if (const auto& stored = state.dialogs().pendingConflictDrop)
        if (const auto* drop = std::any_cast<PendingVersionConflictDrop>(&*stored)) pending = *drop;
    if (!pending) return;
    auto import = VersionConflictRules::resolveConflict(pending, choice, applyToAll);
    // What resolveConflict() leaves in the copy decides: a value stays as the drop still waiting,
    // an empty one clears the slot.
    state.updateDialogs([&pending](auto& dialogs) {
        if (pending)
            dialogs.pendingConflictDrop = std::any(*pending);
        else
            dialogs.pendingConflictDrop.reset();
    });
    // The state is updated before the import starts, so the dialog has already moved on from the
    // answered question.
    if (import)
        window.manager().ingest(import->urls, import->projectId, import->folderId, import->extraTagIds, import->choices,
                                nullptr);
}

// Collects the files that need a question and returns none if there are none. It reads the folder
// list once, then narrows down per file: place, name, content. Files are read in full here, so the
// cost grows with the size of the clashing ones.
std::optional<PendingVersionConflictDrop> VersionConflictDropSheet::findConflicts(
    KnowledgeBaseManager& manager, const std::vector<std::filesystem::path>& urls, const std::string& projectId,
    const std::optional<std::string>& folderId, const std::vector<std::string>& extraTagIds) {
    PendingVersionConflictDrop drop;
    const auto expanded = KnowledgeBaseManager::expandFolders(urls);
    std::vector<KBFolder> folders;
    try {
        folders = manager.store().listFolders(projectId);
    } catch (const std::exception&) {
        // Without the folder list, files from subfolders find no place and are not asked about;
        // files that go directly into the drop's folder still are.
        folders.clear();
    }
    // The store folder a path of folder names below the drop's folder leads to; none when one
    // of them is not there yet, so nothing in it can clash.
    const auto existingFolder = [&](const std::filesystem::path& names) -> std::optional<std::optional<std::string>> {
        std::optional<std::string> current = folderId;
        for (const auto& part : names) {
            // Empty parts and "." name no folder and leave the place unchanged.
            if (part.empty() || part == ".") continue;
            const auto it = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& folder) {
                return folder.parentId == current && givenname::sameName(folder.name, part.string());
            });
            if (it == folders.end()) return std::nullopt;
            current = it->id;
        }
        return current;
    };
    // The files inside a dropped folder are asked about as single files are, in the folder
    // they come into.
    for (std::size_t i = 0; i < expanded.files.size(); ++i) {
        const auto& url = expanded.files[i];
        // The overloads taking an error code report a failure without throwing, so one unreadable
        // entry does not end the search.
        std::error_code error;
        if (!std::filesystem::is_regular_file(url, error)) continue;  // packages: the import's own rule
        const std::string name = url.filename().string();
        std::optional<std::string> place = folderId;
        // expanded.folders is read by the same index as expanded.files. An empty path, or none at
        // that index, means the file goes directly into the drop's folder.
        if (i < expanded.folders.size() && !expanded.folders[i].empty()) {
            const auto found = existingFolder(expanded.folders[i]);
            if (!found) continue;
            place = *found;
        }
        const auto stored = manager.store().nameCollision(projectId, name, place);
        if (!stored) continue;
        // Reading and hashing wait until a name clash is certain, so files with new names cost one
        // store lookup each.
        const auto data = importfiles::readWholeFile(url);
        if (!data) continue;  // the import reports the unreadable file
        // The same content again is no conflict: the import keeps the stored document.
        if (stored->contentHash && *stored->contentHash == importfiles::sha256Hex(*data)) continue;
        VersionConflict conflict;
        conflict.filename = name;
        conflict.existingSize = stored->byteSize;
        conflict.existingDate = stored->addedAt;
        // Taken from the bytes just hashed, so the size shown belongs to the content that was
        // compared.
        conflict.newSize = static_cast<std::int64_t>(data->size());
        // The call sets or clears error itself, so the check below concerns this call alone. On
        // failure newDate keeps its initial value.
        const auto written = std::filesystem::last_write_time(url, error);
        if (!error) conflict.newDate = std::chrono::file_clock::to_sys(written);
        drop.conflicts.push_back(std::move(conflict));
    }
    if (drop.conflicts.empty()) return std::nullopt;
    // A new id for each drop lets follow() notice a second drop even if its index and file name
    // match the one on show.
    drop.id = KnowledgeBaseStore::makeUUID();
    // Keeps the paths as they were dropped, not the expanded files.
    drop.urls = urls;
    drop.projectId = projectId;
    drop.folderId = folderId;
    drop.extraTagIds = extraTagIds;
    return drop;
}

void VersionConflictDropSheet::registerSheet(KnowledgeBaseParts& parts) {
    // The window's drops and imports ask before a stored document of other content is replaced.
    DocumentListModel::setConflictCheck([](KnowledgeBaseManager& manager,
                                           const std::vector<std::filesystem::path>& urls, const std::string& projectId,
                                           const std::optional<std::string>& folderId,
                                           const std::vector<std::string>& extraTagIds) -> std::optional<std::any> {
        // The drop travels as std::any and must be stored as exactly this type, since the casts
        // that read it back match on it.
        if (auto drop = findConflicts(manager, urls, projectId, folderId, extraTagIds)) return std::any(*drop);
        return std::nullopt;
    });
    parts.addSheet(QStringLiteral("version-conflict"),
                   [](KnowledgeBaseViewModel& window, const std::any&, QWidget* parent) -> QDialog* {
                       VersionConflictDropSheet::Binding binding;
                       // Reads the state anew at each call, so follow() sees the drop as the last
                       // answer left it. The bindings hold the window by reference, which must
                       // outlive the sheet.
                       binding.pending = [&window]() -> std::optional<PendingVersionConflictDrop> {
                           const auto& stored = window.state().dialogs().pendingConflictDrop;
                           if (!stored) return std::nullopt;
                           const auto* drop = std::any_cast<PendingVersionConflictDrop>(&*stored);
                           if (!drop) return std::nullopt;
                           return *drop;
                       };
                       binding.resolve = [&window](VersionConflictChoice choice, bool applyToAll) {
                           resolveInWindow(window, choice, applyToAll);
                       };
                       binding.cancel = [&window] {
                           // Clears the whole pending drop, including answers already given for
                           // earlier conflicts.
                           window.state().updateDialogs([](auto& dialogs) { dialogs.pendingConflictDrop.reset(); });
                       };
                       auto* sheet = new VersionConflictDropSheet(std::move(binding), parent);
                       // This connection moves the sheet from one conflict to the next. With the
                       // sheet as context object, Qt ends it when the sheet is destroyed, so the
                       // captured pointer is not used afterwards.
                       QObject::connect(&window.state(), &KnowledgeBaseState::dialogsChanged, sheet,
                                        [sheet] { sheet->follow(); });
                       return sheet;
                   });
}

}  // namespace kelvane
