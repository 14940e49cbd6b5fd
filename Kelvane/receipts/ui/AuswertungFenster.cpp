/*
 * Opens the evaluation window, replacing the one before it, and carries its frame from one window
 * to the next through the settings. Closing only hides a window, and hiding writes the frame. The
 * old window is therefore closed before the new one reads its frame, so the new one opens where
 * the old one stood if both use the same settings.
 */
#include "Kelvane/receipts/ui/AuswertungFenster.h"

#include "Kelvane/receipts/ui/AuswertungAnsicht.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace kelvane {

namespace {

constexpr QSize contentSize(1100, 680);
constexpr QSize minWindowSize(760, 420);

// The top-level window; writes its frame when it is hidden or closed.
class Fenster final : public QWidget {
public:
    // Takes ownership of `ansicht` as its child. `settings` is kept by reference and must outlive
    // the window, which writes to it on hiding.
    Fenster(SettingsStore& settings, AuswertungAnsicht* ansicht) : settings_(settings) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setObjectName(QStringLiteral("auswertung-fenster"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        ansicht->setParent(this);
        layout->addWidget(ansicht);
        setMinimumSize(minWindowSize);
    }

    // Sets a centred default first, then overrides size and position separately as far as the
    // stored values are usable. On an available area of 1920 by 1040 at the origin, the centre
    // (959, 519) less (550, 340) puts the window at (409, 179).
    void loadFrame() {
        resize(contentSize);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        if (!available.isEmpty()) move(available.center() - QPoint(width() / 2, height() / 2));
        const auto rahmen = settings_.object(AuswertungFenster::frameKey);
        if (!rahmen || !rahmen->is_object()) return;
        const auto zahl = [&](const char* key) -> std::optional<int> {
            const auto it = rahmen->find(key);
            if (it == rahmen->end() || !it->is_number()) return std::nullopt;
            return it->get<int>();
        };
        const auto w = zahl("width"), h = zahl("height"), x = zahl("x"), y = zahl("y");
        // Size needs both values, each above zero. A stored 600 by 500 becomes 760 by 500.
        if (w && h && *w > 0 && *h > 0) resize(QSize(*w, *h).expandedTo(minWindowSize));
        // Where the desktop places windows itself (Wayland), only the size is kept.
        if (x && y && QGuiApplication::platformName() != QLatin1String("wayland")) {
            // The stored position counts only if the window would overlap some screen there, so a
            // frame from a monitor since unplugged doesn't open out of reach.
            const QRect ziel(QPoint(*x, *y), size());
            for (QScreen* s : QGuiApplication::screens())
                if (s->availableGeometry().intersects(ziel)) {
                    move(ziel.topLeft());
                    break;
                }
        }
    }

protected:
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // `x` and `y` include the window's decoration while width and height do not. `move` and
        // `resize` use the same measures, so the frame doesn't drift between openings.
        settings_.set(AuswertungFenster::frameKey, {{"x", x()}, {"y", y()}, {"width", width()}, {"height", height()}});
    }

private:
    SettingsStore& settings_;
};

// The QPointer turns null by itself when the window is destroyed, so it never dangles.
QPointer<QWidget>& last() {
    static QPointer<QWidget> fenster;
    return fenster;
}

}  // namespace

void AuswertungFenster::oeffnen(const BelegDatenbasis& basis, const QString& titel,
                                AuswertungViewModel::Darstellung start) {
    oeffnen(basis, titel, start, SettingsStore::standard());
}

void AuswertungFenster::oeffnen(const BelegDatenbasis& basis, const QString& titel,
                                AuswertungViewModel::Darstellung start, SettingsStore& settings) {
    if (QWidget* vorher = last()) {
        vorher->close();
        // Closing doesn't delete the window, so this does, once control is back in the event loop.
        vorher->deleteLater();
    }
    auto* ansicht = new AuswertungAnsicht(basis, titel, start);
    auto* fenster = new Fenster(settings, ansicht);
    fenster->setWindowTitle(ansicht->model().windowTitle());
    // Placed before showing, so the window doesn't jump on screen.
    fenster->loadFrame();
    last() = fenster;
    fenster->show();
    fenster->raise();
    fenster->activateWindow();
}

QWidget* AuswertungFenster::fenster() {
    return last();
}

}  // namespace kelvane
