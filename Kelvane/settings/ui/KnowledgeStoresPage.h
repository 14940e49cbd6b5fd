// The knowledge-stores page: the introduction with its link to step 3 and the list of all
// stores, following the manager live, each with "Open in Main Window…", which brings up (or
// first opens) a main window and opens that store's settings there.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>

class QVBoxLayout;

namespace kelvane {

class KnowledgeBaseManager;
class SettingsPageRegistry;
class SettingsWindowState;
struct WindowTarget;

//! One line of text shortened in the middle when it does not fit.
class MiddleElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(QString text, QWidget* parent = nullptr);
    const QString& fullText() const { return full_; }
    void setFullText(const QString& text);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

class KnowledgeStoresPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KnowledgeStoresPage)

public:
    struct Services {
        KnowledgeBaseManager& manager;
        std::function<bool()> mainWindowOpen;
        std::function<void(const WindowTarget&)> openMainWindow;
        std::function<void(const std::string& projectId, const std::string& tab)> openProjectTab;
    };

    KnowledgeStoresPage(SettingsWindowState& state, Services services, QWidget* parent = nullptr);
    static void registerPage(SettingsPageRegistry& pages, std::function<Services()> services);

    //! No main window: one opens on the store's chat tab; then the store's settings open.
    void open(const std::string& projectId);
    void refresh();

private:
    Services services_;
    QLabel* empty_;
    QWidget* list_;
    QVBoxLayout* rows_;
    ScopedConnection projects_;
};

}  // namespace kelvane
