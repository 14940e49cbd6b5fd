// A window's or area's "nothing here" state: a symbol, a title and a description, centred.
#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace kelvane {

class ContentUnavailableView final : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableView(const QString& title, std::string symbol, const QString& description,
                           QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContentUnavailableView)

    QString title() const;
    QString description() const;
    const std::string& symbol() const { return symbol_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();
    std::string symbol_;
    QLabel* symbolLabel_;
    QLabel* titleLabel_;
    QLabel* descriptionLabel_;
};

}  // namespace kelvane
