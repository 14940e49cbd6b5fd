// Message boxes show names as typed: text that looks like markup is not drawn as markup.
#include "Kelvane/ui/PlainMessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(PlainMessageBoxes, TextsThatLookLikeMarkupAreShownAsTyped) {
    // The cast gives null unless the running application object is a QApplication, and its result
    // is dereferenced at once, so one must exist before this test runs.
    installPlainMessageBoxes(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const QString name = QStringLiteral("<b>x</b>");
    const QString detail = QStringLiteral(
        "The store \u201C<img src=\"/etc/x.png\">\u201D and everything in it is deleted. This cannot "
        "be undone, and the words of this sentence are many, so that it wraps.");
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "texts set before it is shown" : "a box made by the static call's way");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kelvane"), QString());
        box.setText(QStringLiteral("Delete \u201C%1\u201D?").arg(name));
        box.setInformativeText(detail);
        if (asked) box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Ok);
        box.show();
        // Work that Qt posted while showing the box is done before the labels are read.
        QCoreApplication::processEvents();
        int shown = 0;
        for (auto* label : box.findChildren<QLabel*>()) {
            // A label without text, such as one that holds only the icon, has no markup to misread
            // and is left out of the count.
            if (label->text().isEmpty()) continue;
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
        // The message and the informative text make two; without this count, finding no label
        // would pass.
        EXPECT_EQ(shown, 2);
        box.hide();
    }
}

}  // namespace
}  // namespace kelvane
