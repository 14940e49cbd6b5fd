// The quick-commands page: the introduction, the link to step 5 and the editor of the quick
// commands for all knowledge stores (with the built-in store commands offered).
#pragma once

#include "KelvaneCore/services/Executors.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace kelvane {

class CustomCommandsModel;
class KnowledgeBaseStore;
class NotificationCenter;
class SettingsPageRegistry;
class SettingsWindowState;

class QuickCommandsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickCommandsPage)

public:
    struct Services {
        KnowledgeBaseStore& store;
        NotificationCenter& notifications;
        Executor& worker;
        MainExecutor& main;
    };
    static Services standardServices();

    QuickCommandsPage(SettingsWindowState& state, Services services, QWidget* parent = nullptr);
    ~QuickCommandsPage() override;
    static void registerPage(SettingsPageRegistry& pages, std::function<Services()> services = &standardServices);

    CustomCommandsModel& commands() { return *commands_; }

private:
    std::unique_ptr<CustomCommandsModel> commands_;
};

}  // namespace kelvane
