// Named content for containers: a window asks for "chat-area" or "processing" and gets what
// the area registered, or a neutral "not available yet" view while nothing is.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>

namespace kelvane {

class MainViewState;

//! What a view is built in: its parent and, inside a main window, that window's state.
struct ViewContext {
    QWidget* parent = nullptr;
    MainViewState* windowState = nullptr;
    //! A link activated inside the view: true when the host handled it, false when the
    //! view hands it to the system.
    std::function<bool(const QString& url)> openLink{};
};

class ViewRegistry {
public:
    using Factory = std::function<QWidget*(const ViewContext&)>;

    //! The application's registry; areas add their views at start.
    static ViewRegistry& shared();

    void add(const QString& name, Factory factory);
    void remove(const QString& name);
    bool contains(const QString& name) const;
    //! The registered view, or the neutral one; its objectName is the name either way.
    QWidget* make(const QString& name, const ViewContext& context) const;
    //! Called with the name whenever `make` is asked for a view nobody registered (tests make
    //! that a failure); none: the neutral view only.
    void onMissing(std::function<void(const QString& name)> report) { onMissing_ = std::move(report); }

private:
    std::map<QString, Factory> factories_;
    std::function<void(const QString&)> onMissing_;
};

}  // namespace kelvane
