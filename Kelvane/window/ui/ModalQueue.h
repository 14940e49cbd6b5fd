// One modal window at a time: a sheet or question asked while another is up waits its turn,
// and the one shown is centred on its window, raised above it and activated. Without a window
// manager nothing else keeps a modal window above the window it blocks.
#pragma once

#include <QObject>
#include <QPointer>

#include <deque>

class QDialog;
class QWidget;

namespace kelvane {

class ModalQueue final : public QObject {
    Q_OBJECT
public:
    static ModalQueue& shared();

    //! Whose turn comes next among the waiting: `first` for what explains the ones after it.
    enum class Turn { last, first };
    //! Opens `dialog` (window-modal unless it says otherwise) now when no other modal window
    //! of the program is shown and none is expected, else once the ones before it closed.
    void present(QDialog* dialog, Turn turn = Turn::last);
    //! Whether `dialog` waits for its turn.
    bool waiting(const QDialog* dialog) const;

    //! Keeps the turn for a modal window that comes later (a question asked after a delay):
    //! what is presented meanwhile waits until `release`.
    void reserve();
    void release();

    //! Centres `window` on the window of its parent (or on the screen), raises and activates it.
    static void bringToFront(QWidget* window);

    //! Whether a modal window other than `except` (and its parents' chain) is shown now.
    static bool modalShown(const QWidget* except = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ModalQueue() = default;
    void next();
    void show(QDialog* dialog);

    std::deque<QPointer<QDialog>> waiting_;
    int reserved_ = 0;
    bool scheduled_ = false;
};

}  // namespace kelvane
