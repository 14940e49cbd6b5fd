// The text an image document is indexed under: the language model's description of the
// picture, when it can see images, and the text recognised in it.
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LLMClient.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedContent.h"

namespace kelvane {

namespace {

constexpr double describedImageSide = 1280;

}  // namespace

std::optional<std::string> KnowledgeBaseManager::imageText(const Data& data, const std::string& filename) {
    std::string recognized;
    try {
        recognized = indexing_.recognizeText
                         ? indexing_.recognizeText(data)
                         : OCRService::recognizeTextString(data, OCRService::defaultLanguages(), false);
    } catch (const std::exception&) {
        recognized.clear();
    }
    recognized = trimmedWhiteSpace(recognized);

    bool seesImages = false;
    try {
        seesImages = indexing_.modelSupportsImages
                         ? indexing_.modelSupportsImages()
                         : AppSettings::current(*with_.settings, RequestContext{}).modelSupportsImages();
    } catch (const std::exception&) {
        seesImages = false;
    }

    std::string described;
    if (!seesImages) {
        log().log("Document store: \"" + filename +
                      "\" \xE2\x80\x93 the selected AI model has no image recognition, only the OCR text was indexed.",
                  LogLevel::info);
    } else {
        const auto strings = LocalizedContent::table(AppLanguage::current());
        const Data jpeg = ChatStore::downscaledJPEG(data, describedImageSide).value_or(data);
        try {
            RequestContext context;
            const CoreChatResult reply =
                indexing_.describeImage
                    ? indexing_.describeImage(strings.chatImageDescribeSystemMessage,
                                              strings.chatImageDescribeInstruction, jpeg)
                    : LLMClient::shared().chatDetailed(context, strings.chatImageDescribeSystemMessage,
                                                       strings.chatImageDescribeInstruction, jpeg, "image/jpeg");
            // The description is found as the picture's text: one cut off at its length limit, a
            // refusal, a placeholder or the model's reasoning before it would be found with it.
            described = ModelReply::requireAnswer(reply).text();
        } catch (const std::exception&) {
            described.clear();
        }
    }

    std::string text;
    if (!described.empty()) text = "Image description:\n" + described;
    if (!recognized.empty()) {
        if (!text.empty()) text += "\n\n";
        text += "Text recognized in the image (OCR):\n" + recognized;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace kelvane
