/*
 * Plays one audio or video file and lets the user steer it. Commands go from the MediaControls
 * widgets to an AudioPlayerModel, which is given the playback that drives Qt's player; the model's
 * changed signal comes back to refresh(), which sets the controls from the model's state. Video
 * frames take another path: the player's sink hands them to VideoSurface on the player's thread,
 * and a queued call brings the newest to the GUI thread for painting. A video's player is created
 * at the first show, a recording's together with the view.
 */
#include "Kelvane/ui/MediaPlayerView.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/views/MediaPreview.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/SoundOutput.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace kelvane {
namespace {

void fillRounded(QWidget* widget, const QColor& color, qreal radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(path, color);
}

QToolButton* symbolButton(std::string_view symbol, int size, const QColor& tint, const QString& identifier,
                          const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol, tint, size));
    button->setIconSize(QSize(size, size));
    Style::identifyIconOnly(button, identifier, name);
    return button;
}

// Every player and sink in this code is made by makePlayer() or makeSink(), so chooseBackend() has
// run before the first of them, whichever that is: for a video it is the surface's sink.
std::unique_ptr<QMediaPlayer> makePlayer() {
    SoundOutput::chooseBackend();
    return std::make_unique<QMediaPlayer>();
}

std::unique_ptr<QVideoSink> makeSink() {
    SoundOutput::chooseBackend();
    return std::make_unique<QVideoSink>();
}

}  // namespace

QtMediaPlayback::QtMediaPlayback(const QString& path, QVideoSink* pictures)
    : output_(SoundOutput::open()), player_(makePlayer()), hasPictures_(pictures != nullptr) {
    if (output_) player_->setAudioOutput(output_.get());
    if (pictures) player_->setVideoOutput(pictures);
    player_->setSource(QUrl::fromLocalFile(path));
}

// Defined here because the header only forward-declares the Qt classes, and unique_ptr needs them
// complete to delete them. player_ is declared after output_, so it is destroyed first, while its
// output still exists.
QtMediaPlayback::~QtMediaPlayback() = default;

void QtMediaPlayback::play() {
    // Without a sound output a video still plays, as pictures alone; a recording would run
    // unheard, so the call does nothing.
    if (canPlay()) player_->play();
}

void QtMediaPlayback::pause() {
    player_->pause();
}

void QtMediaPlayback::seek(double seconds) {
    // Qt counts whole milliseconds, this interface seconds: 2.5 becomes 2500, and position()
    // divides back.
    player_->setPosition(static_cast<qint64>(std::llround(seconds * 1000)));
}

double QtMediaPlayback::position() const {
    return static_cast<double>(player_->position()) / 1000;
}

std::optional<double> QtMediaPlayback::duration() const {
    // Qt reports 0 until it knows the length, which must not pass for a real duration.
    if (player_->duration() <= 0) return std::nullopt;
    return static_cast<double>(player_->duration()) / 1000;
}

bool QtMediaPlayback::isPlaying() const {
    return player_->playbackState() == QMediaPlayer::PlayingState;
}

void QtMediaPlayback::setVolume(double volume) {
    if (output_) output_->setVolume(static_cast<float>(volume));
}

double QtMediaPlayback::volume() const {
    return output_ ? output_->volume() : 0;
}

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent), sink_(makeSink()) {
    setObjectName("kb-media-picture");
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The player's thread delivers; only the newest frame waits for the GUI thread.
    connect(
        sink_.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { receive(frame); },
        Qt::DirectConnection);
}

VideoSurface::~VideoSurface() {
    poster_.reset();
    posterSink_.reset();
}

void VideoSurface::receive(const QVideoFrame& frame) {
    if (!frame.isValid()) return;
    {
        // pending_ is written on the player's thread and taken on the GUI thread. A frame not yet
        // taken is replaced, so slow painting drops frames and no queue builds up.
        const std::lock_guard lock(mutex_);
        pending_ = std::make_unique<QVideoFrame>(frame);
    }
    // exchange() returns the old value, so only the first frame since the last take posts a call.
    // If three frames come before the GUI thread is free, one takeFrame() runs and finds the
    // third.
    if (!asked_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { takeFrame(); }, Qt::QueuedConnection);
}

void VideoSurface::takeFrame() {
    std::unique_ptr<QVideoFrame> frame;
    {
        const std::lock_guard lock(mutex_);
        frame = std::move(pending_);
        // Cleared under the same lock as the take. If it were cleared after unlocking, a frame
        // stored in between would still see true, post no call and stay unseen until another came.
        asked_ = false;
    }
    // Empty when an earlier call already took the frame: receive() may store it, have it taken and
    // only then post its own call.
    if (!frame) return;
    // Converted outside the lock so that the player's thread isn't held up. A failed conversion
    // leaves the last picture on show.
    QImage image = frame->toImage();
    if (image.isNull()) return;
    picture_ = std::move(image);
    update();
}

void VideoSurface::showFirstFrameOf(const QString& path) {
    if (poster_ || !picture_.isNull()) return;
    // Played without sound and stopped at its first picture: Qt shows no frame before play.
    posterSink_ = makeSink();
    poster_ = makePlayer();
    poster_->setVideoOutput(posterSink_.get());
    connect(
        posterSink_.get(), &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame& frame) {
            // Frames queued behind the first may still arrive after poster_ has been released.
            if (!poster_ || !frame.isValid()) return;
            // The real player may have delivered meanwhile; its picture must not be replaced by
            // the opening one.
            if (picture_.isNull()) {
                QImage image = frame.toImage();
                if (!image.isNull()) {
                    picture_ = std::move(image);
                    update();
                }
            }
            // Player and sink are stopped and disconnected first, then left to the event loop,
            // which deletes them once this handler has returned. release() leaves poster_ null,
            // which the check above relies on.
            poster_->stop();
            poster_->setVideoOutput(static_cast<QObject*>(nullptr));
            QObject::disconnect(posterSink_.get(), nullptr, this, nullptr);
            poster_.release()->deleteLater();
            posterSink_.release()->deleteLater();
        },
        Qt::QueuedConnection);
    poster_->setSource(QUrl::fromLocalFile(path));
    poster_->play();
}

void VideoSurface::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The largest size that fits with the aspect kept: a 640 x 360 picture in a 560 x 180 widget
    // becomes 320 x 180, centred with about 120 px free on either side.
    QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    painter.drawImage(target, picture_);
}

void VideoSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Q_EMIT clicked();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// The model is kept by reference, so it must live as long as these controls can be used. `tint`
// colours the symbols, `secondary` the times and the notice.
MediaControls::MediaControls(AudioPlayerModel& model, const QColor& tint, const QColor& secondary, QWidget* parent)
    : QWidget(parent), model_(model), tint_(tint) {
    setObjectName("kb-media-controls");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    column->addLayout(row);
    auto* back = symbolButton("gobackward.15", 18, tint, "kb-media-back", tr("Back 15 seconds"), this);
    play_ = symbolButton("play.circle.fill", 26, tint, "kb-media-play", tr("Play"), this);
    auto* forward = symbolButton("goforward.15", 18, tint, "kb-media-forward", tr("Forward 15 seconds"), this);
    QFont caption = monospaceFont(Style::font(11));
    QPalette muted = palette();
    muted.setColor(QPalette::WindowText, secondary);
    position_ = new QLabel(this);
    position_->setObjectName("kb-media-position");
    duration_ = new QLabel(this);
    duration_->setObjectName("kb-media-duration");
    for (auto* label : {position_, duration_}) {
        label->setFont(caption);
        label->setPalette(muted);
    }
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("kb-media-slider");
    slider_->setAccessibleName(tr("Position"));
    speaker_ = new QLabel(this);
    speaker_->setObjectName("kb-media-speaker");
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName("kb-media-volume");
    volume_->setAccessibleName(tr("Volume"));
    volume_->setToolTip(tr("Volume"));
    volume_->setRange(0, 100);
    volume_->setFixedWidth(72);
    row->addWidget(back);
    row->addWidget(play_);
    row->addWidget(forward);
    row->addWidget(position_);
    row->addWidget(slider_, 1);
    row->addWidget(duration_);
    row->addWidget(speaker_);
    row->addWidget(volume_);
    notice_ = new QLabel(this);
    notice_->setObjectName("kb-media-notice");
    notice_->setWordWrap(true);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setFont(Style::font(11));
    notice_->setPalette(muted);
    column->addWidget(notice_);

    connect(back, &QToolButton::clicked, this, [this] { model_.back(); });
    connect(forward, &QToolButton::clicked, this, [this] { model_.forward(); });
    connect(play_, &QToolButton::clicked, this, [this] { model_.toggle(); });
    // A drag is bracketed by press and release, with scrub() called for each value between. Keys
    // and the wheel change the value without a press, so scrub() also comes alone.
    connect(slider_, &QSlider::sliderPressed, this, [this] { model_.setScrubbing(true); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { model_.setScrubbing(false); });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { model_.scrub(value / 1000.0); });
    connect(volume_, &QSlider::valueChanged, this, [this](int value) { model_.setVolume(value / 100.0); });
    connect(&model_, &AudioPlayerModel::changed, this, &MediaControls::refresh);
    refresh();
}

void MediaControls::refresh() {
    const bool playing = model_.isPlaying();
    play_->setIcon(Symbols::icon(playing ? "pause.circle.fill" : "play.circle.fill", tint_, 26));
    Style::identifyIconOnly(play_, "kb-media-play", playing ? tr("Pause") : tr("Play"));
    play_->setEnabled(playing || model_.player().canPlay());
    position_->setText(QString::fromStdString(MediaPreview::timeText(model_.position())));
    duration_->setText(QString::fromStdString(MediaPreview::timeText(model_.duration())));
    {
        // Without the blocker, showing the playing position would emit valueChanged, which calls
        // scrub() as if the user had moved the slider. The volume below is blocked likewise.
        const QSignalBlocker blocker(slider_);
        // Range before value, as a slider clamps its value to the range it has. A length of 12.5 s
        // gives 0 to 12500; a length of 0 still gives 0 to 1000 instead of an empty range.
        slider_->setRange(0, static_cast<int>(std::llround(std::max(1.0, model_.duration()) * 1000)));
        slider_->setValue(static_cast<int>(std::llround(model_.position() * 1000)));
    }
    const bool sound = model_.player().hasSound();
    {
        const QSignalBlocker blocker(volume_);
        volume_->setValue(static_cast<int>(std::lround(model_.volume() * 100)));
    }
    volume_->setEnabled(sound);
    speaker_->setPixmap(
        Symbols::pixmap(sound && model_.volume() > 0 ? "speaker.wave.2.fill" : "speaker.slash.fill", tint_, 14));
    notice_->setText(model_.notice());
    notice_->setVisible(!model_.notice().isEmpty());
}

VideoPlayerContainer::VideoPlayerContainer(QString path, QWidget* parent)
    : QFrame(parent), path_(std::move(path)), surface_(new VideoSurface(this)) {
    setObjectName("media-video");
    setFixedHeight(fixedHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Video"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(surface_, 1);
    connect(surface_, &VideoSurface::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        if (model_) model_->toggle();
    });
}

VideoPlayerContainer::~VideoPlayerContainer() {
    // The player's thread hands frames to the surface: it ends first.
    controls_ = nullptr;
    model_.reset();
}

QMediaPlayer* VideoPlayerContainer::player() const {
    return playback_ ? playback_->mediaPlayer() : nullptr;
}

void VideoPlayerContainer::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (model_) return;
    auto playback = std::make_unique<QtMediaPlayback>(path_, surface_->sink());
    // Taken before the move below: the model then owns the playback, and this plain pointer is
    // valid only as long as model_ is.
    playback_ = playback.get();
    model_ = std::make_unique<AudioPlayerModel>(std::move(playback));
    controls_ = new MediaControls(*model_, QColor(255, 255, 255), QColor(255, 255, 255, 170), this);
    controls_->setContentsMargins(10, 6, 10, 8);
    // The raised look of a pointed-at button is light, where the symbols are white here.
    controls_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 40); "
                       "border-radius: 6px; }"));
    static_cast<QVBoxLayout*>(layout())->addWidget(controls_);
    // Space then goes on with what a button began.
    for (auto* button : controls_->findChildren<QToolButton*>())
        connect(button, &QToolButton::clicked, this, [this] { setFocus(Qt::MouseFocusReason); });
    surface_->showFirstFrameOf(path_);
}

void VideoPlayerContainer::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (model_) model_->pause();
}

void VideoPlayerContainer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && model_) {
        // Holding Space toggles once; its repeats are swallowed so that playback doesn't flicker
        // between play and pause.
        if (!event->isAutoRepeat()) model_->toggle();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void VideoPlayerContainer::paintEvent(QPaintEvent*) {
    fillRounded(this, QColor(0, 0, 0, static_cast<int>(0.85 * 255)), 8);
}

AudioPlayerBar::AudioPlayerBar(std::unique_ptr<MediaPlayback> player, QWidget* parent)
    : QFrame(parent), model_(std::make_unique<AudioPlayerModel>(std::move(player))) {
    setObjectName("media-audio");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    controls_ = new MediaControls(*model_, Style::color(SemanticColor::label),
                                  Style::color(SemanticColor::secondaryLabel), this);
    layout->addWidget(controls_);
}

QSlider* AudioPlayerBar::slider() const {
    return controls_->slider();
}

void AudioPlayerBar::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    model_->teardown();
}

void AudioPlayerBar::paintEvent(QPaintEvent*) {
    QColor fill = Style::color(SemanticColor::quaternaryFill);
    // Scaled, not set: a fill whose own alpha is 0.2 ends at 0.07.
    fill.setAlphaF(fill.alphaF() * 0.35);
    fillRounded(this, fill, 8);
}

MediaPlayerView::MediaPlayerView(const QString& path, QWidget* parent) : QWidget(parent) {
    setObjectName("media-player");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Exactly one of video_ and audio_ is set. A recording gets its player here and no sink, so
    // canPlay() then depends on a sound output alone.
    if (MediaPreview::isVideo(path.toStdString()))
        layout->addWidget(video_ = new VideoPlayerContainer(path, this));
    else
        layout->addWidget(audio_ = new AudioPlayerBar(std::make_unique<QtMediaPlayback>(path), this));
}

}  // namespace kelvane
