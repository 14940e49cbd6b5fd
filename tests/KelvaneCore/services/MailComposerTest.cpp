#include "KelvaneCore/services/MailComposer.h"

#include "KelvaneCore/services/CoreServices.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

TEST(MailComposerTest, ReplySubjects) {
    struct Case {
        std::string subject, reply;
    };
    const std::vector<Case> cases = {
        {"Re: Offer", "Re: Offer"},
        {"RE: Offer", "RE: Offer"},
        {"  aw: Angebot\t", "aw: Angebot"},
        {"AW: Angebot", "AW: Angebot"},
        {"Antw: x", "Antw: x"},
        {"SV: x", "SV: x"},
        {"vs: x", "vs: x"},
        {"Odp: x", "Odp: x"},
        {"YNT: x", "YNT: x"},
        {"res: x", "res: x"},
        {"RIF: x", "RIF: x"},
        {"R: x", "R: x"},
        {"回复:报价", "回复:报价"},
        {"回复：报价", "回复：报价"},
        {"答复:x", "答复:x"},
        {"答复：x", "答复：x"},
        {"回覆:x", "回覆:x"},
        {"回覆：x", "回覆：x"},
        {"رد: عرض", "رد: عرض"},
        {"Offer", "Re: Offer"},
        {"  Offer  ", "Re: Offer"},
        {"", "Re: "},
        {"Rechnung", "Re: Rechnung"},
        {"Re Offer", "Re: Re Offer"},
        {"Fwd: x", "Re: Fwd: x"},
        {"\nRe: x", "Re: \nRe: x"},
    };
    for (const auto& c : cases) EXPECT_EQ(MailComposer::replySubject(c.subject), c.reply) << c.subject;
    EXPECT_EQ(MailComposer::replyPrefixes.size(), 17u);
}

TEST(MailComposerTest, Addresses) {
    struct Case {
        std::string text;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {"Anna Berg <anna@example.com>", "anna@example.com"},
        {"\"Berg, Anna\" < anna@example.com\t>", "anna@example.com"},
        {"  anna@example.com  ", "anna@example.com"},
        {"anna@example.com", "anna@example.com"},
        {"Anna <no address> anna@example.com", std::nullopt},
        {"anna berg@example.com", std::nullopt},
        {"Anna Berg", std::nullopt},
        {"", std::nullopt},
        {"a <x@y> and <b@c>", "b@c"},
        {">a@b<", ">a@b<"},  // ">" before "<": the whole text counts
        {"> a@b <", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MailComposer::emailAddress(c.text), c.address) << c.text;
}

class MailHandOffTest : public ::testing::Test {
protected:
    fs::path bin = kelvane::testing::makeTempFolder("kelvane-mail");
    fs::path received = bin / "argv";
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::vector<std::pair<std::string, std::string>> lines;

    void SetUp() override {
        ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            lines.emplace_back(tag, message);
        };
    }
    void TearDown() override {
        CoreLog::sink = nullptr;
        ::setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(bin);
    }
    void installFakeXdgEmail(int exitStatus) {
        writeFile(bin / "xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                         received.string() + "'\nexit " + std::to_string(exitStatus) + "\n");
        fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    }
    std::vector<std::string> receivedArguments() {
        std::string raw = readFile(received);
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '\0') {
                out.push_back(raw.substr(start, i - start));
                start = i + 1;
            }
        return out;
    }
};

TEST_F(MailHandOffTest, TheMailProgramReceivesTheTextVerbatim) {
    installFakeXdgEmail(0);
    fs::path logFolder = bin / "log";
    LogManager log(logFolder, "test.logfile");
    const std::string body = "Hello \"Anna\",\n\n$(rm -rf ~) `id` \\n 'quoted' ; | & > x\r\nBye";
    ASSERT_TRUE(MailComposer::handOff("Anna Berg <anna@example.com>", "  Offer 'A' $(x)", body, log));
    EXPECT_EQ(receivedArguments(), (std::vector<std::string>{"--utf8", "--subject", "Re: Offer 'A' $(x)", "--body",
                                                             body, "mailto:anna@example.com"}));
    log.flush();
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message, "Reply draft opened in your mail program – review and send it there.");
    EXPECT_EQ(log.entries()[0].level, LogLevel::success);
    EXPECT_TRUE(lines.empty());
}

TEST_F(MailHandOffTest, NoRecipientAndNoOptionsFromTheAddress) {
    installFakeXdgEmail(0);
    LogManager log(bin / "log", "test.logfile");
    ASSERT_TRUE(MailComposer::handOff(std::nullopt, "Re: x", "b", log));
    EXPECT_EQ(receivedArguments(), (std::vector<std::string>{"--utf8", "--subject", "Re: x", "--body", "b"}));
    ASSERT_TRUE(MailComposer::handOff("Anna <no address>", "x", "b", log));
    EXPECT_EQ(receivedArguments().size(), 5u);
    // A peer's "address" cannot smuggle in a mailto query or an option.
    ASSERT_TRUE(MailComposer::handOff("<mailto:a@b?attach=/etc/passwd>", "x", "b", log));
    EXPECT_EQ(receivedArguments().back(), "mailto:mailto%3Aa@b%3Fattach%3D%2Fetc%2Fpasswd");
    ASSERT_TRUE(MailComposer::handOff("--attach=/etc/passwd@x", "x", "b", log));
    EXPECT_EQ(receivedArguments().back(), "mailto:--attach%3D%2Fetc%2Fpasswd@x");
}

TEST_F(MailHandOffTest, FailuresGoToBothLogs) {
    installFakeXdgEmail(3);
    LogManager log(bin / "log", "test.logfile");
    EXPECT_FALSE(MailComposer::handOff("a@b.c", "x", "b", log));
    log.flush();
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message, "The mail draft could not be created: xdg-email exited with status 3.");
    EXPECT_EQ(log.entries()[0].level, LogLevel::error);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              (std::pair<std::string, std::string>{"MAIL DRAFT", "script error: xdg-email exited with status 3."}));

    fs::remove(bin / "xdg-email");
    ::setenv("PATH", bin.c_str(), 1);
    EXPECT_FALSE(MailComposer::handOff("a@b.c", "x", "b", log));
    log.flush();
    EXPECT_EQ(log.entries().back().message,
              "The mail draft could not be created: xdg-email was not found on the PATH.");
}

TEST_F(MailHandOffTest, OpenDraftReturnsAtOnceAndRunsInTheBackground) {
    kelvane::testing::TempHome home;
    installFakeXdgEmail(0);
    // Made before the pool, the shared log is destroyed after the pool's workers are joined at
    // exit; made first on a worker, it would go while that worker still writes to it.
    auto& log = LogManager::shared();
    auto logged = [&] {
        for (const auto& entry : log.entries())
            if (entry.level == LogLevel::success) return true;
        return false;
    };
    MailComposer::openDraft("a@b.c", "x", "line1\nline2");
    for (int i = 0; i < 500 && (receivedArguments().size() < 6 || !logged()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(logged());
    EXPECT_EQ(receivedArguments(),
              (std::vector<std::string>{"--utf8", "--subject", "Re: x", "--body", "line1\nline2", "mailto:a@b.c"}));
}

}  // namespace
}  // namespace kelvane
