#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <utility>

namespace kelvane {

KBStoreError::KBStoreError(Case c, std::string sentence, std::string payload, int sqliteCode)
    : Error(std::move(sentence)), case_(c), payload_(std::move(payload)), sqliteCode_(sqliteCode) {}

KBStoreError KBStoreError::openFailed(std::string message, int sqliteCode) {
    std::string sentence = "Could not open document store: " + message;
    return KBStoreError(Case::openFailed, std::move(sentence), std::move(message), sqliteCode);
}

namespace {
constexpr int sqliteFull = 13;
// SQLITE_IOERR_SHMSIZE: the index beside a log could not be given its room, which on a
// full disk is what opening a database whose index is not there yet meets first.
constexpr int sqliteShmSize = 4874;
constexpr int sqliteForeignKey = 787;  // SQLITE_CONSTRAINT_FOREIGNKEY
const std::string goneOwner = "what it belongs to";

bool diskFull(int sqliteCode) {
    return (sqliteCode & 0xff) == sqliteFull || sqliteCode == sqliteShmSize;
}
}  // namespace

bool KBStoreError::isDiskFull() const noexcept {
    return diskFull(sqliteCode_);
}

KBStoreError KBStoreError::sqlError(std::string message, int sqliteCode) {
    // SQLite's words for a full disk mean one whatever code came with them (a layer between
    // may raise them as an abort): the error is one of a full disk from here on.
    if (message.find("database or disk is full") != std::string::npos) sqliteCode = sqliteFull;
    // Every reference in the schema cascades on delete, so a refused one is a write for a row
    // (a document, a chat, a tag, a version) that was deleted meanwhile.
    if (sqliteCode == sqliteForeignKey)
        return KBStoreError(Case::rowNotFound,
                            "Nothing was saved: " + goneOwner + " no longer exists in the document store.", goneOwner,
                            sqliteCode);
    // SQLite's "database or disk is full" reads as if either could be meant; the database is
    // never full before the disk is.
    std::string sentence =
        "Document store error: " + (diskFull(sqliteCode) ? std::string("the disk is full.") : message);
    return KBStoreError(Case::sqlError, std::move(sentence), std::move(message), sqliteCode);
}

KBStoreError KBStoreError::rowNotFound(std::string what) {
    std::string sentence = "Nothing was saved: " + what + " no longer exists in the document store.";
    return KBStoreError(Case::rowNotFound, std::move(sentence), std::move(what), 0);
}

KBStoreError KBStoreError::refusedFile(std::string sentence) {
    std::string payload = sentence;
    return KBStoreError(Case::refusedFile, std::move(sentence), std::move(payload), 0);
}

KBStoreError KBStoreError::noReadableText() {
    return KBStoreError(Case::noReadableText, "No readable text found in the document.", {}, 0);
}

}  // namespace kelvane
