// The indexing hint's sentence with the live percentage of the shared progress model.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QLabel>

namespace kelvane {

class KBFortschritt;

class IndexingHintText final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IndexingHintText)

public:
    explicit IndexingHintText(KBFortschritt& fortschritt, QWidget* parent = nullptr);

private:
    void refresh();
    KBFortschritt& fortschritt_;
    ScopedConnection connection_;
};

}  // namespace kelvane
