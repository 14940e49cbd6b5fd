/*
 * Fills a column menu with checkable entries for field and attribute columns, plus bulk entries
 * that replace the whole selection. The overload taking the window gathers the field table, the
 * stored selection and the current field set, then hands them to the overload that builds the
 * entries. Nothing is kept here between calls: a chosen entry writes to SettingsStore, and the
 * ticks are worked out afresh when the menu is next filled. The object names given to the entries
 * matter beyond identification, because markColumnsWithoutRoom finds entries by them and so has to
 * run after the menu is filled.
 */
#include "Kelvane/knowledge/ui/fields/FieldColumnMenu.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/ui/ShownName.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QScreen>
#include <QWidgetAction>

#include <algorithm>

namespace kelvane {

namespace {

// Free functions have no QObject::tr of their own, so the translation context is named here;
// changing it would detach the existing translations.
QString tr(const char* text) {
    return QCoreApplication::translate("FieldColumnMenu", text);
}

// The label sits in a QWidgetAction, which takes ownership of it, and the action belongs to the
// menu, so clearing the menu removes the header too.
void kopf(QMenu* menu, const QString& text, const QString& name) {
    auto* label = new QLabel(text, menu);
    label->setContentsMargins(8, 3, 8, 3);
    label->setEnabled(false);  // a header line, not an item
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    action->setObjectName(name);
    menu->addAction(action);
}

// The entry is ticked when an equal column is in `sichtbar`. The handler keeps its own copy of the
// column, since the caller's lists may be gone by the time the entry is chosen, but only a
// reference to `settings`, which must outlive the menu.
void schalter(QMenu* menu, const BelegBlatt::Spalte& spalte, const std::vector<BelegBlatt::Spalte>& sichtbar,
              SettingsStore& settings) {
    auto* action = menu->addAction(onControl(QString::fromStdString(spalte.titel)));
    action->setObjectName(QStringLiteral("kb-beleg-column-") + QString::fromStdString(spalte.id));
    action->setCheckable(true);
    action->setChecked(std::find(sichtbar.begin(), sichtbar.end(), spalte) != sichtbar.end());
    // Connected to triggered, which setChecked does not emit, so ticking entries while the menu is
    // filled writes no setting.
    QObject::connect(action, &QAction::triggered, menu,
                     [&settings, spalte] { KBBrowser::toggleBelegColumn(settings, spalte); });
}

// `wert` is called when the entry is chosen, not while the menu is built, and its result
// overwrites the stored column selection as a whole.
void button(QMenu* menu, const QString& text, const QString& name, std::function<std::string()> wert,
            SettingsStore& settings) {
    auto* action = menu->addAction(text);
    action->setObjectName(name);
    QObject::connect(action, &QAction::triggered, menu,
                     [&settings, wert = std::move(wert)] { settings.set(KBBrowser::belegColumnsKey, wert()); });
}

//! Lets a menu scroll: a store with many common columns makes it taller than the screen,
//! and an unscrolled menu would run off it or break into columns wider than the screen.
class ScrollingMenuStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Height example: with 1040 pixels available the menu gets at most 1032. The parent widget's
// screen is preferred, as a menu not yet shown may not be assigned to the screen it will open on.
void scrolling(QMenu* menu) {
    // No taller than the screen's free area, so the menu is moved to fit rather than cut.
    if (auto* screen = (menu->parentWidget() ? menu->parentWidget() : menu)->screen())
        menu->setMaximumHeight(screen->availableGeometry().height() - 8);
    // Clearing a menu keeps its style, so a menu filled again already has this one and needs no
    // second.
    if (dynamic_cast<ScrollingMenuStyle*>(menu->style())) return;
    auto* style = new ScrollingMenuStyle;
    // QWidget::setStyle takes no ownership; the parent makes the style go away with the menu.
    style->setParent(menu);
    menu->setStyle(style);
}

}  // namespace

void addBelegColumnMenuItems(QMenu* menu, const KBBrowser::BelegColumnMenu& popupMenu,
                             const std::vector<BelegBlatt::Spalte>& belegColumns, const KBBrowser::FieldTable& tabelle,
                             SettingsStore& settings) {
    using KBBrowser::BelegBulkButton;
    // The buttons read the columns as they are when chosen; the menu is rebuilt on every opening.
    const auto bulk = [belegColumns, tabelle, haeufig = popupMenu.attributeHaeufig](BelegBulkButton k) {
        // Everything is captured by value, because the overload taking the window passes locals
        // and a temporary that end before any entry is chosen.
        return [belegColumns, tabelle, haeufig, k] {
            return KBBrowser::belegBulkValue(k, belegColumns, tabelle, haeufig);
        };
    };
    // A menu that receives neither group keeps its own style and height.
    if (popupMenu.fieldGroup || popupMenu.attributeGroup) scrolling(menu);
    if (popupMenu.fieldGroup) {
        menu->addSeparator();
        kopf(menu, QString::fromStdString(popupMenu.feldGruppenTitel), QStringLiteral("kb-beleg-field-header"));
        for (const auto& s : popupMenu.typeFields) schalter(menu, s, belegColumns, settings);
        if (!popupMenu.moreHaeufig.empty()) {
            menu->addSeparator();
            kopf(menu, tr("Other fields read"), QStringLiteral("kb-beleg-other-header"));
            for (const auto& s : popupMenu.moreHaeufig) schalter(menu, s, belegColumns, settings);
        }
        if (!popupMenu.moreSelten.empty()) {
            // The number is the count of columns inside, so seven rare fields give "Rarely used
            // fields (7)".
            auto* sub = menu->addMenu(tr("Rarely used fields (%1)").arg(popupMenu.moreSelten.size()));
            sub->setObjectName(QStringLiteral("kb-beleg-rare-fields"));
            for (const auto& s : popupMenu.moreSelten) schalter(sub, s, belegColumns, settings);
        }
        menu->addSeparator();
        button(menu, popupMenu.hasFeldsatz ? tr("All fields of the field set") : tr("All fields per document types"),
               QStringLiteral("kb-beleg-all-fields"), bulk(BelegBulkButton::allFields), settings);
        button(menu, tr("Invoice fields only"), QStringLiteral("kb-beleg-invoice-fields"),
               bulk(BelegBulkButton::invoiceFields), settings);
        button(menu, tr("No fields"), QStringLiteral("kb-beleg-no-fields"), bulk(BelegBulkButton::noFields), settings);
    }
    if (popupMenu.attributeGroup) {
        menu->addSeparator();
        kopf(menu, tr("Automatic attributes (AI)"), QStringLiteral("kb-beleg-attribute-header"));
        for (const auto& s : popupMenu.attributeHaeufig) schalter(menu, s, belegColumns, settings);
        if (!popupMenu.attributeSelten.empty()) {
            auto* sub = menu->addMenu(tr("Rarely used attributes (%1)").arg(popupMenu.attributeSelten.size()));
            sub->setObjectName(QStringLiteral("kb-beleg-rare-attributes"));
            for (const auto& s : popupMenu.attributeSelten) schalter(sub, s, belegColumns, settings);
        }
        menu->addSeparator();
        button(menu, tr("All common attributes"), QStringLiteral("kb-beleg-all-attributes"),
               bulk(BelegBulkButton::alleAttribute), settings);
        button(menu, tr("No attributes"), QStringLiteral("kb-beleg-no-attributes"), bulk(BelegBulkButton::noAttributes),
               settings);
    }
}

void addBelegColumnMenuItems(QMenu* menu, KnowledgeBaseViewModel& window) {
    const auto& table = window.state().fieldTable();
    // Filled by position, so this order has to match FieldTable's.
    KBBrowser::FieldTable tabelle{table.typSchluessel, table.feldSpalten, table.belegHaeufigkeit,
                                  table.attributSpalten};
    // Fields and attributes share one stored selection, so both are offered to belegColumns; with
    // the fields alone, no attribute column could be matched and ticked.
    auto alle = tabelle.feldSpalten;
    alle.insert(alle.end(), tabelle.attributSpalten.begin(), tabelle.attributSpalten.end());
    const auto sichtbar = KBBrowser::belegColumns(alle, window.belegColumnsRaw());
    const auto feldsatz = KBBrowser::aktuellerFeldsatz(table.feldsaetze, window.projectId(), window.settings());
    addBelegColumnMenuItems(menu, KBBrowser::belegColumnMenu(tabelle, feldsatz), sichtbar, tabelle, window.settings());
}

// The length is passed explicitly, so the raw value need not end in a zero byte.
QString columnItemName(KBBrowser::ListColumn column) {
    const auto raw = KBBrowser::rawValue(column);
    return QStringLiteral("kb-column-") + QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// Run this once per filling: it appends to the entry's text, and a second run on the same entries
// would append the note again.
void markColumnsWithoutRoom(QMenu* menu, const DocumentListColumns& columns) {
    std::vector<QString> names;
    const auto shown = columns.shownListColumns();
    for (const auto column : columns.listColumns())
        if (std::find(shown.begin(), shown.end(), column) == shown.end()) names.push_back(columnItemName(column));
    const auto fields = columns.belegColumns();
    const auto shownFields = columns.shownBelegColumns().size();
    // Takes the shown field columns to be the leading part of all chosen ones: with five chosen
    // and three shown, the entries at indexes 3 and 4 are marked. List columns are compared one by
    // one instead, so gaps among them are found.
    for (std::size_t i = shownFields; i < fields.size(); ++i)
        names.push_back(QStringLiteral("kb-beleg-column-") + QString::fromStdString(fields[i].id));
    if (names.empty()) return;
    // The search is recursive and submenus are children of `menu`, so rarely used columns are
    // reached as well.
    for (auto* action : menu->findChildren<QAction*>()) {
        // Headers and bulk entries are not checkable and drop out here, as do columns that are
        // switched off.
        if (!action->isChecked() || std::find(names.begin(), names.end(), action->objectName()) == names.end())
            continue;
        action->setText(tr("%1 (no room at this width)").arg(action->text()));
    }
}

}  // namespace kelvane
