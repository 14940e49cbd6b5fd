/*
 * Takes still pictures from a video at times the caller chooses, as upright packed RGB no longer
 * than a given edge. sample opens the file, works out the duration and passes it to the times
 * callback. For each time it seeks back to a key frame, decodes forward to the first frame at or
 * after that time, and falls back on the last earlier frame near the end. The chosen frame is
 * scaled first and then turned by rotate, as the display matrix asks. One decoder serves all
 * times, so its state is reset after each seek.
 */
#include "platform/media/VideoFrames.h"
#include "platform/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvane::platform {

namespace {

struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
// Unlike the FFmpeg calls above, sws_freeContext takes the pointer itself.
struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Clockwise quarter turns the display matrix asks for.
int quarterTurns(const AVStream* stream) {
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    // FFmpeg reports the angle counterclockwise, hence the minus sign.
    double rotation = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    // A matrix that cannot be inverted gives NaN, which lround could not turn into a usable
    // number.
    if (std::isnan(rotation)) return 0;
    // Rounds to the nearest quarter turn. The remainder keeps its sign, so -90 degrees gives -1,
    // which the next line maps to 3.
    int turns = static_cast<int>(std::lround(rotation / 90.0)) % 4;
    return turns < 0 ? turns + 4 : turns;
}

// Moves each pixel to its place after the given clockwise quarter turns, 0 to 3. A 4x2 picture
// turned once becomes 2x4, and its top left pixel (0,0) lands at (1,0), the top right. With three
// turns it lands at (0,3), the bottom left.
VideoFrame rotate(VideoFrame in, int turns) {
    if (turns == 0) return in;
    VideoFrame out;
    out.seconds = in.seconds;
    out.width = turns == 2 ? in.width : in.height;
    out.height = turns == 2 ? in.height : in.width;
    out.rgb.resize(in.rgb.size());
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            int ox = x, oy = y;
            if (turns == 1) {
                ox = in.height - 1 - y;
                oy = x;
            } else if (turns == 2) {
                ox = in.width - 1 - x;
                oy = in.height - 1 - y;
            } else {
                ox = y;
                oy = in.width - 1 - x;
            }
            std::copy_n(&in.rgb[(static_cast<std::size_t>(y) * in.width + x) * 3], 3,
                        &out.rgb[(static_cast<std::size_t>(oy) * out.width + ox) * 3]);
        }
    }
    return out;
}

}  // namespace

VideoFrames::Result VideoFrames::sample(const std::filesystem::path& file,
                                        const std::function<std::vector<double>(double)>& times, int edge) {
    AVFormatContext* raw = openLocalMedia(file);
    if (!raw) throw VideoError::unreadable();
    std::unique_ptr<AVFormatContext, FormatClose> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) throw VideoError::unreadable();
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) throw VideoError::noVideoTrack();
    AVStream* stream = format->streams[index];

    double duration = 0;
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (format->duration > 0) {
        // The container's duration is in microseconds, not in the stream's time base.
        duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    if (!std::isfinite(duration) || !(duration > 0)) throw VideoError::unreadable();

    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        throw VideoError::unreadable();
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    // The last frame before the wanted time: it is still on screen when no later one follows.
    std::unique_ptr<AVFrame, FrameFree> shown(av_frame_alloc());
    if (!packet || !frame || !shown) throw std::bad_alloc();

    const double timeBase = av_q2d(stream->time_base);
    // Streams need not start at zero. Wanted and reported seconds count from this point, so it is
    // added for seeking and subtracted from frame timestamps.
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int turns = quarterTurns(stream);
    // Keeps the scale in convert above zero.
    edge = std::max(edge, 1);

    auto convert = [&](const AVFrame& decoded, double seconds) -> VideoFrame {
        // Pixels may not be square. A 720x576 frame with a ratio of 16:15 is shown 768 wide, and a
        // missing ratio counts as 1.
        double sar = decoded.sample_aspect_ratio.num > 0 && decoded.sample_aspect_ratio.den > 0
                         ? av_q2d(decoded.sample_aspect_ratio)
                         : 1.0;
        double displayWidth = decoded.width * sar, displayHeight = decoded.height;
        if (turns % 2 == 1) std::swap(displayWidth, displayHeight);
        // The 1.0 prevents enlarging. For 768x576 and an edge of 512 the factor is 2/3, giving
        // 512x384; with a quarter turn the result is 384x512, scaled as 512x384 and then turned.
        double scale = std::min({1.0, edge / displayWidth, edge / displayHeight});
        int outWidth = std::max(1, static_cast<int>(std::lround(displayWidth * scale)));
        int outHeight = std::max(1, static_cast<int>(std::lround(displayHeight * scale)));
        // Scaled before the turn, so the unturned size has the sides swapped.
        int scaledWidth = turns % 2 == 1 ? outHeight : outWidth;
        int scaledHeight = turns % 2 == 1 ? outWidth : outHeight;
        std::unique_ptr<SwsContext, SwsFree> sws(
            sws_getContext(decoded.width, decoded.height, static_cast<AVPixelFormat>(decoded.format), scaledWidth,
                           scaledHeight, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
        if (!sws) throw VideoError::unreadable();
        VideoFrame out;
        out.width = scaledWidth;
        out.height = scaledHeight;
        out.seconds = seconds;
        out.rgb.resize(static_cast<std::size_t>(scaledWidth) * scaledHeight * 3);
        std::uint8_t* planes[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
        // Rows are packed without padding, which the index arithmetic in rotate relies on.
        int strides[4] = {scaledWidth * 3, 0, 0, 0};
        sws_scale(sws.get(), decoded.data, decoded.linesize, 0, decoded.height, planes, strides);
        return rotate(std::move(out), turns);
    };

    Result result;
    result.duration = duration;
    for (double wanted : times(duration)) {
        // Seconds to stream ticks: with a time base of 1/1024 and a start of 100, 2.5 s is tick
        // 2660.
        auto target = start + static_cast<std::int64_t>(std::floor(wanted / timeBase));
        // Decoding can begin only at a key frame, so the seek lands at or before the target. A
        // time that cannot be reached is skipped, so there may be fewer frames than times.
        if (av_seek_frame(format.get(), index, target, AVSEEK_FLAG_BACKWARD) < 0) continue;
        // Drops frames left from the previous position and ends the draining state a null packet
        // may have caused; without this the decoder would refuse new packets.
        avcodec_flush_buffers(decoder.get());
        av_frame_unref(shown.get());
        // The held frame keeps its own time: if the last frame is at 9.96 s of a 10 s video, a
        // request for 9.98 s returns it stamped 9.96.
        double shownSeconds = 0;
        bool done = false, flushed = false;
        while (!done) {
            int rc = flushed ? AVERROR_EOF : av_read_frame(format.get(), packet.get());
            if (rc < 0) {
                // The first failed read sends the null packet and lets the loop below collect the
                // delayed frames; the second pass ends the search.
                if (flushed) break;
                flushed = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                bool ours = packet->stream_index == index;
                if (ours) avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
                if (!ours) continue;
            }
            while (!done && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                std::int64_t pts = frame->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) pts = frame->pts;
                // A frame without any timestamp is taken to be the wanted one, since its place
                // cannot be checked.
                double seconds = pts == AV_NOPTS_VALUE ? wanted : static_cast<double>(pts - start) * timeBase;
                // The small margin absorbs rounding between ticks and seconds. The first frame to
                // get here ends the search even when it lies beyond the tolerance, in which case
                // this time yields no picture.
                if (seconds + 1e-6 >= wanted) {
                    if (seconds <= wanted + tolerance) result.frames.push_back(convert(*frame, seconds));
                    done = true;
                } else {
                    // av_frame_ref needs an empty target, so the older frame is released first.
                    // The new one shares its picture data and is not copied.
                    av_frame_unref(shown.get());
                    if (av_frame_ref(shown.get(), frame.get()) == 0) shownSeconds = seconds;
                }
                av_frame_unref(frame.get());
            }
        }
        // A time after the last frame but before the end: that frame is what the video shows then.
        if (!done && shown->data[0] && wanted < duration) result.frames.push_back(convert(*shown, shownSeconds));
    }
    return result;
}

}  // namespace kelvane::platform
