// The one way this library hands bytes to exiv2: pictures only. exiv2 also reads video
// containers (QuickTime, RIFF, Matroska, ASF) as "images", and its readers of those loop
// without end on some damaged boxes (a 92-byte file was enough), while nothing here wants the
// metadata of a video.
#pragma once

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <cstdint>
#include <span>

namespace kelvane::platform {

// exiv2 0.27 hands out std::auto_ptr; the warning is about its headers, not our use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
//! The picture in the bytes with its metadata read (exiv2 set up once, its log muted), or a
//! null pointer when the bytes are of no picture format. Throws what exiv2 throws for
//! damaged pictures.
Exiv2::Image::AutoPtr openExiv2Picture(std::span<const std::uint8_t> bytes);
#pragma GCC diagnostic pop

}  // namespace kelvane::platform
