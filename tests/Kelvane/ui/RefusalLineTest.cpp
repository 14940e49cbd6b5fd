// The refusal line of a sheet of fixed width: a sentence that wraps is shown whole, and the
// sheet grows to hold it and shrinks again when it goes.
#include "Kelvane/ui/RefusalLine.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

TEST(RefusalLineTest, ASentenceThatWrapsIsShownWholeAndTheSheetFollowsIt) {
    QDialog sheet;
    sheet.setFixedWidth(300);
    auto* column = new QVBoxLayout(&sheet);
    column->addWidget(new QLineEdit(&sheet));
    auto* line = addRefusalLine(column, QStringLiteral("refusal"), &sheet);
    column->addWidget(new QPushButton(QStringLiteral("Save"), &sheet));
    sheet.show();
    QApplication::processEvents();
    const int plain = sheet.height();

    const QString one = QStringLiteral("The name must not be \".\" or \"..\".");
    QString long_;
    for (int i = 0; i < 6; ++i)
        long_ += QStringLiteral("The name must not start with \".\" in a store kept in a folder. ");
    for (const QString& sentence : {one, long_.trimmed()}) {
        SCOPED_TRACE(sentence.toStdString());
        showRefusal(line, sentence);
        QApplication::processEvents();
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the sentence is cut short";
        EXPECT_LE(line->geometry().bottom(), sheet.contentsRect().bottom());
        EXPECT_GT(sheet.height(), plain);
    }
    showRefusal(line, QString());
    QApplication::processEvents();
    EXPECT_EQ(sheet.height(), plain) << "the sheet kept the room of a sentence that went";
}

}  // namespace
