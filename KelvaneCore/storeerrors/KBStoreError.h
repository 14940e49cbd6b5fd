// The error of every knowledge-store operation. Three of its sentences are fixed English
// text with the payload inserted unchanged; "No readable text found in the document." and
// a reader's refusal of a file are sentences of their own.
#pragma once

#include "KelvaneCore/services/Error.h"

#include <string>

namespace kelvane {

class KBStoreError : public Error {
public:
    enum class Case { openFailed, sqlError, rowNotFound, noReadableText, refusedFile };

    //! "Could not open document store: " + message ("unknown" without a handle to ask).
    static KBStoreError openFailed(std::string message, int sqliteCode = 0);
    //! "Document store error: " + message.
    static KBStoreError sqlError(std::string message, int sqliteCode = 0);
    //! "Nothing was saved: " + what + " no longer exists in the document store."
    static KBStoreError rowNotFound(std::string what);
    static KBStoreError noReadableText();
    //! A reader refuses the file for what it is; the sentence says why, as it stands.
    static KBStoreError refusedFile(std::string sentence);

    //! The payload of a locked vault store.
    static constexpr const char* vaultLockedText = "This vault is locked.";
    static KBStoreError vaultLocked() { return sqlError(vaultLockedText); }
    //! The payload of a store being turned into a vault or back.
    static constexpr const char* convertingText =
        "The knowledge store is being turned into a vault or back into a plain store; nothing was saved. Try again "
        "once that is done.";
    static KBStoreError converting() { return sqlError(convertingText); }
    bool isConverting() const noexcept { return case_ == Case::sqlError && payload_ == convertingText; }
    //! The payload of a write into a folder that is being renamed or moved.
    static constexpr const char* folderChangingText =
        "The folder is being renamed or moved; nothing was saved. Try again once that is done.";
    static KBStoreError folderChanging() { return sqlError(folderChangingText); }
    bool isFolderChanging() const noexcept { return case_ == Case::sqlError && payload_ == folderChangingText; }
    //! The store is a vault whose database is not open: what vaultLocked() makes.
    bool isVaultLocked() const noexcept { return case_ == Case::sqlError && payload_ == vaultLockedText; }

    Case kind() const noexcept { return case_; }
    const std::string& payload() const noexcept { return payload_; }
    //! SQLite's extended result code when the failure came from the engine, else 0.
    int sqliteCode() const noexcept { return sqliteCode_; }
    //! The engine found the disk full.
    bool isDiskFull() const noexcept;

private:
    KBStoreError(Case c, std::string sentence, std::string payload, int sqliteCode);
    Case case_;
    std::string payload_;
    int sqliteCode_;
};

}  // namespace kelvane
