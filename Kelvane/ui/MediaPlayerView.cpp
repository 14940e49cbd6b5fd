#include "Kelvane/ui/MediaPlayerView.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/views/MediaPreview.h"
#include "Kelvane/ui/MonospaceFont.h"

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
#include <QVideoWidget>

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

QToolButton* symbolButton(std::string_view symbol, int size, const QString& identifier, const QString& name,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::label), size));
    button->setIconSize(QSize(size, size));
    Style::identifyIconOnly(button, identifier, name);
    return button;
}

// Playback goes through FFmpeg, which the program links anyway; Debian's GStreamer backend
// crashes on a machine without its plugins. Qt reads the choice once, when the first player
// or video widget is made.
void chooseBackend() {
    static const bool chosen = [] {
        if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        return true;
    }();
    (void)chosen;
}

std::unique_ptr<QMediaPlayer> makePlayer() {
    chooseBackend();
    return std::make_unique<QMediaPlayer>();
}

QVideoWidget* makeVideoWidget(QWidget* parent) {
    chooseBackend();
    return new QVideoWidget(parent);
}

}  // namespace

QtMediaPlayback::QtMediaPlayback(const QString& path)
    : player_(makePlayer()), output_(std::make_unique<QAudioOutput>()) {
    player_->setAudioOutput(output_.get());
    player_->setSource(QUrl::fromLocalFile(path));
}

QtMediaPlayback::~QtMediaPlayback() = default;

void QtMediaPlayback::play() {
    player_->play();
}

void QtMediaPlayback::pause() {
    player_->pause();
}

void QtMediaPlayback::seek(double seconds) {
    player_->setPosition(static_cast<qint64>(std::llround(seconds * 1000)));
}

double QtMediaPlayback::position() const {
    return static_cast<double>(player_->position()) / 1000;
}

std::optional<double> QtMediaPlayback::duration() const {
    if (player_->duration() <= 0) return std::nullopt;
    return static_cast<double>(player_->duration()) / 1000;
}

bool QtMediaPlayback::isPlaying() const {
    return player_->playbackState() == QMediaPlayer::PlayingState;
}

VideoPlayerContainer::VideoPlayerContainer(QString path, QWidget* parent)
    : QFrame(parent), path_(std::move(path)), video_(makeVideoWidget(this)) {
    setObjectName("media-video");
    setFixedHeight(fixedHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(video_);
}

VideoPlayerContainer::~VideoPlayerContainer() = default;

void VideoPlayerContainer::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (player_) return;
    player_ = makePlayer();
    output_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(output_.get());
    player_->setVideoOutput(video_);
    player_->setSource(QUrl::fromLocalFile(path_));
}

void VideoPlayerContainer::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (player_) player_->pause();
}

void VideoPlayerContainer::paintEvent(QPaintEvent*) {
    fillRounded(this, QColor(0, 0, 0, static_cast<int>(0.85 * 255)), 8);
}

AudioPlayerBar::AudioPlayerBar(std::unique_ptr<MediaPlayback> player, QWidget* parent)
    : QFrame(parent), model_(std::make_unique<AudioPlayerModel>(std::move(player))) {
    setObjectName("media-audio");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto* back = symbolButton("gobackward.15", 18, "kb-media-back", tr("Back 15 seconds"), this);
    play_ = symbolButton("play.circle.fill", 26, "kb-media-play", tr("Play"), this);
    auto* forward = symbolButton("goforward.15", 18, "kb-media-forward", tr("Forward 15 seconds"), this);
    QFont caption = monospaceFont(Style::font(11));
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    position_ = new QLabel(this);
    position_->setObjectName("kb-media-position");
    duration_ = new QLabel(this);
    duration_->setObjectName("kb-media-duration");
    for (auto* label : {position_, duration_}) {
        label->setFont(caption);
        label->setPalette(secondary);
    }
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("kb-media-slider");
    row->addWidget(back);
    row->addWidget(play_);
    row->addWidget(forward);
    row->addWidget(position_);
    row->addWidget(slider_, 1);
    row->addWidget(duration_);

    connect(back, &QToolButton::clicked, this, [this] { model_->back(); });
    connect(forward, &QToolButton::clicked, this, [this] { model_->forward(); });
    connect(play_, &QToolButton::clicked, this, [this] { model_->toggle(); });
    connect(slider_, &QSlider::sliderPressed, this, [this] { model_->setScrubbing(true); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { model_->setScrubbing(false); });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { model_->scrub(value / 1000.0); });
    connect(model_.get(), &AudioPlayerModel::changed, this, &AudioPlayerBar::refresh);
    refresh();
}

void AudioPlayerBar::refresh() {
    const auto& model = *model_;
    play_->setIcon(Symbols::icon(model.isPlaying() ? "pause.circle.fill" : "play.circle.fill",
                                 Style::color(SemanticColor::label), 26));
    position_->setText(QString::fromStdString(MediaPreview::timeText(model.position())));
    duration_->setText(QString::fromStdString(MediaPreview::timeText(model.duration())));
    const QSignalBlocker blocker(slider_);
    slider_->setRange(0, static_cast<int>(std::llround(std::max(1.0, model.duration()) * 1000)));
    slider_->setValue(static_cast<int>(std::llround(model.position() * 1000)));
}

void AudioPlayerBar::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    model_->teardown();
}

void AudioPlayerBar::paintEvent(QPaintEvent*) {
    QColor fill = Style::color(SemanticColor::quaternaryFill);
    fill.setAlphaF(fill.alphaF() * 0.35);
    fillRounded(this, fill, 8);
}

MediaPlayerView::MediaPlayerView(const QString& path, QWidget* parent) : QWidget(parent) {
    setObjectName("media-player");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (MediaPreview::isVideo(path.toStdString()))
        layout->addWidget(video_ = new VideoPlayerContainer(path, this));
    else
        layout->addWidget(audio_ = new AudioPlayerBar(std::make_unique<QtMediaPlayback>(path), this));
}

}  // namespace kelvane
