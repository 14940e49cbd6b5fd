// Windows opened by scene and value: "main" (a WindowTarget), "chunk-inspector" (a document
// id, or a SectionsTarget from a citation), "answer-trace", "document-draft", and the single
// windows "settings", "api-docs" and "about". Opening a value whose window is open raises that
// window. A scene without content yet, or a value scene opened without a value, shows its
// placeholder.
#pragma once

#include "Kelvane/targets/WindowTarget.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvane {

using SceneValue =
    std::variant<std::monostate, WindowTarget, std::string, AnswerTraceTarget, DocumentDraftTarget, SectionsTarget>;

struct SceneDescription {
    QString id;
    QString title;
    //! Opened with a value; the others are single windows.
    bool takesValue;
    QString placeholderTitle;
    std::string placeholderSymbol;
    QString placeholderDescription;
};

class SceneRegistry final : public QObject {
    Q_OBJECT
public:
    //! Builds the whole window of a scene for a value, with no parent.
    using Factory = std::function<QWidget*(const SceneValue&)>;

    static SceneRegistry& shared();
    static const std::vector<SceneDescription>& scenes();
    static const SceneDescription* scene(const QString& id);
    //! The identity of a value: equal keys are the same window.
    static QString valueKey(const SceneValue& value);

    SceneRegistry() = default;
    ~SceneRegistry() override;
    Q_DISABLE_COPY_MOVE(SceneRegistry)

    void setContent(const QString& scene, Factory factory);
    bool hasContent(const QString& scene) const;
    //! Raises the window showing this value, or opens one; nullptr for an unknown scene.
    QWidget* open(const QString& scene, const SceneValue& value = {});
    //! The placeholder window of a scene, as open() shows it.
    static QWidget* makePlaceholder(const SceneDescription& scene);

    //! The open windows of a scene, in the order they were opened.
    std::vector<QWidget*> windows(const QString& scene) const;
    std::optional<SceneValue> value(const QWidget* window) const;
    //! A window writes back what it shows now (a main window its current target).
    void setValue(QWidget* window, const SceneValue& value);
    static void raise(QWidget* window);

Q_SIGNALS:
    void windowOpened(const QString& scene, QWidget* window);

private:
    struct Entry {
        QString scene;
        QPointer<QWidget> window;
        SceneValue value;
    };
    std::map<QString, Factory> factories_;
    std::vector<Entry> entries_;
};

}  // namespace kelvane
