// The request reader of the API server, fed in pieces as a connection would deliver
// them, then the dispatcher's head parser and the multipart form on what it read.
// The first byte of an input picks the size of the pieces (1 to 256 bytes), so heads,
// terminators and bodies split across receives are explored too.
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/Mehrteilig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::APIServer;
    using State = APIServer::RequestReader::State;
    if (size == 0) return 0;
    const std::size_t step = static_cast<std::size_t>(data[0]) + 1;
    ++data;
    --size;

    // An odd step only counts the body, as for a route that reads none.
    const bool keepBody = step % 2 == 0;
    APIServer::RequestReader reader;
    std::size_t at = 0;
    while (reader.state() == State::reading || reader.state() == State::head) {
        if (reader.state() == State::head) {
            reader.admit(keepBody);
            continue;
        }
        if (at == size) {
            if (reader.feed(nullptr, 0, true) == State::head) reader.admit(keepBody);
            break;
        }
        std::size_t n = std::min({step, size - at, reader.wanted()});
        reader.feed(data + at, n, false);
        at += n;
    }
    if (reader.state() != State::complete) return 0;

    auto request = APIServer::parseRequest(reader.takeHead(), reader.takeBody());
    if (auto type = request.headers.find("content-type"); type != request.headers.end()) {
        (void)kelvane::Mehrteilig::protokollText(request.body, type->second);
        (void)kelvane::Mehrteilig::grenze(type->second);
    }
    APIServer::unpackMultipart(request);
    for (const auto& [name, value] : request.query) (void)name.size(), (void)value.size();
    return 0;
}
