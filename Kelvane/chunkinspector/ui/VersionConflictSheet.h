// The question for one dropped file whose name a stored document already uses: skip it,
// replace the stored document or keep it as a new version, optionally for every open
// conflict, or cancel the whole import. `VersionConflictDropSheet` is the store window's
// "version-conflict" sheet: a fresh question for each conflict of the pending drop.
#pragma once

#include "Kelvane/chunkinspector/VersionConflictRules.h"

#include <QDialog>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;

namespace kelvane {

class KnowledgeBaseManager;
class KnowledgeBaseParts;
class KnowledgeBaseViewModel;

class VersionConflictSheet final : public QWidget {
    Q_OBJECT
public:
    using OnChoice = std::function<void(VersionConflictChoice choice, bool applyToAll)>;

    VersionConflictSheet(VersionConflict conflict, std::size_t remaining, OnChoice onChoice,
                         std::function<void()> onCancel, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(VersionConflictSheet)

    const VersionConflict& conflict() const { return conflict_; }
    void cancel() const;

private:
    void choose(VersionConflictChoice choice) const;

    VersionConflict conflict_;
    OnChoice onChoice_;
    std::function<void()> onCancel_;
    QCheckBox* applyToAll_ = nullptr;
};

class VersionConflictDropSheet final : public QDialog {
    Q_OBJECT
public:
    struct Binding {
        //! The window's pending drop, read whenever it may have changed.
        std::function<std::optional<PendingVersionConflictDrop>()> pending;
        VersionConflictSheet::OnChoice resolve;
        //! Clears the pending drop: nothing is imported.
        std::function<void()> cancel;
    };

    explicit VersionConflictDropSheet(Binding binding, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(VersionConflictDropSheet)

    //! Shows the question for the conflict at the drop's index, a fresh one per conflict;
    //! no content while the index lies outside the list.
    void follow();
    VersionConflictSheet* content() const { return content_; }

    //! Records an answer in the window's pending drop; after the last one the drop is cleared
    //! and handed to the manager's import.
    static void resolveInWindow(KnowledgeBaseViewModel& window, VersionConflictChoice choice, bool applyToAll);
    //! Installs the window's conflict check too: a drop or import whose names stored
    //! documents of other content use waits for this sheet's answers.
    static void registerSheet(KnowledgeBaseParts& parts);
    //! The dropped files whose name a stored document of the store uses with other content,
    //! in drop order; none when there is none. Blocking (reads the files).
    static std::optional<PendingVersionConflictDrop> findConflicts(KnowledgeBaseManager& manager,
                                                                   const std::vector<std::filesystem::path>& urls,
                                                                   const std::string& projectId,
                                                                   const std::optional<std::string>& folderId,
                                                                   const std::vector<std::string>& extraTagIds);

public Q_SLOTS:
    //! Escape cancels the import; the window closes the sheet when it clears the drop.
    void reject() override;

private:
    Binding binding_;
    VersionConflictSheet* content_ = nullptr;
    std::optional<std::string> shown_;
};

}  // namespace kelvane
