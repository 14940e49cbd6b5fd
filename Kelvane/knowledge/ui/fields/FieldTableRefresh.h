// What keeps the files area's field columns current (QtCore): while the area is on screen,
// the shared field index is loaded with the store's documents and the window's columns are
// recomputed on a fixed set of events, each at once, nothing merged or delayed. Only changes
// after the area came on screen count; the next showing loads and recomputes afresh.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

class DocumentListModel;
class KBFortschritt;
class ProjectScope;

class FieldTableRefresh final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        //! Loads the index with the documents; unset: the window's index, when it has one.
        std::function<void(const std::vector<KBDocument>&)> laden;
        //! Recomputes the columns; unset: the list's.
        std::function<void()> attributSpaltenNeu;
    };

    //! `fortschritt` null: the shared progress model.
    explicit FieldTableRefresh(DocumentListModel& list, KBFortschritt* fortschritt = nullptr,
                               QObject* parent = nullptr);
    ~FieldTableRefresh() override;
    Hooks& hooks() { return hooks_; }

    //! The area came on screen: load, recompute, and listen from now on.
    void shown();
    //! The area left the screen: nothing is heard until it comes back.
    void hidden();
    bool isActive() const { return active_; }

private:
    void laden();
    void neu();
    void watchScope();
    void remember();

    DocumentListModel& list_;
    KBFortschritt& fortschritt_;
    Hooks hooks_;
    bool active_ = false;
    std::shared_ptr<ProjectScope> scope_;
    std::vector<ScopedConnection> watches_;
    NotificationCenter::Token feldsaetzeToken_ = 0;
    bool observing_ = false;
    bool loading_ = false;
    // What the last event saw, to tell what changed.
    std::vector<std::size_t> readings_;
    std::size_t saetze_ = 0;
    int stand_ = 0;
    int analyzed_ = 0;
};

}  // namespace kelvane
