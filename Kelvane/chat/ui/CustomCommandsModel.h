// The quick-command editor's state on QtCore only: the commands of one scope (global, or one
// store's own), the examples still missing, the built-in commands, and every write through
// the store: at once on add, example, delete and Return, else 0.6 s after the last change of
// a command. Each write posts customCommandsChanged with the store id. A write that fails
// keeps the edited text and shows the store's sentence until the next write succeeds.
#pragma once

#include "Kelvane/ui/SavesAtQuit.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/InOrder.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class KnowledgeBaseStore;
class NotificationCenter;

class CustomCommandsModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomCommandsModel)

public:
    static constexpr std::chrono::milliseconds saveDelay{600};
    static constexpr std::string_view defaultBase = "befehl";

    struct Example {
        std::string name;
        QString prompt;
    };
    struct BuiltIn {
        std::string name;
        QString erklaerung;
        QString bedingung;  //!< empty: none
    };
    static std::vector<Example> examples();
    static std::vector<BuiltIn> eingebaute();

    //! Store calls run on `worker`; their results, the delays and the posts on `main`.
    CustomCommandsModel(std::optional<std::string> projectId, bool mitSpeicherbefehlen, KnowledgeBaseStore& store,
                        NotificationCenter& notifications, Executor& worker = ThreadPool::shared(),
                        MainExecutor& main = MainExecutor::shared());
    ~CustomCommandsModel() override;

    QString ueberschrift() const;
    QString erklaerung() const;

    const std::optional<std::string>& projectId() const { return projectId_; }
    const std::vector<KBCustomCommand>& commands() const { return commands_; }
    bool loaded() const { return loaded_; }
    std::vector<Example> missingExamples() const;
    //! The store's sentence of the last failed write; none once a write succeeded.
    const std::optional<QString>& writeError() const { return writeError_; }

    void load();
    void add();
    void addExample(const std::string& name);
    //! A keystroke in a row's fields: shown at once, saved after the pause.
    void setName(const std::string& id, const std::string& name);
    void setPrompt(const std::string& id, const std::string& prompt);
    //! Return in either field of a row.
    void submit(const std::string& id);
    //! `id` by value: callers may pass the id of the very entry that goes.
    void remove(std::string id);
    //! The base, else the base with 2, 3 … that no command of the list carries.
    std::string uniqueName(std::string_view base) const;

Q_SIGNALS:
    //! The list, the loaded flag or the error changed.
    void changed();

private:
    KBCustomCommand* find(const std::string& id);
    void scheduleSave(const std::string& id);
    void normalizeAndSave(KBCustomCommand command);
    void save(const KBCustomCommand& command);
    //! Runs a store write on the worker; its outcome sets or clears the error, then notifies.
    void write(std::function<void(KnowledgeBaseStore&)> work);

    std::optional<std::string> projectId_;
    bool mitSpeicherbefehlen_;
    KnowledgeBaseStore& store_;
    NotificationCenter& notifications_;
    Executor& worker_;
    //! The writes, in the order the user made them: a delete overtaken by an earlier save
    //! would bring the command back.
    InOrder writes_{worker_};
    MainExecutor& main_;
    std::vector<KBCustomCommand> commands_;
    bool loaded_ = false;
    std::map<std::string, PausedSave> pendingSaves_;
    std::optional<QString> writeError_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
