/*
 * Turns the best audio stream of a local file into 16 kHz mono 16-bit samples, and writes such
 * samples as WAV. openLocalMedia opens the container under a whitelist; decode then picks the
 * stream, opens its decoder and pushes packets through decoder and resampler, whose output
 * Converter hands to the sink. decodeAll is decode with a sink that appends to a vector. At the
 * end the decoder has to be drained before the resampler, or the last samples would be lost.
 */
#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace kelvane::platform {

namespace {

// Demuxers of the containers we read; nothing that follows references to other files.
constexpr const char* formatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,mp3,aac,wav,aiff,flac,caf,matroska,webm,ogg,avi";

// Deleters for unique_ptr. These FFmpeg calls take the address of a pointer and null it, so each
// operator passes its own parameter copy.
struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// The log level is global to the process, so setting it once covers later FFmpeg calls too.
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Resamples one decoded frame at a time into a reused buffer. The span given to the sink points
// into that buffer and is overwritten by the next call, so a sink that keeps samples must copy
// them. The resampler and the sink are borrowed and must outlive this object.
class Converter {
public:
    Converter(SwrContext* swr, const AudioDecoder::Sink& sink) : swr_(swr), sink_(sink) {}
    void convert(const std::uint8_t** input, int count) {
        // An upper bound that includes samples still held inside the resampler, so a call with no
        // input also gets room for the tail.
        int room = swr_get_out_samples(swr_, count);
        if (room <= 0) return;
        buffer_.resize(static_cast<std::size_t>(room));
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(buffer_.data());
        int got = swr_convert(swr_, &out, room, input, count);
        if (got > 0) sink_(std::span<const std::int16_t>(buffer_.data(), static_cast<std::size_t>(got)));
    }

private:
    SwrContext* swr_;
    const AudioDecoder::Sink& sink_;
    std::vector<std::int16_t> buffer_;
};

}  // namespace

// The caller owns the returned context. On failure avformat_open_input frees what it allocated, so
// there is nothing to close.
AVFormatContext* openLocalMedia(const std::filesystem::path& file) {
    quietLibraries();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist, 0);
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps a name with a colon from being read as another protocol.
    const std::string url = "file:" + std::filesystem::absolute(file).string();
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // The open call leaves entries it did not consume in the dictionary, so it is freed on success
    // and on failure.
    av_dict_free(&options);
    return rc < 0 ? nullptr : raw;
}

void AudioDecoder::decode(const std::filesystem::path& file, const Sink& sink) {
    AVFormatContext* raw = openLocalMedia(file);
    if (!raw) throw MediaError::unreadable();
    std::unique_ptr<AVFormatContext, FormatClose> format(raw);
    int rc = 0;
    if (avformat_find_stream_info(format.get(), nullptr) < 0) throw MediaError::unreadable();

    const AVCodec* codec = nullptr;
    int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) throw MediaError::noAudioTrack();
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        throw MediaError::noAudioTrack();
    }

    AVChannelLayout input{};
    // Some files give a channel count but no layout, and the resampler needs a layout to mix down
    // to mono. A count of 2 becomes stereo; a count of 0 is taken as one channel.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&input, decoder->ch_layout.nb_channels > 0 ? decoder->ch_layout.nb_channels : 1);
    } else if (av_channel_layout_copy(&input, &decoder->ch_layout) < 0) {
        throw MediaError::noAudioTrack();
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swrRaw = nullptr;
    rc = swr_alloc_set_opts2(&swrRaw, &mono, AV_SAMPLE_FMT_S16, sampleRate, &input, decoder->sample_fmt,
                             decoder->sample_rate, 0, nullptr);
    // The resampler holds its own copy of the layout by now.
    av_channel_layout_uninit(&input);
    std::unique_ptr<SwrContext, SwrFree> swr(swrRaw);
    if (rc < 0 || !swr || swr_init(swr.get()) < 0) throw MediaError::noAudioTrack();

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();
    Converter converter(swr.get(), sink);
    auto drain = [&] {
        // Stops on any non-zero result: the decoder wants more input, has ended, or failed.
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            converter.convert(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // A packet the decoder rejects is skipped, so a damaged one costs its own sound and not
        // the rest of the file. Draining after each accepted packet keeps room for the next.
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0) drain();
        av_packet_unref(packet.get());
    }
    // The null packet makes the decoder release the frames it still holds. The empty convert
    // afterwards fetches the samples delayed in the resampler, which is complete only once those
    // frames have passed through it.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    converter.convert(nullptr, 0);
}

std::vector<std::int16_t> AudioDecoder::decodeAll(const std::filesystem::path& file) {
    std::vector<std::int16_t> samples;
    decode(file,
           [&](std::span<const std::int16_t> piece) { samples.insert(samples.end(), piece.begin(), piece.end()); });
    return samples;
}

void AudioDecoder::writeWav(const std::filesystem::path& file, std::span<const std::int16_t> samples) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string header;
    // WAV fields are little-endian, so the low byte goes first whatever the machine's byte order:
    // 16000 (0x3E80) becomes 80 3E 00 00.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        for (int i = 0; i < 2; ++i) header.push_back(static_cast<char>(v >> (8 * i)));
    };
    header += "RIFF";
    // The RIFF size leaves out its own 8 bytes of tag and length, hence 36 for the rest of the
    // 44-byte header. One second of sound is 32000 data bytes, a RIFF size of 32036 and a file of
    // 32044 bytes.
    put32(36 + dataBytes);
    header += "WAVEfmt ";
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(sampleRate);
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    header += "data";
    put32(dataBytes);

    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot create audio file", file,
                                                std::error_code(errno, std::generic_category()));
    // write may take fewer bytes than asked or be interrupted by a signal, so this repeats until
    // all is out. On false, errno still holds the reason.
    auto writeAll = [&](const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t wrote = ::write(fd, data, size);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
        }
        return true;
    };
    std::vector<char> body(dataBytes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through unsigned gives the two's complement bytes: -2 is 0xFFFE and is stored as
        // FE FF.
        auto v = static_cast<std::uint16_t>(samples[i]);
        body[2 * i] = static_cast<char>(v & 0xFF);
        body[2 * i + 1] = static_cast<char>(v >> 8);
    }
    bool ok = writeAll(header.data(), header.size()) && writeAll(body.data(), body.size());
    // Kept before close and unlink, which may overwrite errno.
    int saved = errno;
    ::close(fd);
    // O_EXCL means this call created the file, so the partial one is removed; left in place, it
    // would also make a retry at the same path fail.
    if (!ok) {
        ::unlink(file.c_str());
        throw std::filesystem::filesystem_error("cannot write audio file", file,
                                                std::error_code(saved, std::generic_category()));
    }
}

}  // namespace kelvane::platform
