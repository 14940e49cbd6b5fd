// A video attached to a model request, and the sampling of still frames from it. The
// chat front door reaches the sampler through VideoFrameSampler; the clients use the
// FFmpeg one, tests may use the stand-in that reports every video as unreadable.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct VideoAnhang {
    Data daten;
    std::string mimeType;
    //! The largest number of frames to sample.
    int frames = 0;
    //! Frames to sample per second of video.
    double fps = 0;
};

struct Videobilder {
    //! One decoded frame (RGB, 8 bits per channel, rows top to bottom).
    struct Bild {
        int breite = 0;
        int height = 0;
        std::vector<std::uint8_t> rgb;
        double sekunde = 0;
    };
    struct Ergebnis {
        std::vector<Bild> bilder;
        //! Frames requested.
        int anzahl = 0;
        double dauer = 0;
    };
    class Fehler : public Error {
    public:
        enum class Case { keineVideospur, unlesbar };
        static Fehler keineVideospur() { return Fehler(Case::keineVideospur, "The file has no video track."); }
        static Fehler unlesbar() {
            return Fehler(Case::unlesbar, "The video could not be read – no frame could be extracted.");
        }
        Case kind() const { return case_; }

    private:
        Fehler(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
        Case case_;
    };

    //! Frames to take: duration × fps rounded (halves away from zero), at least 1, at most
    //! max(frames, 1). Clamped in double first, so an absurd fps cannot overflow.
    static int anzahl(double dauer, int frames, double fps);
    //! The times to take `anzahl` frames at: evenly from 0 to 0.05 s before the end; one
    //! frame at half the duration, at most 0.5 s.
    static std::vector<double> zeitpunkte(double dauer, int anzahl);
    //! The file-name extension (no dot) for a media type; "mp4" when unknown.
    static std::string dateiendung(const std::string& mimeType);
    //! One log line on a sampling result.
    static std::string beschreibung(const Ergebnis& ergebnis, const VideoAnhang& anhang);
};

//! Samples frames of a video and encodes them for a request. Thread-safe, blocking.
class VideoFrameSampler {
public:
    virtual ~VideoFrameSampler() = default;
    //! Frames in time order, each scaled to fit a square of `kantenlaenge`. Throws Videobilder::Fehler.
    virtual Videobilder::Ergebnis abtasten(const VideoAnhang& anhang, int kantenlaenge) = 0;
    //! The frame as JPEG with the given quality (0…1); nothing when it cannot be encoded.
    virtual std::optional<Data> jpeg(const Videobilder::Bild& bild, double qualityFraction) = 0;
};

//! The stand-in until the media layer samples videos: every video is unreadable.
class UnavailableVideoFrameSampler final : public VideoFrameSampler {
public:
    Videobilder::Ergebnis abtasten(const VideoAnhang&, int) override { throw Videobilder::Fehler::unlesbar(); }
    std::optional<Data> jpeg(const Videobilder::Bild&, double) override { return std::nullopt; }
};

}  // namespace kelvane
