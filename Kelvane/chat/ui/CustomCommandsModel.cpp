/*
 * Holds the quick commands of one scope in memory and carries each change to the store in the
 * background. A change alters the list first and emits changed, so the display never waits for the
 * store. Typing passes through scheduleSave(), which keeps one delayed save per command; adding,
 * submitting and removing write without delay through write(). Store calls run on the worker and
 * their outcomes return to the main executor. Since those jobs can outlive the model, they share
 * the alive flag and check it there before using `this`; the store, the notification centre and
 * the executors must outlive the jobs.
 */
#include "Kelvane/chat/ui/CustomCommandsModel.h"

#include "Kelvane/ui/SavesAtQuit.h"
#include "KelvaneCore/answers/ChatBefehle.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QUuid>

#include <algorithm>

namespace kelvane {
namespace {

std::string newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// A locked vault gets its own fixed text; every other exception shows its what().
QString sentence(const std::exception& e) {
    if (auto* store = dynamic_cast<const KBStoreError*>(&e); store && store->isVaultLocked())
        return QString::fromUtf8(KBStoreError::vaultLockedText);
    return QString::fromStdString(e.what());
}

}  // namespace

std::vector<CustomCommandsModel::Example> CustomCommandsModel::examples() {
    // The names are translated and then normalised, the form saved commands carry, so
    // missingExamples() can compare them directly. They therefore differ with the language of the
    // app.
    auto name = [](const char* text) { return KBCustomCommand::normalizedName(tr(text).toStdString()); };
    return {
        {name("summary"),
         tr("Summarize the relevant documents in five bullet points. Name the source for each point.")},
        {name("deadlines"), tr("List every deadline, notice period and due date mentioned, each with the document it "
                               "comes from, sorted by date.")},
        {name("reply"), tr("Draft a polite reply email based on the answer, in the language of the question. Short and "
                           "formal, no subject line.")},
    };
}

std::vector<CustomCommandsModel::BuiltIn> CustomCommandsModel::eingebaute() {
    return {
        {"compact",
         tr("Condenses the conversation so far into one summary, so that long threads keep fitting into the context "
            "window. Pinned messages stay as they are."),
         {}},
        {"translate",
         tr("Translates without searching the knowledge store. “/translate” alone takes the last answer, “/translate "
            "English” sets the target language, “/translate English <text>” translates that text. With a document "
            "attached, the document is translated."),
         {}},
        {"extract",
         tr("Reads an attached form or photo as a table instead of answering a question. “/extract Invoice” reads it "
            "against a document type of that name."),
         tr("only with an attached image – without one, an attachment sent with no question does the same")},
        {"to-json", tr("The same as “/extract” – the second name exists because it is what the REST API calls this."),
         tr("only with an attached image")},
    };
}

CustomCommandsModel::CustomCommandsModel(std::optional<std::string> projectId, bool mitSpeicherbefehlen,
                                         KnowledgeBaseStore& store, NotificationCenter& notifications, Executor& worker,
                                         MainExecutor& main)
    : projectId_(std::move(projectId)),
      mitSpeicherbefehlen_(mitSpeicherbefehlen),
      store_(store),
      notifications_(notifications),
      worker_(worker),
      main_(main) {}

// Writes already started finish and still notify; what would touch the editor is skipped.
CustomCommandsModel::~CustomCommandsModel() {
    *alive_ = false;
}

QString CustomCommandsModel::ueberschrift() const {
    if (!mitSpeicherbefehlen_) return tr("Quick Commands");
    return projectId_ ? tr("Quick commands of this knowledge store") : tr("Quick commands (all knowledge stores)");
}

QString CustomCommandsModel::erklaerung() const {
    QString text =
        tr("A quick command is a saved instruction. Type /name in the chat, optionally followed by a question: the "
           "instruction goes to the model as an extra prompt part, the question is what the search looks for. "
           "Without a question, the instruction itself is the question.");
    if (mitSpeicherbefehlen_)
        text +=
            tr(" A knowledge store's quick command with the same name wins over a global one. Built-in action, "
               "not a quick command: /compact condenses the conversation.");
    return text;
}

// Matches by name only: a command called like an example hides it whatever its instruction says.
// Before the load the list is empty and every example would look missing, hence the early return.
std::vector<CustomCommandsModel::Example> CustomCommandsModel::missingExamples() const {
    std::vector<Example> missing;
    if (!loaded_) return missing;
    for (auto& example : examples())
        if (std::none_of(commands_.begin(), commands_.end(), [&](const auto& c) { return c.name == example.name; }))
            missing.push_back(std::move(example));
    return missing;
}

// Reads on the worker and hands the result to the main executor. The store and executor are
// captured as local references, so the worker's part does not read members of a model that may be
// gone.
void CustomCommandsModel::load() {
    auto alive = alive_;
    auto projectId = projectId_;
    KnowledgeBaseStore& store = store_;
    MainExecutor& main = main_;
    worker_.post([this, alive, projectId, &store, &main] {
        std::vector<KBCustomCommand> all;
        try {
            all = store.listCustomCommands(projectId);
        } catch (const std::exception&) {
            // A failing load shows an empty, loaded editor.
        }
        main.post([this, alive, all = std::move(all)]() mutable {
            // The flag is a plain bool, so the model has to be destroyed on the thread that runs
            // these posts.
            if (!*alive) return;
            // The store returns the global commands along with a store's own.
            std::erase_if(all, [this](const KBCustomCommand& c) { return c.projectId != projectId_; });
            commands_ = std::move(all);
            loaded_ = true;
            Q_EMIT changed();
        });
    });
}

// With "befehl" and "befehl2" taken, the loop tries "befehl2", then "befehl3" and returns that. A
// gap is reused: if only "befehl" and "befehl3" exist, the result is "befehl2".
std::string CustomCommandsModel::uniqueName(std::string_view base) const {
    auto taken = [this](const std::string& name) {
        return std::any_of(commands_.begin(), commands_.end(), [&](const auto& c) { return c.name == name; });
    };
    std::string candidate(base);
    for (int n = 2; taken(candidate); ++n) candidate = std::string(base) + std::to_string(n);
    return candidate;
}

void CustomCommandsModel::add() {
    KBCustomCommand command{newId(), projectId_, uniqueName(defaultBase), "", std::chrono::system_clock::now()};
    commands_.push_back(command);
    Q_EMIT changed();
    save(command);
}

// Expects the name as examples() gives it, normalised and in the current language; an unknown name
// does nothing.
void CustomCommandsModel::addExample(const std::string& name) {
    for (const auto& example : examples()) {
        if (example.name != name) continue;
        KBCustomCommand command{newId(), projectId_, example.name, example.prompt.toStdString(),
                                std::chrono::system_clock::now()};
        commands_.push_back(command);
        Q_EMIT changed();
        save(command);
        return;
    }
}

// The pointer goes into the vector and holds only until commands are added, removed or reloaded.
KBCustomCommand* CustomCommandsModel::find(const std::string& id) {
    auto found = std::find_if(commands_.begin(), commands_.end(), [&](const auto& c) { return c.id == id; });
    return found == commands_.end() ? nullptr : &*found;
}

void CustomCommandsModel::setName(const std::string& id, const std::string& name) {
    auto* command = find(id);
    // An unchanged name ends here, without a signal or a new save. The name is kept as typed; it
    // is normalised only when it is saved, so the field is not rewritten under the user's hands.
    if (!command || command->name == name) return;
    command->name = name;
    Q_EMIT changed();
    scheduleSave(id);
}

void CustomCommandsModel::setPrompt(const std::string& id, const std::string& prompt) {
    auto* command = find(id);
    if (!command || command->prompt == prompt) return;
    command->prompt = prompt;
    Q_EMIT changed();
    scheduleSave(id);
}

void CustomCommandsModel::submit(const std::string& id) {
    // Passed by value, so the save works on its own copy whatever happens to the list entry.
    if (auto* command = find(id)) normalizeAndSave(*command);
}

void CustomCommandsModel::scheduleSave(const std::string& id) {
    // Each change restarts the pause: with edits at 0 and 300 ms, the save runs at 900 ms, not at
    // 600.
    if (auto pending = pendingSaves_.find(id); pending != pendingSaves_.end()) pending->second.cancel();
    const auto* shown = find(id);
    if (!shown) return;
    // An editor closed in the pause still stores what it showed; the quit runs the save too.
    KBCustomCommand last = *shown;
    // Normalised now, because without the model there is nobody left to do it when the pause ends.
    last.name = KBCustomCommand::normalizedName(last.name);
    auto alive = alive_;
    KnowledgeBaseStore& store = store_;
    NotificationCenter& notifications = notifications_;
    Executor& worker = worker_;
    MainExecutor& main = main_;
    pendingSaves_[id] = PausedSave::after(
        main_, saveDelay, [this, alive, id, last, &store, &notifications, &worker, &main, projectId = projectId_] {
            if (*alive) {
                // The latest text of both fields; nothing when the command was deleted meanwhile.
                if (auto* command = find(id)) normalizeAndSave(*command);
                return;
            }
            // Choosing a substitute name needs the model's list, which is gone by now, so a
            // command with an empty name is not written.
            if (last.name.empty()) return;
            PausedSave::writeStarted();
            // Goes to the worker directly, since the ordered queue writes_ is a member of the
            // destroyed model.
            worker.post([last, &store, &notifications, &main, projectId] {
                try {
                    store.saveCustomCommand(last);
                } catch (const std::exception&) {
                    // No editor is left to say so; the stored command stays as it was.
                }
                main.post([&notifications, projectId] {
                    PausedSave::writeEnded();
                    notifications.post(customCommandsChanged, projectId);
                });
            });
        });
}

// Saves under the normalised name. If nothing is left of the name after normalising, a free
// default takes its place: "befehl", or "befehl2" when that is taken.
void CustomCommandsModel::normalizeAndSave(KBCustomCommand command) {
    std::string name = KBCustomCommand::normalizedName(command.name);
    if (name.empty()) name = uniqueName(defaultBase);
    if (auto* shown = find(command.id); shown && shown->name != name) {
        // The field shows the normalised name; as a change of the name it saves once more.
        shown->name = name;
        Q_EMIT changed();
        // This cannot go on for ever: the delayed save finds the name already normalised and
        // schedules no further one, provided that normalising twice gives the same as once.
        scheduleSave(command.id);
    }
    command.name = name;
    save(command);
}

void CustomCommandsModel::save(const KBCustomCommand& command) {
    write([command](KnowledgeBaseStore& store) { store.saveCustomCommand(command); });
}

void CustomCommandsModel::remove(std::string id) {
    // The pending save has to go first. It holds a copy of the command and writes it if the model
    // is destroyed during the pause, which would bring the deleted command back.
    if (auto pending = pendingSaves_.find(id); pending != pendingSaves_.end()) {
        pending->second.cancel();
        pendingSaves_.erase(pending);
    }
    std::erase_if(commands_, [&](const auto& c) { return c.id == id; });
    Q_EMIT changed();
    // Queued behind the saves already handed to writes_, so the delete is the last to reach the
    // store.
    write([id](KnowledgeBaseStore& store) { store.deleteCustomCommand(id); });
}

// The common path of the model's own writes. The work runs on the worker in the order of the
// calls; an exception becomes the error text, and success leaves it unset.
void CustomCommandsModel::write(std::function<void(KnowledgeBaseStore&)> work) {
    auto alive = alive_;
    KnowledgeBaseStore& store = store_;
    NotificationCenter& notifications = notifications_;
    MainExecutor& main = main_;
    // Counted until written, so the quit waits for it.
    PausedSave::writeStarted();
    writes_.post([this, alive, work = std::move(work), &store, &notifications, &main, projectId = projectId_] {
        std::optional<QString> error;
        try {
            work(store);
        } catch (const std::exception& e) {
            error = sentence(e);
        }
        main.post([this, alive, error, &notifications, projectId] {
            // Comes before the alive check, because the count must go down for every started
            // write, even when the model is gone.
            PausedSave::writeEnded();
            // Only a difference emits changed: a first failure sets the text, the same failure
            // again stays silent, and the next success clears it.
            if (*alive && writeError_ != error) {
                writeError_ = error;
                Q_EMIT changed();
            }
            // Sent after a failed write too, and also when the model no longer exists.
            notifications.post(customCommandsChanged, projectId);
        });
    });
}

}  // namespace kelvane
