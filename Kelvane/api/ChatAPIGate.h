// Two small shared objects of the admin chat routes. ChatAPIGate lets one question asked
// through the admin API be answered at a time (the chat window's own rule lives in the
// chat store). ChatFocusStore keeps, per chat, the documents a client pinned through the
// admin API; the pins live in memory only and are gone after a restart.
//
// Any thread: each operation runs under the object's own mutex and calls nothing out.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane {

class ChatAPIGate {
public:
    static ChatAPIGate& shared();

    bool busy() const;
    void setBusy(bool busy);
    //! Takes the gate when it is free: true then, false (nothing changed) when it is held.
    bool acquire();
    //! Frees the gate, whoever took it.
    void release();

private:
    mutable std::mutex mutex_;
    bool busy_ = false;
};

class ChatFocusStore {
public:
    static ChatFocusStore& shared();

    std::map<std::string, std::vector<std::string>> docIdsBySession() const;
    void setDocIdsBySession(std::map<std::string, std::vector<std::string>> value);
    //! The session's pinned ids, empty without an entry.
    std::vector<std::string> docIds(const std::string& sessionId) const;
    //! Appends the id unless it is pinned already; returns the list.
    std::vector<std::string> add(const std::string& docId, const std::string& sessionId);
    //! Removes every occurrence and stores the result, even an empty one; returns it.
    std::vector<std::string> remove(const std::string& docId, const std::string& sessionId);
    //! Drops the session's entry.
    void clear(const std::string& sessionId);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> docIdsBySession_;
};

}  // namespace kelvane
