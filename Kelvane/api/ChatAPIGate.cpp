/*
 * Holds the state of the admin chat routes in two objects, each created on its first shared() call
 * and kept for the whole run. A caller takes the gate with acquire() and gives it back with
 * release(). Lists of pins are handed out as copies, so one already returned does not change when
 * another thread pins or clears.
 */
#include "Kelvane/api/ChatAPIGate.h"

#include <algorithm>

namespace kelvane {

ChatAPIGate& ChatAPIGate::shared() {
    static ChatAPIGate gate;
    return gate;
}

bool ChatAPIGate::busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

void ChatAPIGate::setBusy(bool busy) {
    std::lock_guard lock(mutex_);
    busy_ = busy;
}

// Tests and sets under one lock. With busy() followed by setBusy(true), two threads could both
// find the gate free and both go on.
bool ChatAPIGate::acquire() {
    std::lock_guard lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    return true;
}

void ChatAPIGate::release() {
    std::lock_guard lock(mutex_);
    busy_ = false;
}

ChatFocusStore& ChatFocusStore::shared() {
    static ChatFocusStore store;
    return store;
}

std::map<std::string, std::vector<std::string>> ChatFocusStore::docIdsBySession() const {
    std::lock_guard lock(mutex_);
    return docIdsBySession_;
}

void ChatFocusStore::setDocIdsBySession(std::map<std::string, std::vector<std::string>> value) {
    std::lock_guard lock(mutex_);
    docIdsBySession_ = std::move(value);
}

std::vector<std::string> ChatFocusStore::docIds(const std::string& sessionId) const {
    std::lock_guard lock(mutex_);
    auto it = docIdsBySession_.find(sessionId);
    return it == docIdsBySession_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> ChatFocusStore::add(const std::string& docId, const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    auto& list = docIdsBySession_[sessionId];
    if (std::find(list.begin(), list.end(), docId) == list.end()) list.push_back(docId);
    return list;
}

// Looking the session up with [] creates its entry, so removing from an unknown session leaves an
// empty list stored.
std::vector<std::string> ChatFocusStore::remove(const std::string& docId, const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    auto& list = docIdsBySession_[sessionId];
    list.erase(std::remove(list.begin(), list.end(), docId), list.end());
    return list;
}

void ChatFocusStore::clear(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    docIdsBySession_.erase(sessionId);
}

}  // namespace kelvane
