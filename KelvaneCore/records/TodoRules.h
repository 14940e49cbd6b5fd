// To-do lists and to-dos of a knowledge store, and the pure rules on them: display
// order, the overdue test, the merge of a local and a remote version, the open count.
// The records are stored by KnowledgeBaseStore; nothing here keeps state or throws.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct KBTodoList {
    std::string id;
    std::string projectId;
    std::string name;
    std::int64_t position = 0;
    Date createdAt;
    bool operator==(const KBTodoList&) const = default;
};

struct KBTodo {
    std::string id;
    std::string listId;
    std::string projectId;
    std::string title;
    std::optional<std::string> note;
    std::optional<Date> dueAt;
    bool done = false;
    std::optional<Date> doneAt;
    std::optional<Date> doneChangedAt;
    std::optional<std::string> doneBy;
    std::optional<std::string> assignedTo;
    std::vector<std::string> tagIds;
    std::int64_t position = 0;
    Date createdAt;
    Date modifiedAt;
    bool operator==(const KBTodo&) const = default;
};

struct TodoRules {
    //! The calendar whose days the overdue test compares: a time zone by its IANA id,
    //! or the system's current zone when empty.
    struct Calendar {
        std::string timeZoneId;
        static Calendar current() { return {}; }
    };

    //! Open before done; open by position, then due date (none last), then title
    //! (localized, case-insensitive); done by done time (doneAt, else modifiedAt), most
    //! recent first. Stable.
    static std::vector<KBTodo> sorted(std::vector<KBTodo> todos);
    //! Open, due, and due on a calendar day before today's.
    static bool isOverdue(const KBTodo& todo, Date now, const Calendar& calendar);
    //! The newer version (remote only when strictly newer), carrying the older version's
    //! done state when that changed more recently. Both must have the same id.
    static KBTodo merge(const KBTodo& local, const KBTodo& remote);
    static std::size_t openCount(const std::vector<KBTodo>& todos);
};

}  // namespace kelvane
