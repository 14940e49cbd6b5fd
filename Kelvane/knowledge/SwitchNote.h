// A note of one content switch in progress, written before its files move: a run that dies
// between moving the files and committing the rows leaves the note, and the next start puts
// the files back, or clears what was kept aside, by what the rows say.
#pragma once

#include "Kelvane/knowledge/OriginalNotKept.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {

class StoredFiles;

class SwitchNote {
public:
    struct Plan {
        std::string docId;
        //! The new content's hash, salted: a vault's content is not confirmable from the note.
        std::string expect;
        //! Temporary files written beside their targets; never part of either state.
        std::vector<std::filesystem::path> staged;
        //! The active file moved under this version's file name.
        std::optional<std::string> demotedVersion;
        //! The active stored file was made by the switch from the folder's file.
        bool madeHere = false;
        //! The rows went in as a replacement: the demoted file is not kept.
        bool discardDemoted = false;
        //! Files moved aside under hidden names: original, aside.
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> asides;
        //! New files put at places that were free before.
        std::vector<std::filesystem::path> placed;
        //! The version row the change adds, if it adds one.
        std::optional<std::string> newVersionRow;
        //! The files have started to move into place: the rows may have followed.
        bool placing = false;
        //! An activation: this version's file moves into the active place, and the switch is
        //! in exactly when the rows hold it active.
        std::optional<std::string> activatedVersion;
    };

    //! The folder the notes live in.
    explicit SwitchNote(std::filesystem::path folder);
    ~SwitchNote();
    SwitchNote(const SwitchNote&) = delete;
    SwitchNote& operator=(const SwitchNote&) = delete;

    //! A store folder's file moved aside while new content takes its place: put back unless
    //! the change is in (`keep`), removed once it is. Its places go into the note first.
    struct FolderAside {
        std::optional<std::filesystem::path> file;
        std::optional<std::filesystem::path> planned;
        std::optional<std::filesystem::path> aside;
        bool keep = false;
        FolderAside() = default;
        FolderAside(const FolderAside&) = delete;
        FolderAside& operator=(const FolderAside&) = delete;
        ~FolderAside();
        //! Where the folder's file goes aside, chosen before it moves so a note can name it.
        void plan(const std::filesystem::path& original);
        //! False with the reason in `failure` when the folder refuses the move.
        bool putAside(WriteRefusal& failure);
    };

    //! Writes the plan durably; the reason when the disk refuses it.
    std::optional<WriteRefusal> write(const Plan& plan);
    Plan& plan() { return plan_; }

    static std::string expectation(const std::string& docId, const std::string& contentHash);

    //! What the rows hold for a note's document.
    struct Rows {
        bool exists = false;
        std::string contentHash;
        std::vector<std::string> versionIds;
        std::optional<std::string> activeVersionId;
    };
    //! Settles every note left in `folder` by a run that ended in a switch: files back where
    //! the rows did not follow, what was kept aside removed where they did. Returns the
    //! documents touched, whose stored-file index the caller finds again.
    static std::vector<std::string> settleAll(const std::filesystem::path& folder, StoredFiles& files,
                                              const std::function<Rows(const std::string& docId)>& rows);

    static std::string toText(const Plan& plan);
    static std::optional<Plan> fromText(const std::string& text);

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    Plan plan_;
    bool written_ = false;
};

}  // namespace kelvane
