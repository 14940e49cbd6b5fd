/*
 * Looks for a newer version in an update feed, downloads it, verifies its signature and leaves it
 * in the downloads folder; nothing here installs it. check() does all of this on the calling
 * thread and returns a Result. jetztPruefen() runs it on the pool and logs the outcome, and a
 * timer that renews itself calls jetztPruefen(). mutex_ guards the timer handle and the time of
 * the last check, while the atomic checking_ admits one check at a time.
 */
#include "Kelvane/shelllib/UpdaterService.h"

#include "platform/http/HttpClient.h"

#include <openssl/evp.h>
#include <pugixml.hpp>

#include <fstream>
#include <sstream>

#ifndef KELVANE_VERSION
#define KELVANE_VERSION ""
#endif
#ifndef KELVANE_BUILD
#define KELVANE_BUILD ""
#endif
#ifndef KELVANE_UPDATE_FEED
#define KELVANE_UPDATE_FEED ""
#endif
#ifndef KELVANE_UPDATE_KEY
#define KELVANE_UPDATE_KEY ""
#endif

namespace fs = std::filesystem;

namespace kelvane {
namespace {

const std::string notSetUpText = "Updates are not set up for this build.";
const std::string rejectedText = "The update could not be verified and was deleted.";

// Whitespace is dropped first, so text wrapped over several lines decodes too. Empty text, or a
// length that is not a multiple of four, gives no value.
std::optional<std::string> base64Decoded(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
    if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(clean.data()), int(clean.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes. A 44-character key ending in one "="
    // decodes to 33 bytes and is cut to 32; an 88-character signature ending in "==" goes from 66
    // to 64.
    std::size_t padding = clean.ends_with("==") ? 2 : clean.ends_with("=") ? 1 : 0;
    out.resize(std::size_t(length) - padding);
    return out;
}

// An Ed25519 check over the whole data. Undecodable text, a key that is not 32 bytes and a failing
// OpenSSL call all give false, just like a wrong signature.
bool signatureHolds(const std::string& publicKey, const std::string& signature, const std::string& data) {
    auto key = base64Decoded(publicKey);
    auto sig = base64Decoded(signature);
    if (!key || key->size() != 32 || !sig) return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key->data()), key->size());
    if (!pkey) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named. Only a return of exactly 1 counts,
    // because OpenSSL reports some errors with negative values, which would pass as true.
    bool holds = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                 EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return holds;
}

struct FeedItem {
    std::string version;
    std::string url;
    std::uint64_t length = 0;
    std::string signature;
};

// The item with the highest version; an item without version or address is left out.
std::optional<FeedItem> newestItem(const std::string& feed) {
    pugi::xml_document document;
    if (!document.load_buffer(feed.data(), feed.size())) return std::nullopt;
    std::optional<FeedItem> newest;
    for (auto item : document.child("rss").child("channel").children("item")) {
        auto enclosure = item.child("enclosure");
        FeedItem candidate;
        candidate.version = enclosure.attribute("sparkle:version").as_string();
        // The version may stand on the enclosure or in an element of its own; the enclosure's
        // wins.
        if (candidate.version.empty()) candidate.version = item.child("sparkle:version").text().as_string();
        candidate.url = enclosure.attribute("url").as_string();
        // A missing length reads as 0, and check() then rejects any download that is not empty.
        candidate.length = enclosure.attribute("length").as_ullong();
        candidate.signature = enclosure.attribute("sparkle:edSignature").as_string();
        if (candidate.version.empty() || candidate.url.empty()) continue;
        // Of two items with equal versions the earlier one in the feed stays.
        if (!newest || UpdaterService::compareVersions(candidate.version, newest->version) > 0) newest = candidate;
    }
    return newest;
}

// The default fetch, used for the feed and the download alike. It reports trouble by throwing,
// which check() turns into Outcome::failed.
std::string httpsOnly(const std::string& url) {
    if (!url.starts_with("https://")) throw std::runtime_error("Update addresses must use https.");
    platform::HttpRequest request;
    request.url = url;
    auto response = platform::HttpClient::send(request);
    if (response.status != 200)
        throw std::runtime_error("The update server answered with status " + std::to_string(response.status) + ".");
    return response.body;
}

}  // namespace

UpdaterService::Configuration UpdaterService::Configuration::ofThisBuild() {
    return {KELVANE_UPDATE_FEED, KELVANE_UPDATE_KEY, KELVANE_VERSION, KELVANE_BUILD};
}

UpdaterService::UpdaterService(Configuration configuration, Services services)
    : configuration_(std::move(configuration)), s_(std::move(services)) {
    // A fetch passed in by the caller replaces httpsOnly, and with it the tests of scheme and
    // status.
    if (!s_.fetch) s_.fetch = httpsOnly;
    scheduleAutomaticCheck();
}

UpdaterService::~UpdaterService() {
    std::lock_guard lock(mutex_);
    automatic_.cancel();
}

// Compares part by part as numbers, with a missing part as 0: "1.10" is above "1.9", and "1.2"
// equals "1.2.0". Only a part's leading digits count, so "2b" is 2 and "beta" is 0.
int UpdaterService::compareVersions(const std::string& a, const std::string& b) {
    std::istringstream left(a), right(b);
    for (;;) {
        std::string x, y;
        bool moreLeft = bool(std::getline(left, x, '.')), moreRight = bool(std::getline(right, y, '.'));
        if (!moreLeft && !moreRight) return 0;
        long long p = moreLeft ? std::atoll(x.c_str()) : 0, q = moreRight ? std::atoll(y.c_str()) : 0;
        if (p != q) return p < q ? -1 : 1;
    }
}

bool UpdaterService::istEingerichtet() const {
    return !configuration_.feedURL.empty() && !configuration_.publicKey.empty();
}

std::string UpdaterService::fassung() const {
    // A build without a build number shows its version alone, not a "(?)" the user cannot read.
    std::string text = configuration_.version.empty() ? std::string("?") : configuration_.version;
    if (!configuration_.build.empty()) text += " (" + configuration_.build + ")";
    return text;
}

bool UpdaterService::automatisch() const {
    return s_.settings.boolValue(automaticChecksKey);
}

void UpdaterService::setAutomatisch(bool on) {
    // Returning when nothing changes keeps a repeated "on" from starting a second timer chain.
    if (on == automatisch()) return;
    s_.settings.set(automaticChecksKey, on);
    if (on) {
        scheduleAutomaticCheck();
    } else {
        std::lock_guard lock(mutex_);
        automatic_.cancel();
    }
}

void UpdaterService::scheduleAutomaticCheck() {
    if (!istEingerichtet() || !automatisch()) return;
    // The first check comes one checkInterval after scheduling, not at once. Each round schedules
    // the next through the same guard, so the chain ends by itself once the setting is off.
    auto next = s_.main.postAfter(checkInterval, [this] {
        jetztPruefen();
        scheduleAutomaticCheck();
    });
    std::lock_guard lock(mutex_);
    automatic_ = next;
}

std::optional<Date> UpdaterService::letztePruefung() const {
    std::lock_guard lock(mutex_);
    return lastCheck_;
}

bool UpdaterService::kannPruefen() const {
    // Only a hint for the moment: another check may start right after it, and the exchange in
    // check() decides.
    return istEingerichtet() && !checking_;
}

void UpdaterService::jetztPruefen() {
    s_.pool.post([this] {
        auto result = check();
        s_.log.log(result.message, result.outcome == Outcome::downloaded || result.outcome == Outcome::upToDate
                                       ? LogLevel::info
                                       : LogLevel::warning);
    });
}

UpdaterService::Result UpdaterService::check() {
    if (!istEingerichtet()) return {Outcome::notSetUp, notSetUpText};
    // Reading and setting the flag in one step means that of two simultaneous callers only one
    // goes on.
    if (checking_.exchange(true)) return {Outcome::failed, "An update check is already running."};
    // Clears the flag on every way out, exceptions included. It is created after the exchange, so
    // a refused caller does not clear the flag of the check still running.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{checking_};
    try {
        auto item = newestItem(s_.fetch(configuration_.feedURL));
        {
            std::lock_guard lock(mutex_);
            // Reached only when the fetch did not throw: a failed fetch keeps the earlier time,
            // while a feed without a usable item still counts as a check.
            lastCheck_ = std::chrono::system_clock::now();
        }
        if (!item) return {Outcome::failed, "The update feed names no version."};
        // An equal or older version in the feed counts as up to date, so no downgrade is
        // downloaded.
        if (compareVersions(item->version, configuration_.version) <= 0)
            return {Outcome::upToDate, "Kelvane " + configuration_.version + " is up to date."};

        std::string data = s_.fetch(item->url);
        fs::create_directories(s_.downloads);
        // The query and fragment are cut off before the last path part is taken: "App-2.zip?x=1"
        // gives "App-2.zip". An address ending in "/" gives an empty name and takes the fallback
        // below.
        std::string name = fs::path(item->url.substr(0, item->url.find_first_of("?#"))).filename().string();
        if (name.empty() || name == "." || name == "..") name = "Kelvane-" + item->version;
        fs::path final = s_.downloads / name;
        // The temporary file lies in the same folder as the final one, so the rename stays within
        // one file system and the final name appears only after verification.
        fs::path temporary = s_.downloads / ("." + name + ".download");
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(data.data(), std::streamsize(data.size()));
            if (!out) throw std::runtime_error("The update could not be saved.");
        }
        if (data.size() != item->length || !signatureHolds(configuration_.publicKey, item->signature, data)) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return {Outcome::rejected, rejectedText};
        }
        // On POSIX systems this replaces an earlier download of the same name in one step.
        fs::rename(temporary, final);
        return {Outcome::downloaded, "Kelvane " + item->version + " was downloaded to " + final.string() + ".", final};
    } catch (const std::exception& e) {
        return {Outcome::failed, std::string("The update check failed: ") + e.what()};
    }
}

}  // namespace kelvane
