// A small pop-up field for one text value its host owns: a fixed list of choices (an empty
// text is a separator line), a placeholder while the value is empty, and a value that is no
// choice still shown and kept. A choice is written through the host's callback; choosing the
// placeholder the field was made with writes the empty text.
#pragma once

#include "KelvaneCore/views/AuswahlfeldModel.h"

#include <QComboBox>

#include <functional>
#include <string>
#include <vector>

namespace kelvane {

class Auswahlfeld final : public QComboBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Auswahlfeld)

public:
    using Writer = std::function<void(const std::string&)>;

    Auswahlfeld(std::vector<std::string> auswahl, std::string wert, std::string platzhalter, Writer write,
                QWidget* parent = nullptr);

    //! The host's inputs changed: the new value (and choices, placeholder) are shown.
    void aktualisiere(std::vector<std::string> auswahl, std::string wert, std::string platzhalter);
    void setWert(std::string wert);

    //! The titles shown, separators as empty texts.
    std::vector<std::string> titel() const;

protected:
    //! A value wider than the field ends in "…" instead of being cut.
    void paintEvent(QPaintEvent* event) override;

private:
    void fuelle();
    void gewaehlt(int index);

    std::vector<std::string> auswahl_;
    std::string wert_;
    std::string platzhalter_;
    AuswahlfeldModel::Koordinator koordinator_;
    Writer write_;
    bool filling_ = false;
};

}  // namespace kelvane
