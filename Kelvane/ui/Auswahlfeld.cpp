/*
 * A combo box whose entries follow from the choices, value and placeholder its host passes in.
 * Each change of these ends in fuelle(), which hands them to AuswahlfeldModel together with the
 * titles now shown and carries out the filling it returns. A user's pick runs the other way:
 * gewaehlt() turns the title into a value, stores it, writes it to the host and fills again.
 */
#include "Kelvane/ui/Auswahlfeld.h"

#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace kelvane {

// koordinator_ is built from the member because the parameter has been moved from by then, so
// platzhalter_ must stay declared before it.
Auswahlfeld::Auswahlfeld(std::vector<std::string> auswahl, std::string wert, std::string platzhalter, Writer write,
                         QWidget* parent)
    : QComboBox(parent),
      auswahl_(std::move(auswahl)),
      wert_(std::move(wert)),
      platzhalter_(std::move(platzhalter)),
      koordinator_(platzhalter_),
      write_(std::move(write)) {
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    // Takes the width its container gives, even narrower than its longest title.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    fuelle();
    // activated comes only from a user's choice, so setCurrentIndex() in fuelle() cannot write to
    // the host.
    connect(this, &QComboBox::activated, this, &Auswahlfeld::gewaehlt);
}

void Auswahlfeld::aktualisiere(std::vector<std::string> auswahl, std::string wert, std::string platzhalter) {
    auswahl_ = std::move(auswahl);
    wert_ = std::move(wert);
    platzhalter_ = std::move(platzhalter);
    fuelle();
}

void Auswahlfeld::setWert(std::string wert) {
    wert_ = std::move(wert);
    fuelle();
}

std::vector<std::string> Auswahlfeld::titel() const {
    std::vector<std::string> result;
    for (int i = 0; i < count(); ++i) result.push_back(itemText(i).toStdString());
    return result;
}

void Auswahlfeld::fuelle() {
    std::optional<std::string> gewaehlt;
    if (currentIndex() >= 0) gewaehlt = currentText().toStdString();
    auto filling = AuswahlfeldModel::fuelle(titel(), gewaehlt, auswahl_, wert_, platzhalter_);
    // Listeners to the combo box hear nothing of the index changes that clearing and refilling
    // cause.
    const QSignalBlocker blocker(this);
    if (filling.newEntries) {
        clear();
        for (const auto& eintrag : *filling.newEntries) {
            if (eintrag.empty())
                insertSeparator(count());
            else
                addItem(QString::fromStdString(eintrag));
        }
    }
    if (filling.toSelect) {
        // Separators are passed over because their text is empty too and could match an empty
        // title. Without a match, -1 leaves nothing selected.
        int index = -1;
        for (int i = 0; i < count() && index < 0; ++i)
            if (itemData(i, Qt::AccessibleDescriptionRole).toString() != "separator" &&
                itemText(i).toStdString() == *filling.toSelect)
                index = i;
        setCurrentIndex(index);
    }
}

void Auswahlfeld::gewaehlt(int index) {
    std::optional<std::string> titel;
    if (index >= 0) titel = itemText(index).toStdString();
    const std::string wert = koordinator_.gewaehlt(titel);
    // Stored before the callback, so a value the host sets from inside it stays and is the one
    // fuelle() shows.
    wert_ = wert;
    if (write_) write_(wert);
    fuelle();
}

void Auswahlfeld::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Only the painted option is shortened; the item keeps its full text, which titel() and
    // fuelle() read.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace kelvane
