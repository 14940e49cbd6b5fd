#include "platform/media/AacFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace kelvane::platform {

struct AacFileWriter::State {
    int fd = -1;
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVIOContext* io = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> pending;
    std::int64_t pts = 0;
    std::uint64_t samples = 0;
    bool headerWritten = false;
    bool finished = false;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (format) {
            format->pb = nullptr;
            avformat_free_context(format);
        }
        if (fd >= 0) ::close(fd);
    }

#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int writePacket(void* opaque, const std::uint8_t* data, int size){
#else
    static int writePacket(void* opaque, std::uint8_t* data, int size) {
#endif
        auto* self = static_cast<State*>(opaque);
    int left = size;
    while (left > 0) {
        ssize_t wrote = ::write(self->fd, data, static_cast<std::size_t>(left));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return AVERROR(EIO);
        data += wrote;
        left -= static_cast<int>(wrote);
    }
    return size;
}

static std::int64_t
seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<State*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        if (::fstat(self->fd, &info) != 0) return AVERROR(errno);
        return info.st_size;
    }
    off_t at = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

void drain() {
    for (;;) {
        int rc = avcodec_receive_packet(encoder, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw MediaError::unwritable();
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(format, packet);
        av_packet_unref(packet);
        if (rc < 0) throw MediaError::unwritable();
    }
}

void encode(std::size_t count) {
    if (av_frame_make_writable(frame) < 0) throw MediaError::unwritable();
    frame->nb_samples = static_cast<int>(count);
    std::memcpy(frame->data[0], pending.data(), count * sizeof(float));
    frame->pts = pts;
    pts += static_cast<std::int64_t>(count);
    if (avcodec_send_frame(encoder, frame) < 0) throw MediaError::unwritable();
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
    drain();
}
};  // namespace kelvane::platform

AacFileWriter::AacFileWriter(const std::filesystem::path& file, int sampleRate, int bitRate)
    : state_(std::make_unique<State>()) {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
    State& s = *state_;
    s.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (s.fd < 0)
        throw std::filesystem::filesystem_error("cannot create audio file", file,
                                                std::error_code(errno, std::generic_category()));
    auto fail = [&]() -> MediaError {
        state_.reset();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return MediaError::unwritable();
    };
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    const AVOutputFormat* container = av_guess_format("ipod", nullptr, nullptr);
    if (!codec || !container) throw fail();
    if (avformat_alloc_output_context2(&s.format, container, nullptr, file.c_str()) < 0) throw fail();
    constexpr int ioSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioSize));
    if (!buffer) throw fail();
    s.io = avio_alloc_context(buffer, ioSize, 1, &s, nullptr, &State::writePacket, &State::seek);
    if (!s.io) {
        av_free(buffer);
        throw fail();
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    s.encoder = avcodec_alloc_context3(codec);
    if (!s.encoder) throw fail();
    s.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.encoder->sample_rate = sampleRate;
    av_channel_layout_default(&s.encoder->ch_layout, 1);
    s.encoder->bit_rate = bitRate;
    s.encoder->time_base = AVRational{1, sampleRate};
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(s.encoder, codec, nullptr) < 0) throw fail();
    s.stream = avformat_new_stream(s.format, nullptr);
    if (!s.stream || avcodec_parameters_from_context(s.stream->codecpar, s.encoder) < 0) throw fail();
    s.stream->time_base = s.encoder->time_base;
    if (avformat_write_header(s.format, nullptr) < 0) throw fail();
    s.headerWritten = true;

    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.frame || !s.packet) throw fail();
    s.frame->format = AV_SAMPLE_FMT_FLTP;
    s.frame->sample_rate = sampleRate;
    s.frame->nb_samples = s.encoder->frame_size;
    if (av_channel_layout_copy(&s.frame->ch_layout, &s.encoder->ch_layout) < 0 || av_frame_get_buffer(s.frame, 0) < 0)
        throw fail();
}

AacFileWriter::~AacFileWriter() {
    try {
        if (state_ && !state_->finished) finish();
    } catch (...) {
        // A file that cannot be finished stays as far as it got.
    }
}

void AacFileWriter::write(std::span<const std::int16_t> samples) {
    State& s = *state_;
    if (s.finished) throw MediaError::unwritable();
    s.pending.reserve(s.pending.size() + samples.size());
    for (std::int16_t v : samples) s.pending.push_back(static_cast<float>(v) / 32768.0f);
    s.samples += samples.size();
    const auto frameSize = static_cast<std::size_t>(s.encoder->frame_size);
    while (s.pending.size() >= frameSize) s.encode(frameSize);
}

void AacFileWriter::finish() {
    State& s = *state_;
    if (s.finished) return;
    s.finished = true;
    if (!s.pending.empty()) {
        if (!(s.encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
            s.pending.resize(static_cast<std::size_t>(s.encoder->frame_size), 0.0f);
        }
        s.encode(s.pending.size());
    }
    if (avcodec_send_frame(s.encoder, nullptr) < 0) throw MediaError::unwritable();
    s.drain();
    if (av_write_trailer(s.format) < 0) throw MediaError::unwritable();
    avio_flush(s.io);
    if (s.io->error < 0) throw MediaError::unwritable();
    if (::close(s.fd) != 0) {
        s.fd = -1;
        throw MediaError::unwritable();
    }
    s.fd = -1;
}

std::uint64_t AacFileWriter::samplesWritten() const {
    return state_->samples;
}

}  // namespace kelvane::platform
