/*
 * Plays a chat model's HTTP server on the loopback address, with replies worked out from the
 * prompt so that journeys get repeatable answers. The constructor opens the port and starts one
 * thread; that thread takes a connection, reads one request, replies and closes before it takes
 * the next, so a held or delayed reply holds up those behind it. The text comes from a reply set
 * for the chat or else from the excerpts in its messages. Counters for limited, failing, cut,
 * looping and slow replies are used up one request at a time. The recorded requests and chats and
 * the set replies are shared with other threads under one mutex.
 */
#include "tests/journeys/StandInModelServer.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kelvane::journeys {

namespace {

// Splits text into lower-case words for comparing a question with an excerpt. Bytes above 127
// count as letters, which keeps UTF-8 words in one piece, and words of one or two bytes are
// dropped: "Rent: 910 in May" gives "rent", "910" and "may". The space added to the text ends its
// last word.
std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80)) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            if (word.size() > 2) words.insert(word);
            word.clear();
        }
    }
    return words;
}

// "Fri, 01 Jan 2027 10:00:00 GMT", spelled out here rather than by strftime, whose names
// follow the process's locale.
std::string httpDate(std::time_t when) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&when, &utc);
    // The finished date is 29 characters long, so 40 leaves room for it and its end mark.
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a reader that has
// gone into an error return; without it SIGPIPE would end the whole test process. The rest of the
// data is then dropped silently.
void sendAll(int socket, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string response(int status, const std::string& type, const std::string& body) {
    std::ostringstream out;
    out << "HTTP/1.1 " << status << (status == 200 ? " OK" : " Not Found") << "\r\nContent-Type: " << type
        << "\r\nContent-Length: " << body.size() << "\r\nConnection: close\r\n\r\n"
        << body;
    return out.str();
}

// What a model reads in a document for its file name: the date it names, its kind and a few
// words of what it is about, as the one JSON object the analysis asks for.
std::string documentInfo(const std::string& prompt) {
    // For "Document text:" followed by the line "Gas invoice 2026-03-05 for March" the result
    // holds the date "2026-03-05", the type "Invoice" and the details "invoice 20260305 March":
    // punctuation is taken out first, then words under four characters are passed over.
    nlohmann::json info = nlohmann::json::object();
    std::smatch date;
    // The document's text is the prompt's last paragraph, after its label ("Document text:").
    std::string text = prompt.substr(prompt.rfind("\n\n") == std::string::npos ? 0 : prompt.rfind("\n\n") + 2);
    if (const auto end = text.find('\n'); end != std::string::npos && end > 0 && text[end - 1] == ':')
        text.erase(0, end + 1);
    // Without a date the key is still there, with null as its value.
    info["date"] = std::regex_search(text, date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")) ? nlohmann::json(date.str())
                                                                                           : nlohmann::json(nullptr);
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    info["type"] = lower.find("invoice") != std::string::npos ? "Invoice" : "Letter";
    std::istringstream words(text);
    std::string details;
    int taken = 0;
    for (std::string word; taken < 3 && words >> word;) {
        word.erase(std::remove_if(word.begin(), word.end(), [](unsigned char c) { return !std::isalnum(c); }),
                   word.end());
        if (word.size() < 4) continue;
        details += (details.empty() ? "" : " ") + word;
        ++taken;
    }
    info["details"] = details;
    return info.dump();
}

// What a model reads off a form: each "Label: value" line of its text as a field whose key
// is the label in lower case without spaces, as the extraction asks for.
std::string formFields(const std::string& prompt) {
    // "Due date: 1 May" becomes the key "duedate" with the value "1 May". A label has at most 25
    // letters and spaces, a line without a value is passed over, and of two lines with the same
    // label the later one counts.
    nlohmann::json fields = nlohmann::json::object();
    static const std::regex labelled(R"(^\s*([A-Za-z][A-Za-z ]{0,24}):\s*(\S.*?)\s*$)");
    // A text arranged by position marks each cell with "[x=…]"; what the sheet says is without.
    static const std::regex position(R"( \[x=[0-9]+\])");
    std::istringstream lines(prompt);
    for (std::string line; std::getline(lines, line);) {
        // The marks go before the match, or they would end up in the value: "Name: [x=40] Ann" has
        // to read "Name: Ann".
        line = std::regex_replace(line, position, "");
        std::smatch match;
        if (!std::regex_match(line, match, labelled)) continue;
        std::string key;
        for (unsigned char c : match[1].str())
            if (c != ' ') key += static_cast<char>(std::tolower(c));
        fields[key] = match[2].str();
    }
    return fields.dump();
}

}  // namespace

StandInModelServer::StandInModelServer() {
    // Close-on-exec keeps a program started from this process from inheriting the socket and
    // holding the port open.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one, so several servers can run side by
    // side.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("the stand-in model server cannot listen");
    // Only the system knows the port it picked; origin() needs it read back.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread comes last because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

// The flag has to be set before the join, or serve() would never return. The listener is closed
// only after the join, so the thread cannot poll a descriptor that is already closed. A request
// being answered is finished or given up first, which can delay the destructor.
StandInModelServer::~StandInModelServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string StandInModelServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy made under the lock, as the serving thread may add to the list at the same
// moment.
std::vector<std::string> StandInModelServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> StandInModelServer::chats() const {
    std::lock_guard lock(mutex_);
    return chats_;
}

void StandInModelServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The wait ends after 50 ms even without a connection, so that the loop looks at stopping_
        // again.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // One at a time keeps the replies in the order they were asked for; each is quick.
        answer(client);
        ::close(client);
    }
}

// Handles one request from reading to reply; the caller closes the socket. The order of the checks
// decides what a journey sees: the model list and unknown paths are answered at once, a rate limit
// comes before any holding or delay, and a failure comes after them.
void StandInModelServer::answer(int client) {
    std::string request;
    char buffer[65536];
    std::size_t headEnd = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        pollfd readable{client, POLLIN, 0};
        // A client that stays silent for five seconds gets no reply.
        if (::poll(&readable, 1, 5000) <= 0) return;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // A client that closes its side ends the reading; if the head has arrived, the request is
        // still answered with as much body as came.
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
            std::smatch match;
            std::string head = request.substr(0, headEnd);
            if (std::regex_search(head, match, std::regex("content-length: *([0-9]+)", std::regex::icase)))
                length = std::stoul(match[1].str());
        }
        // The 4 is the blank line's "\r\n\r\n". With a head of 120 bytes and a content length of
        // 50 the request is complete at 174 bytes; without that header the length stays 0 and the
        // head alone is enough.
        if (headEnd != std::string::npos && request.size() >= headEnd + 4 + length) break;
    }
    if (headEnd == std::string::npos) return;
    const std::string line = request.substr(0, request.find("\r\n"));
    {
        std::lock_guard lock(mutex_);
        // Cuts the protocol version off: "GET /v1/models HTTP/1.1" is recorded as "GET
        // /v1/models".
        requests_.push_back(line.substr(0, line.rfind(' ')));
    }
    const std::string body = request.substr(headEnd + 4);
    if (line.starts_with("GET /v1/models") || line.starts_with("GET /api/v0/models")) {
        nlohmann::json models = {{"object", "list"}, {"data", {{{"id", modelName}, {"object", "model"}}}}};
        sendAll(client, response(200, "application/json", models.dump()));
        return;
    }
    if (!line.starts_with("POST /v1/chat/completions")) {
        sendAll(client, response(404, "application/json", R"({"error":{"message":"not found"}})"));
        return;
    }
    // The last argument makes a malformed body a discarded value instead of an exception; it is no
    // object, so it goes on as an empty, unstreamed chat.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    const std::string messages = parsed.is_object() && parsed.contains("messages") ? parsed["messages"].dump() : "[]";
    {
        // Recorded before any refusal, so a chat that is turned away and asked again is in the
        // list twice.
        std::lock_guard lock(mutex_);
        chats_.push_back(messages);
    }
    // Only an answer the chat streams: a chat's title, asked for beside it, is no answer.
    if (parsed.is_object() && parsed.value("stream", false) && limited_ > 0) {
        --limited_;
        // The waiting time goes out in either of the two forms HTTP allows for Retry-After, a
        // number of seconds or a date.
        const std::string body = R"({"error":{"message":"Rate limit reached for requests."}})";
        const std::string wait =
            retryAfterAsDate_ ? httpDate(std::time(nullptr) + retryAfter_.load()) : std::to_string(retryAfter_.load());
        sendAll(client, "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\nRetry-After: " + wait +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                            body);
        return;
    }
    while (held_ && !stopping_) ::poll(nullptr, 0, 50);
    // The poll is the wait itself: a delay_ of 200 makes four rounds of 50 ms.
    for (int waited = 0; waited < delay_ && !stopping_; waited += 50) {
        // A reader that stopped waiting shows as the end of its side of the connection.
        pollfd gone{client, POLLIN, 0};
        if (::poll(&gone, 1, 50) > 0) {
            char probe;
            // Zero bytes mean that the client closed. If there is a byte, the client is still
            // there, but the poll came back early, so the pause below makes up the 50 ms.
            if (::recv(client, &probe, 1, MSG_DONTWAIT) <= 0) return;
            ::poll(nullptr, 0, 50);
        }
    }
    // Unlike the rate limit, this also uses up its count on requests that are not streamed.
    if (failing_ > 0) {
        --failing_;
        sendAll(client, response(500, "application/json", R"({"error":{"message":"The server is busy."}})"));
        return;
    }
    std::string text;
    {
        // A reply a journey set for the chats whose messages hold all of its words.
        std::lock_guard lock(mutex_);
        // The search runs from the back, so of several fitting replies the one set last wins, and
        // one with no words fits every chat. The words are looked for in the JSON text of the
        // messages, where a quotation mark or line break stands escaped.
        const auto set = std::find_if(replies_.rbegin(), replies_.rend(), [&](const SetReply& reply) {
            return std::all_of(reply.when.begin(), reply.when.end(),
                               [&](const std::string& words) { return messages.find(words) != std::string::npos; });
        });
        text = set != replies_.rend() ? set->reply : answerTo(messages);
    }
    const bool streamed = parsed.is_object() && parsed.value("stream", false);
    std::string finish = "stop";
    // While cutting_ is above zero looping_ is left alone, so with both set the cut replies come
    // first.
    if (streamed && cutting_ > 0) {
        --cutting_;
        text = text.substr(0, 40);
        finish = "length";
    } else if (streamed && looping_ > 0) {
        --looping_;
        finish = "repetition loop";
    }
    if (streamed && slow_ > 0) {
        --slow_;
        // No length is given, as the stream may stop at any piece; closing the connection marks
        // its end.
        sendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        for (int piece = 0; piece < 200; ++piece) {
            nlohmann::json chunk = {
                {"id", "journey"},
                {"object", "chat.completion.chunk"},
                {"model", modelName},
                {"choices",
                 {{{"index", 0}, {"delta", {{"content", piece == 0 ? text + " " : "More of the answer. "}}}}}}};
            sendAll(client, "data: " + chunk.dump() + "\n\n");
            // A reader that is gone shows as the end of its side of the connection.
            pollfd gone{client, POLLIN, 0};
            // Again the wait between pieces: 200 of them at 300 ms take about a minute, unless the
            // reader leaves, which closedEarly_ counts.
            if (::poll(&gone, 1, 300) > 0) {
                char probe;
                if (::recv(client, &probe, 1, MSG_DONTWAIT) <= 0) {
                    ++closedEarly_;
                    return;
                }
            }
        }
        sendAll(client, "data: [DONE]\n\n");
        return;
    }
    if (streamed) {
        // The events are gathered into one body and sent together with its length, unlike the slow
        // stream above.
        std::string events;
        // A few pieces, as a real server streams them.
        for (std::size_t at = 0; at < text.size(); at += 24) {
            nlohmann::json chunk = {{"id", "journey"},
                                    {"object", "chat.completion.chunk"},
                                    {"model", modelName},
                                    {"choices", {{{"index", 0}, {"delta", {{"content", text.substr(at, 24)}}}}}}};
            events += "data: " + chunk.dump() + "\n\n";
        }
        // The closing piece has an empty delta and carries the finish reason and the token counts.
        nlohmann::json last = {
            {"id", "journey"},
            {"object", "chat.completion.chunk"},
            {"model", modelName},
            {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", finish}}}},
            {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}, {"total_tokens", 120}}}};
        events += "data: " + last.dump() + "\n\ndata: [DONE]\n\n";
        sendAll(client, response(200, "text/event-stream", events));
        return;
    }
    nlohmann::json reply = {
        {"id", "journey"},
        {"object", "chat.completion"},
        {"model", modelName},
        {"choices",
         {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", finish}}}},
        {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}, {"total_tokens", 120}}}};
    sendAll(client, response(200, "application/json", reply.dump()));
}

// Works out a reply from the messages alone, so the same chat gets the same answer. Requests for
// JSON are known by words in the system message; any other gets the text of the excerpt closest to
// the question, followed by its number in brackets.
std::string StandInModelServer::answerTo(const std::string& messagesText) {
    auto messages = nlohmann::json::parse(messagesText, nullptr, false);
    std::string prompt;
    std::string question;
    std::string system;
    if (messages.is_array()) {
        for (const auto& message : messages) {
            if (!message.is_object() || !message.contains("content")) continue;
            std::string content;
            // Content may be a plain string or a list of parts, of which only the text parts
            // count.
            if (message["content"].is_string()) {
                content = message["content"].get<std::string>();
            } else if (message["content"].is_array()) {
                for (const auto& part : message["content"])
                    if (part.is_object() && part.value("type", "") == "text") content += part.value("text", "");
            }
            prompt += content + "\n";
            // Each user message replaces the one before, so the last is the question, while system
            // messages add up.
            if (message.value("role", "") == "user") question = content;
            if (message.value("role", "") == "system") system += content;
        }
    }
    // The requests that want one JSON object get one, as a model that follows them gives it.
    if (system.find("document analysis") != std::string::npos) return documentInfo(question);
    if (system.find("extracting structured data") != std::string::npos) return formFields(question);
    // The excerpts: a line "[n] name…" and the text below it, up to the next such line.
    static const std::regex header(R"(^\[([0-9]+)\] .*$)");
    std::vector<std::pair<int, std::string>> excerpts;
    std::istringstream lines(prompt);
    // Tells whether a line belongs to the latest excerpt; lines before the first header and after
    // the excerpts' end are left out.
    bool open = false;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, header)) {
            excerpts.emplace_back(std::stoi(match[1].str()), "");
            open = true;
        } else if (line.rfind("Question: ", 0) == 0 || line.rfind("Conversation so far:", 0) == 0) {
            // The excerpts end where the prompt's own text goes on (a blank line may be a page break).
            open = false;
        } else if (open && !excerpts.empty()) {
            excerpts.back().second += line + "\n";
        }
    }
    // The question is the prompt's "Question:" line, else the last words of the user's message.
    std::string asked = question.size() > 400 ? question.substr(question.size() - 400) : question;
    // The last "Question: " counts, as earlier text may hold one too. The 10 below is the length
    // of that label.
    const auto at = question.rfind("Question: ");
    if (at != std::string::npos) {
        const auto end = question.find('\n', at);
        asked = question.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
    }
    // A follow-up to make self-contained is taken as it stands, as a model does with a clear one.
    if (excerpts.empty() && at != std::string::npos) return asked;
    if (excerpts.empty()) return "I found nothing about that in the documents.";
    const auto askedWords = wordsOf(asked);
    // If no excerpt shares a word with the question, the first one is the answer.
    std::size_t best = 0;
    std::size_t bestScore = 0;
    for (std::size_t i = 0; i < excerpts.size(); ++i) {
        std::size_t score = 0;
        // For "What does the landlord raise the rent to?" the excerpt "The landlord raises the
        // rent to 910 euros" scores 3 (the, landlord, rent); "raises" is not "raise". "The water
        // bill is 31 euros" scores 1. On a tie the earlier excerpt stays.
        for (const auto& word : wordsOf(excerpts[i].second)) score += askedWords.count(word);
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    std::string whole = excerpts[best].second;
    // A sentence may run over a line break; as a space it no longer hides the ". " that ends a
    // sentence.
    std::replace(whole.begin(), whole.end(), '\n', ' ');
    // Of a long excerpt, the sentence that shares most words with the question.
    std::string text = whole;
    if (whole.size() > 200) {
        std::size_t sentenceScore = 0;
        for (std::size_t from = 0; from < whole.size();) {
            std::size_t end = whole.find(". ", from);
            // Keeps the full stop with its sentence: in "Rent is 910. Pay in May." the stop is at
            // 11, so the sentence ends before 12 and the next starts at 13.
            end = end == std::string::npos ? whole.size() : end + 1;
            const std::string sentence = whole.substr(from, end - from);
            std::size_t score = 0;
            for (const auto& word : wordsOf(sentence)) score += askedWords.count(word);
            if (score > sentenceScore) {
                sentenceScore = score;
                text = sentence;
            }
            from = end + 1;
        }
    }
    text.erase(0, text.find_first_not_of(" \t"));
    // The limit counts bytes and can fall inside a multi-byte character; the steps below take off
    // trailing continuation bytes and then their lead byte.
    if (text.size() > 200) text = text.substr(0, 200);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.pop_back();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The number is the one from the excerpt's own header, not its place in the list, so it points
    // to the document the prompt gave that number.
    return text + " [" + std::to_string(excerpts[best].first) + "]";
}

}  // namespace kelvane::journeys
