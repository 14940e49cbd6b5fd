/*
 * Opens top-level windows by scene id and keeps a list of them with the value each one shows.
 * Opening looks up the scene's description, searches the list for a window with an equal value
 * key, and otherwise builds one through the registered factory or as a placeholder. Windows delete
 * themselves on closing, and their destroyed signal takes them off the list. A window that changes
 * what it shows must report it through setValue, since later searches compare against the stored
 * value.
 */
#include "Kelvane/ui/SceneRegistry.h"

#include "Kelvane/ui/CloseKeys.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/targets/WindowCoding.h"

#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// Ends each part with a separator character, so that the parts "a", "bc" and "ab", "c" give
// different keys.
QString joined(std::initializer_list<std::string> parts) {
    QString key;
    for (const auto& part : parts) key += QString::fromStdString(part) + QChar(0x1F);
    return key;
}

}  // namespace

SceneRegistry& SceneRegistry::shared() {
    static SceneRegistry registry;
    return registry;
}

// Windows are the application's to close before it ends; they are not deleted here.
SceneRegistry::~SceneRegistry() = default;

const std::vector<SceneDescription>& SceneRegistry::scenes() {
    // Built on the first call and kept, so the titles stay in the language whose translation was
    // installed then.
    static const std::vector<SceneDescription> catalogue = {
        {"main", tr("Kelvane"), true, {}, {}, {}},
        {"chunk-inspector", tr("Sections"), true, tr("No document"), "text.alignleft",
         tr("Open a document's sections from the document store.")},
        {"answer-trace", tr("Answer Trace"), true, tr("No answer"), "waveform.path.ecg",
         tr("Open the trace from an answer in the chat.")},
        {"document-draft", tr("Document in progress"), true, tr("No draft"), "doc.text",
         tr("Open a chat answer as a document to work on it.")},
        {"settings", tr("Settings"), false, tr("Not available yet"), "gearshape",
         tr("The settings are not available yet.")},
        {"api-docs", tr("API Documentation"), false, tr("Not available yet"), "doc.text",
         tr("The API documentation is not available yet.")},
        {"about", tr("About Kelvane"), false, tr("Kelvane"), "info.circle", tr("Knowledge stores with answers.")},
    };
    return catalogue;
}

const SceneDescription* SceneRegistry::scene(const QString& id) {
    for (const auto& scene : scenes())
        if (scene.id == id) return &scene;
    return nullptr;
}

// The leading tag keeps kinds of value apart: a WindowTarget and a plain string with the same id
// get different keys. No value gives the empty key.
QString SceneRegistry::valueKey(const SceneValue& value) {
    struct Visitor {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(const WindowTarget& target) const { return joined({"main", target.id}); }
        QString operator()(const std::string& id) const { return joined({"id", id}); }
        QString operator()(const AnswerTraceTarget& t) const { return joined({"trace", encodeTraceTarget(t).dump()}); }
        QString operator()(const DocumentDraftTarget& t) const { return joined({"draft", t.draftId, t.projectId}); }
        QString operator()(const SectionsTarget& t) const {
            // A missing part still takes its place as "-": document "d1" with section page 3 and
            // nothing else gives the parts cited, d1, 3, -, -. Without it, a section page alone
            // and a cited page alone could look the same.
            const auto number = [](std::optional<int> n) { return n ? std::to_string(*n) : std::string("-"); };
            return joined({"cited", t.docId, number(t.sectionPage), t.heading.value_or("-"), number(t.citedPage)});
        }
    };
    return std::visit(Visitor{}, value);
}

void SceneRegistry::setContent(const QString& scene, Factory factory) {
    // Replaces an earlier factory for the scene; windows already open keep their content.
    factories_[scene] = std::move(factory);
}

bool SceneRegistry::hasContent(const QString& scene) const {
    return factories_.count(scene) != 0;
}

QWidget* SceneRegistry::makePlaceholder(const SceneDescription& scene) {
    auto* window = new QWidget;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ContentUnavailableView(scene.placeholderTitle, scene.placeholderSymbol,
                                                 scene.placeholderDescription, window));
    window->setMinimumSize(Metrics::placeholderMinWidth, Metrics::placeholderMinHeight);
    return window;
}

QWidget* SceneRegistry::open(const QString& sceneId, const SceneValue& value) {
    const SceneDescription* scene = SceneRegistry::scene(sceneId);
    if (!scene) return nullptr;
    const bool hasValue = !std::holds_alternative<std::monostate>(value);
    // A value's window, or a single window, is raised instead of opened twice.
    if (hasValue || !scene->takesValue) {
        // A scene that takes a value but is opened without one skips this search, so each such
        // call makes another window.
        const QString key = valueKey(value);
        for (const auto& entry : entries_) {
            // The key is worked out from the entry's present value, so a window that has moved on
            // through setValue is found by its new value and no longer by its old one.
            if (entry.scene == sceneId && entry.window && valueKey(entry.value) == key) {
                raise(entry.window);
                return entry.window;
            }
        }
    }
    QWidget* window = nullptr;
    auto factory = factories_.find(sceneId);
    // "main" is the one value scene whose factory also runs without a value; the others show their
    // placeholder then.
    const bool showsContent = factory != factories_.end() && (hasValue || !scene->takesValue || sceneId == "main");
    if (showsContent) window = factory->second(value);
    // Also covers a factory that returns null.
    if (!window) window = makePlaceholder(*scene);
    // Closing deletes the window, which in turn removes its entry below.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Title and object name are filled in only where the factory left them empty.
    if (window->windowTitle().isEmpty()) window->setWindowTitle(scene->title);
    if (window->objectName().isEmpty()) window->setObjectName(sceneId);
    // Every window but the main ones closes by Esc and Ctrl+W (the main window's Ctrl+W is its
    // File menu's Close Window, which follows the close rule).
    if (sceneId != QStringLiteral("main")) closeWithEscapeAndControlW(window);
    // Listed before the signal goes out, so that a handler of windowOpened already finds the
    // window through windows() and value().
    entries_.push_back({sceneId, window, value});
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        // The guarded pointer may already be null when the signal arrives, so null entries are
        // removed as well as a matching one.
        std::erase_if(entries_, [gone](const Entry& entry) { return !entry.window || entry.window == gone; });
    });
    Q_EMIT windowOpened(sceneId, window);
    // A main window takes its frame from the window session or its default size.
    if (sceneId != QStringLiteral("main")) ScreenFit::placeNew(*window);
    // Shown last, once its place is set, so that it does not appear elsewhere first and jump.
    raise(window);
    return window;
}

std::vector<QWidget*> SceneRegistry::windows(const QString& scene) const {
    std::vector<QWidget*> open;
    for (const auto& entry : entries_)
        if (entry.scene == scene && entry.window) open.push_back(entry.window);
    return open;
}

// Empty for a window that is not listed, which differs from a listed window holding no value
// (std::monostate).
std::optional<SceneValue> SceneRegistry::value(const QWidget* window) const {
    for (const auto& entry : entries_)
        if (entry.window == window) return entry.value;
    return std::nullopt;
}

// Does nothing for a window that is not listed.
void SceneRegistry::setValue(QWidget* window, const SceneValue& value) {
    for (auto& entry : entries_)
        if (entry.window == window) entry.value = value;
}

void SceneRegistry::raise(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace kelvane
