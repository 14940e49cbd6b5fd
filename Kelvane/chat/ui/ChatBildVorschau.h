// A question's photo in its bubble: fitted into 280 × 280 with rounded corners, a magnifier
// while the pointer is over it, and a click opens it large. BildGross is that large view:
// the photo fitted to the screen or at twice that size, copy and "Done".
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace kelvane {

class BildGross final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BildGross)

public:
    //! `screen`: the primary screen's available size, none without a screen.
    BildGross(QImage bild, std::optional<QSizeF> screen, QWidget* parent = nullptr);
    //! The primary screen's available size, none without a screen.
    static std::optional<QSizeF> primaryScreen();

    double massstab() const { return massstab_; }
    QSizeF fitSize() const { return fit_; }
    void toggleZoom();
    void copy();

private:
    void refresh();

    QImage bild_;
    QSizeF fit_;
    double massstab_ = 1.0;
    QPushButton* zoom_ = nullptr;
    QLabel* photo_ = nullptr;
};

class ChatBildVorschau final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatBildVorschau)

public:
    explicit ChatBildVorschau(QImage bild, QWidget* parent = nullptr);
    bool zeigeLupe() const { return zeigeLupe_; }
    bool grossOffen() const { return large_ != nullptr; }
    BildGross* large() const { return large_; }
    //! Opens the large view (what a click does).
    void openLarge();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage bild_;
    bool zeigeLupe_ = false;
    QPointer<BildGross> large_;
};

}  // namespace kelvane
