#include "tests/screens/ScreenChecks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedLayout>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace kelvane::screens {

namespace {

std::string describe(const QWidget* w) {
    std::string out = w->metaObject()->className();
    if (!w->objectName().isEmpty()) out += " \"" + w->objectName().toStdString() + "\"";
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    if (!text.isEmpty()) out += " (" + text.left(40).toStdString() + ")";
    return out;
}

//! Whether `widget` is an item of `layout` or of one of the layouts inside it.
bool inLayout(QLayout* layout, QWidget* widget) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item) continue;
        if (item->widget() == widget) return true;
        if (QLayout* inner = item->layout(); inner && inLayout(inner, widget)) return true;
    }
    return false;
}

//! The widgets of `window` shown with it, the window's own ones only (not other windows).
template <typename T>
std::vector<T*> shownIn(QWidget& window) {
    std::vector<T*> out;
    for (T* w : window.findChildren<T*>()) {
        if (w->window() != &window || !w->isVisibleTo(&window)) continue;
        out.push_back(w);
    }
    return out;
}

std::vector<QWidget*> windowsOf(QWidget& window) {
    std::vector<QWidget*> out{&window};
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->isWindow() && w->isVisible() && !qobject_cast<QMenu*>(w)) out.push_back(w);
    return out;
}

}  // namespace

const char* ruleName(Finding::Rule rule) {
    switch (rule) {
        case Finding::Rule::overlap: return "overlap";
        case Finding::Rule::cutText: return "cut text";
        case Finding::Rule::titleTwice: return "title names the program twice";
    }
    return "";
}

std::vector<Finding> overlappingSiblings(QWidget& window) {
    std::vector<Finding> out;
    std::vector<QWidget*> parents = shownIn<QWidget>(window);
    parents.push_back(&window);
    for (QWidget* parent : parents) {
        QLayout* layout = parent->layout();
        // A splitter lays its panes out without a layout; given less than their minimums it
        // lets them overlap.
        auto* splitter = qobject_cast<QSplitter*>(parent);
        // A stack shows its pages in one place by design.
        if (!splitter && (!layout || qobject_cast<QStackedLayout*>(layout))) continue;
        std::vector<QWidget*> items;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisibleTo(&window) || w->width() <= 0 || w->height() <= 0) continue;
            if (splitter ? splitter->indexOf(w) >= 0 && !qobject_cast<QSplitterHandle*>(w) : inLayout(layout, w))
                items.push_back(w);
        }
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                const QRect both = items[i]->geometry() & items[j]->geometry();
                if (both.width() > 1 && both.height() > 1)
                    out.push_back({Finding::Rule::overlap,
                                   describe(items[i]) + " overlaps " + describe(items[j]) + " in " + describe(parent)});
            }
    }
    return out;
}

std::vector<Finding> cutLabels(QWidget& window) {
    std::vector<Finding> out;
    for (QLabel* label : shownIn<QLabel>(window)) {
        QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull()) continue;
        if (label->wordWrap()) {
            // Wrapped text needs the height its lines take at the label's width.
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 1)
                out.push_back({Finding::Rule::cutText, describe(label) + ": " + std::to_string(needed) +
                                                           " px of wrapped text in " + std::to_string(label->height()) +
                                                           " px"});
            continue;
        }
        if (text.contains(QLatin1Char('\n'))) continue;
        const Qt::TextFormat format = label->textFormat();
        if (format == Qt::RichText || format == Qt::MarkdownText ||
            (format == Qt::AutoText && Qt::mightBeRichText(text)))
            continue;
        // A buddy's "&" marks the shortcut and is not drawn.
        if (label->buddy()) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        const int needed = label->fontMetrics().horizontalAdvance(text) + std::max(label->indent(), 0);
        const int room = label->contentsRect().width() - 2 * label->margin();
        if (needed > room + 1)
            out.push_back({Finding::Rule::cutText, describe(label) + ": " + std::to_string(needed) + " px of text in " +
                                                       std::to_string(room) + " px"});
    }
    return out;
}

std::vector<Finding> titleNamingTheProgramTwice(QWidget& window, const QString& programName) {
    std::vector<Finding> out;
    for (QWidget* w : windowsOf(window)) {
        QString title = w->windowTitle();
        title.remove(QStringLiteral("[*]"));
        // As the platform shows it: the program's name added unless the title ends with it.
        QString shown = title;
        if (!title.isEmpty() && !title.endsWith(programName)) shown += QStringLiteral(" \u2014 ") + programName;
        if (shown.count(programName) > 1)
            out.push_back({Finding::Rule::titleTwice, describe(w) + ": \"" + shown.toStdString() + "\""});
    }
    return out;
}

std::vector<Finding> check(QWidget& window, const QString& programName) {
    std::vector<Finding> out;
    for (QWidget* w : windowsOf(window)) {
        for (auto& f : overlappingSiblings(*w)) out.push_back(std::move(f));
        for (auto& f : cutLabels(*w)) out.push_back(std::move(f));
    }
    for (auto& f : titleNamingTheProgramTwice(window, programName)) out.push_back(std::move(f));
    return out;
}

}  // namespace kelvane::screens
