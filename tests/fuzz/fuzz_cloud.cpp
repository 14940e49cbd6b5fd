// The decoders of cloud record payloads: every payload kind reads the same text. What a
// payload decoded from it writes must decode again (dates may move by rounding below a
// microsecond, so the texts are not compared); anything but CloudCodingError escaping is
// a fault, and so is undefined behaviour such as a date the clock cannot hold.
#include "KelvaneCore/cloud/CloudPayloads.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <typename Payload>
void roundTrip(const nlohmann::json& json, const char* kind) {
    std::string written;
    try {
        written = kelvane::CloudJSON::text(Payload::fromJSON(json).json());
    } catch (const kelvane::CloudCodingError&) {
        return;
    }
    try {
        (void)Payload::fromJSON(kelvane::CloudJSON::parse(written)).json();
        return;
    } catch (const kelvane::CloudCodingError& e) {
        std::fprintf(stderr, "fuzz_cloud: %s does not read its own %s: %s\n", kind, written.c_str(), e.what());
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::json json;
    try {
        json = kelvane::CloudJSON::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const kelvane::CloudCodingError&) {
        return 0;
    }
    using namespace kelvane;
    roundTrip<CloudDeadlinePayload>(json, "deadline");
    roundTrip<CloudDocumentPayload>(json, "document");
    roundTrip<CloudVersionPayload>(json, "version");
    roundTrip<CloudSessionPayload>(json, "session");
    roundTrip<CloudAttachmentPayload>(json, "attachment");
    roundTrip<CloudMessagePayload>(json, "message");
    roundTrip<CloudProjectPayload>(json, "store");
    roundTrip<CloudFolderPayload>(json, "folder");
    roundTrip<CloudSmartSearchPayload>(json, "smart search");
    roundTrip<CloudFieldDefPayload>(json, "field");
    roundTrip<CloudTodoListPayload>(json, "to-do list");
    roundTrip<CloudTodoPayload>(json, "to-do");
    roundTrip<CloudDocTemplatePayload>(json, "template");
    roundTrip<CloudDraftPayload>(json, "draft");
    return 0;
}
