/*
 * Opens a picture from memory through exiv2 and reads its metadata, after checking that the bytes
 * are of an accepted format. The type is detected from the bytes before an image object is made,
 * so no metadata reader runs on other formats.
 */
#include "platform/image/Exiv2Picture.h"

#include <climits>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace kelvane::platform {

namespace {

// exiv2's picture formats; every other type it knows is a video container or a sidecar.
bool isPicture(int type) {
    namespace T = Exiv2::ImageType;
    for (int picture : {T::jpeg, T::exv, T::cr2, T::crw, T::tiff, T::mrw, T::png, T::raf, T::orf, T::gif, T::psd,
                        T::tga, T::bmp, T::jp2, T::rw2, T::pgf, T::bmff, T::webp})
        if (type == picture) return true;
    return false;
}

}  // namespace

Exiv2::Image::AutoPtr openExiv2Picture(std::span<const std::uint8_t> bytes) {
    static std::once_flag once;
    // exiv2's XMP set-up is not thread-safe, so concurrent first calls wait here.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
    // exiv2 takes the size as a long, so a larger one is refused before the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) return Exiv2::Image::AutoPtr();
    const auto* data = bytes.data();
    const long size = static_cast<long>(bytes.size());
    if (!isPicture(Exiv2::ImageFactory::getType(data, size))) return Exiv2::Image::AutoPtr();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, size);
    if (image.get() != nullptr) image->readMetadata();
    return image;
}

}  // namespace kelvane::platform

#pragma GCC diagnostic pop
