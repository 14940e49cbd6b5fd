/*
 * Keeps factories by name rather than finished widgets: each request runs the factory with the
 * caller's context, and a placeholder view stands in when that yields nothing.
 */
#include "Kelvane/ui/ViewRegistry.h"

#include "Kelvane/ui/ContentUnavailableView.h"

namespace kelvane {

ViewRegistry& ViewRegistry::shared() {
    static ViewRegistry registry;
    return registry;
}

void ViewRegistry::add(const QString& name, Factory factory) {
    // A second registration under the same name replaces the first.
    factories_[name] = std::move(factory);
}

void ViewRegistry::remove(const QString& name) {
    factories_.erase(name);
}

bool ViewRegistry::contains(const QString& name) const {
    return factories_.count(name) != 0;
}

QWidget* ViewRegistry::make(const QString& name, const ViewContext& context) const {
    QWidget* view = nullptr;
    if (auto found = factories_.find(name); found != factories_.end())
        view = found->second(context);
    else if (onMissing_)
        onMissing_(name);
    // Also reached when a registered factory returned null; onMissing_ is not called then, because
    // the name was found.
    if (!view)
        view = new ContentUnavailableView(QObject::tr("Not available yet"), "hourglass",
                                          QObject::tr("This part of Kelvane is not available yet."), context.parent);
    view->setObjectName(name);
    return view;
}

}  // namespace kelvane
