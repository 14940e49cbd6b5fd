/*
 * Answers a view's questions about a BelegPivotTabelle cell by cell. data() first sorts the cell
 * by position into header, totals row or key row, then fetches the number from the table by key
 * and lets the table's text() format it. The count methods and data() share spalten(), so the
 * width of the grid and the key behind a column agree as long as tables are replaced only through
 * setTabelle().
 */
#include "Kelvane/ui/BelegPivotModell.h"

#include "Kelvane/ui/Style.h"

#include <QFont>

namespace kelvane {

namespace {

QFont zeilenSchrift(bool halbfett) {
    QFont font = Style::font(13);
    // Gives 9.375 points in place of the size from Style::font(13); the other properties of that
    // font remain.
    font.setPointSizeF(12.5 * 0.75);  // 12.5 px at 96 dots per inch
    if (halbfett) font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

BelegPivotModell::BelegPivotModell(QObject* parent) : QAbstractTableModel(parent) {}

void BelegPivotModell::setTabelle(BelegPivotTabelle tabelle) {
    // Views keep counts and indexes of the old table, and the reset makes them ask again; an
    // exchange outside this pair would leave them with stale ones.
    beginResetModel();
    tabelle_ = std::move(tabelle);
    endResetModel();
}

std::vector<std::string> BelegPivotModell::spalten() const {
    // This is the one place where mitSpalten decides which keys count as columns.
    return tabelle_.mitSpalten ? tabelle_.spaltenSchluessel : std::vector<std::string>{};
}

int BelegPivotModell::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(tabelle_.zeilenSchluessel.size()) + 2;
}

int BelegPivotModell::columnCount(const QModelIndex& parent) const {
    // Two column keys give four columns: the row keys, the two columns and the row totals. With no
    // keys, two remain.
    return parent.isValid() ? 0 : static_cast<int>(spalten().size()) + 2;
}

QVariant BelegPivotModell::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto keys = spalten();
    const int zeile = index.row(), spalte = index.column();
    const int letzteZeile = rowCount() - 1, letzteSpalte = columnCount() - 1;
    // There are at least two rows, so the header and the totals row are never the same one, even
    // for a table without row keys.
    const bool kopf = zeile == 0, summen = zeile == letzteZeile;
    switch (role) {
        case Qt::DisplayRole: {
            const auto total = tr("Total");
            if (kopf) {
                if (spalte == 0) return QString::fromStdString(tabelle_.kopf);
                if (spalte == letzteSpalte) return total;
                return QString::fromStdString(keys[spalte - 1]);
            }
            if (summen) {
                if (spalte == 0) return total;
                if (spalte == letzteSpalte) return QString::fromStdString(tabelle_.text(tabelle_.gesamt()));
                return QString::fromStdString(tabelle_.text(tabelle_.spaltenSumme(keys[spalte - 1])));
            }
            // Rows 0 and the last were handled above, so the index lies within the row keys: row 1
            // reads entry 0.
            const auto& key = tabelle_.zeilenSchluessel[zeile - 1];
            if (spalte == 0) return QString::fromStdString(key);
            if (spalte == letzteSpalte) return QString::fromStdString(tabelle_.text(tabelle_.zeilenSumme(key)));
            return QString::fromStdString(tabelle_.text(tabelle_.wert(key, keys[spalte - 1])));
        }
        case Qt::FontRole: {
            if (kopf) {
                QFont font = Style::font(11);
                font.setWeight(QFont::DemiBold);
                return font;
            }
            // The row totals stand out only when there are value columns beside them.
            const bool halbfett = summen || (spalte == letzteSpalte && tabelle_.mitSpalten);
            return zeilenSchrift(halbfett);
        }
        case Qt::ForegroundRole:
            if (kopf) return Style::color(SemanticColor::secondaryLabel);
            return {};
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignVCenter | (spalte == 0 ? Qt::AlignLeading : Qt::AlignTrailing));
        default: return {};
    }
}

}  // namespace kelvane
