// The welcome sheet the "Knowledge Stores & Chat" area shows once: the program's icon, a
// title, a lead text, a two-column grid of what a knowledge store does, and "Let's go".
// Two entries appear only when their extension is among the built-in plug-ins.
#pragma once

#include "Kelvane/ui/Style.h"

#include <QDialog>
#include <QString>
#include <QUuid>

#include <string>
#include <string_view>
#include <vector>

class QPushButton;

namespace kelvane {

class ProjectsIntroSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 620;
    static constexpr int leadWidth = 430;

    struct Feature {
        QUuid id;
        std::string icon;
        SemanticColor tint;
        QString title;
        QString subtitle;
    };

    explicit ProjectsIntroSheet(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ProjectsIntroSheet)

    //! The entries in display order, built afresh on every call (new ids, new checks).
    static std::vector<Feature> features();
    //! Whether an extension bundle of that file name is among the built-in plug-ins.
    static bool embedded(std::string_view name);

    QPushButton* goButton() const { return go_; }

private:
    QPushButton* go_;
};

}  // namespace kelvane
