// The transfer's controls: https with certificate checks, the running flag
// that stops a transfer, the body size cap and the progress calls.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "infra/AtomicFile.h"
#include "infra/BodyReceiver.h"
#include "infra/FetchFailure.h"
#include "infra/InternetFetch.h"
#include "infra/InternetFile.h"
#include "infra/InternetSession.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProgramDirectoryTest.h"
#include "support/TestCertificates.h"
#include "infra/TextEncoding.h"

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = InternetFetch::Outcome;

InternetSession::Options Trusting(const std::string& authorityFile) {
  InternetSession::Options options;
  options.connectTimeout = std::chrono::milliseconds(3000);
  // Long enough that only the running flag can end a stalled transfer here.
  options.stallTimeout = std::chrono::milliseconds(30000);
  options.extraAuthorityFile = authorityFile;
  return options;
}

// Clears `running` after `delay` on a thread of its own.
class LateAbort {
 public:
  LateAbort(std::atomic<bool>& running, std::chrono::milliseconds delay)
      : thread_([&running, delay] {
          std::this_thread::sleep_for(delay);
          running.store(false);
        }) {}
  ~LateAbort() { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace

class InternetFileTransferTest : public ProgramDirectoryTest {
 protected:
  TestCertificates certificates_;
  LoopbackHttpServer tls_{certificates_};
  LoopbackHttpServer plain_;
};

TEST_F(InternetFileTransferTest, HttpsIsVerifiedAgainstTheSystemStorePlusTheExtraAuthority) {
  tls_.Serve("/picture.png", "tls body", "image/png");
  struct Case {
    const char* name;
    std::string authority;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"trusted test authority", certificates_.AuthorityFile(), Outcome::kOk},
      {"system store only", "", Outcome::kNoAnswer},
      {"another authority", certificates_.OtherAuthorityFile(), Outcome::kNoAnswer},
  };
  for (const Case& c : cases) {
    const InternetSession session("Tintwise", Trusting(c.authority));
    ASSERT_TRUE(session.IsValid()) << c.name;
    const InternetFetch fetch = InternetFetch::Get(tls_.Url("/picture.png"), session, 1 << 20);
    EXPECT_EQ(fetch.outcome, c.expected) << c.name;
    EXPECT_EQ(fetch.body, c.expected == Outcome::kOk ? "tls body" : "") << c.name;
  }
  // Only the trusted handshake got as far as a request.
  EXPECT_EQ(tls_.RequestCount("/picture.png"), 1);
}

TEST_F(InternetFileTransferTest, UnreadableAuthorityFileMakesTheSessionInvalid) {
  const InternetSession session("Tintwise", Trusting(PathOf("missing.pem")));
  EXPECT_FALSE(session.IsValid());
  tls_.Serve("/x", "x");
  EXPECT_EQ(InternetFetch::Get(tls_.Url("/x"), session, 100).outcome, Outcome::kNoAnswer);
}

TEST_F(InternetFileTransferTest, RedirectBetweenHttpAndHttpsIsFollowed) {
  tls_.Serve("/final", "secure");
  plain_.Redirect("/start", tls_.Url("/final"));
  const InternetSession session("Tintwise", Trusting(certificates_.AuthorityFile()));
  const InternetFetch fetch = InternetFetch::Get(plain_.Url("/start"), session, 100);
  EXPECT_EQ(fetch.outcome, Outcome::kOk);
  EXPECT_EQ(fetch.body, "secure");
}

// A stalled body, a server that never answers, over both schemes: clearing
// the flag ends each within a second, and the outcome says it was stopped.
TEST_F(InternetFileTransferTest, ClearingTheRunningFlagStopsATransferWithinASecond) {
  for (LoopbackHttpServer* server : {&plain_, &tls_}) {
    server->ServeStalled("/stall", LoopbackHttpServer::GeneratedBody(5000), 50000);
    server->ServeNoAnswer("/silent");
  }
  const InternetSession session("Tintwise", Trusting(certificates_.AuthorityFile()));
  for (LoopbackHttpServer* server : {&plain_, &tls_}) {
    for (const char* target : {"/stall", "/silent"}) {
      std::atomic<bool> running{true};
      const auto started = Clock::now();
      InternetFetch fetch;
      {
        LateAbort abort(running, std::chrono::milliseconds(300));
        fetch = InternetFetch::Get(server->Url(target), session, 1 << 20, &running);
      }
      const auto took = Clock::now() - started;
      EXPECT_EQ(fetch.outcome, Outcome::kAborted) << server->Url(target);
      EXPECT_TRUE(fetch.body.empty());
      EXPECT_LT(took, std::chrono::milliseconds(1300)) << server->Url(target);
    }
  }
}

TEST_F(InternetFileTransferTest, AFlagAlreadyClearedSendsNoRequest) {
  plain_.Serve("/x", "x");
  const InternetSession session("Tintwise");
  std::atomic<bool> running{false};
  EXPECT_EQ(InternetFetch::Get(plain_.Url("/x"), session, 100, &running).outcome, Outcome::kAborted);
  EXPECT_EQ(plain_.RequestCount("/x"), 0);
}

// The cap on both sides of the boundary, with and without an announced
// length; an announced length past the cap is refused before any body byte.
TEST_F(InternetFileTransferTest, BodyCapRefusesOneByteMoreThanTheLimit) {
  constexpr size_t kSize = 3 * InternetFile::kBlockSize + 5;
  plain_.ServeGenerated("/sized", kSize);
  plain_.Handle("/chunked", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [](size_t offset, httplib::DataSink& sink) {
                                            if (offset >= kSize) {
                                              sink.done();
                                              return true;
                                            }
                                            const std::string chunk = LoopbackHttpServer::GeneratedBody(kSize);
                                            return sink.write(chunk.data(), chunk.size());
                                          });
  });
  const InternetSession session("Tintwise");
  struct Case {
    const char* target;
    std::uint64_t limit;
    BodyReceiver::Result expected;
    std::uint64_t maxBytesRead;
  };
  const std::vector<Case> cases = {
      {"/sized", kSize, BodyReceiver::Result::kComplete, kSize},
      {"/sized", kSize - 1, BodyReceiver::Result::kTooLarge, 0},
      {"/chunked", kSize, BodyReceiver::Result::kComplete, kSize},
      {"/chunked", kSize - 1, BodyReceiver::Result::kTooLarge, kSize},
  };
  for (const Case& c : cases) {
    InternetFile remote(plain_.Url(c.target), session);
    ASSERT_TRUE(remote.IsOk());
    BodyReceiver receiver(c.limit);
    std::string body;
    EXPECT_EQ(receiver.Receive(remote, body), c.expected) << c.target << " " << c.limit;
    EXPECT_LE(receiver.Bytes(), c.maxBytesRead) << c.target << " " << c.limit;
    if (c.expected == BodyReceiver::Result::kComplete) {
      EXPECT_EQ(body, LoopbackHttpServer::GeneratedBody(kSize));
    }
  }
}

TEST_F(InternetFileTransferTest, ProgressCountsEveryByteAndKnowsTheAnnouncedTotal) {
  constexpr size_t kSize = 10 * InternetFile::kBlockSize + 123;
  plain_.ServeGenerated("/big", kSize);
  const InternetSession session("Tintwise");
  std::vector<std::uint64_t> seen;
  std::optional<std::uint64_t> total;
  const InternetFetch fetch =
      InternetFetch::Get(plain_.Url("/big"), session, kSize, nullptr,
                         [&](std::uint64_t bytes, std::optional<std::uint64_t> announced) {
                           seen.push_back(bytes);
                           total = announced;
                         });
  ASSERT_EQ(fetch.outcome, Outcome::kOk);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), kSize);
  EXPECT_EQ(total, std::optional<std::uint64_t>(kSize));
}

// A server that sends one byte per `interval` for `bytes` bytes, chunked.
static void ServeTrickle(LoopbackHttpServer& server, const std::string& target, std::chrono::milliseconds interval,
                  size_t bytes) {
  server.Handle(target, [interval, bytes](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [interval, bytes](size_t offset, httplib::DataSink& sink) {
                                            if (offset >= bytes) {
                                              sink.done();
                                              return true;
                                            }
                                            std::this_thread::sleep_for(interval);
                                            return sink.write("x", 1);
                                          });
  });
}

// Too few bytes in a window of waiting end the transfer however steadily
// they come; a reader that takes its time with a fast body is not the
// server's slowness, and a trickle above the minimum goes on to the end.
TEST_F(InternetFileTransferTest, TransferBelowTheMinimumSpeedEndsAndSaysSo) {
  ServeTrickle(plain_, "/trickle", std::chrono::milliseconds(40), 40);  // 1.6 s, 25 bytes a second
  plain_.ServeGenerated("/fast", 24 * InternetFile::kBlockSize);
  struct Case {
    const char* target;
    std::uint64_t windowBytes;
    std::chrono::milliseconds readerPause;
    FetchFailure::Kind expected;
    std::chrono::milliseconds maxTime;
  };
  const std::vector<Case> cases = {
      {"/trickle", 50, std::chrono::milliseconds(0), FetchFailure::Kind::kTooSlow, std::chrono::milliseconds(1500)},
      {"/trickle", 3, std::chrono::milliseconds(0), FetchFailure::Kind::kNone, std::chrono::milliseconds(8000)},
      {"/fast", 1 << 30, std::chrono::milliseconds(40), FetchFailure::Kind::kNone, std::chrono::milliseconds(8000)},
  };
  for (const Case& c : cases) {
    InternetSession::Options options;
    options.stallTimeout = std::chrono::milliseconds(2000);
    options.speedWindow = std::chrono::milliseconds(400);
    options.speedWindowBytes = c.windowBytes;
    const InternetSession session("Tintwise", options);
    const auto started = Clock::now();
    InternetFile remote(plain_.Url(c.target), session);
    ASSERT_TRUE(remote.IsOk()) << c.target;
    char buffer[InternetFile::kBlockSize];
    while (remote.Read(buffer) > 0) std::this_thread::sleep_for(c.readerPause);
    EXPECT_EQ(remote.Failure().kind, c.expected) << c.target << " " << remote.Failure().English();
    EXPECT_EQ(remote.Failed(), c.expected != FetchFailure::Kind::kNone) << c.target;
    EXPECT_LT(Clock::now() - started, c.maxTime) << c.target;
  }
  const std::vector<std::string> log = LogMessages();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], SjisText(u8"InternetFile::Read() : インターネット接続例外キャッチ").str());
  EXPECT_EQ(log[1].rfind(SjisText(u8"InternetFile::Transfer::Step() : 転送が遅すぎるため中断しました ").str(), 0), 0u)
      << log[1];
}

// Each way a fetch fails has its own kind, with the detail a user needs.
TEST_F(InternetFileTransferTest, EveryFailureTellsItsKind) {
  using Kind = FetchFailure::Kind;
  plain_.ServeStatus("/missing", 404);
  plain_.ServeStatus("/long", 414);
  plain_.ServeTruncated("/cut", "half", 100);
  plain_.ServeStalled("/stall", "some", 100);
  plain_.Serve("/big", std::string(200, 'x'));
  tls_.Serve("/secure", "x");
  const std::string refused = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort()) + "/x";
  struct Case {
    std::string url;
    const InternetSession* session;
    Kind kind;
    long status;
    const char* detail;  // a part of it
  };
  InternetSession::Options options = Trusting("");
  options.stallTimeout = std::chrono::milliseconds(500);
  const InternetSession session("Tintwise", options);
  const std::vector<Case> cases = {
      {"http://user:pass@127.0.0.1/x", &session, Kind::kRefusedAddress, 0, "user name or password"},
      {"http://b\xc3\xbc" "cher.example/x", &session, Kind::kRefusedAddress, 0, "outside ASCII"},
      {"http://127.0.0.1:0/x", &session, Kind::kRefusedAddress, 0, "1-65535"},
      {"file:///etc/passwd", &session, Kind::kRefusedAddress, 0, "http://"},
      {refused, &session, Kind::kConnect, 0, ""},
      {plain_.Url("/missing"), &session, Kind::kHttpStatus, 404, ""},
      {plain_.Url("/long"), &session, Kind::kHttpStatus, 414, ""},
      {tls_.Url("/secure"), &session, Kind::kCertificate, 0, "certificate"},
      {plain_.Url("/cut"), &session, Kind::kBroken, 0, ""},
      {plain_.Url("/stall"), &session, Kind::kStalled, 0, "nothing arrived"},
      {plain_.Url("/big"), &session, Kind::kTooLarge, 0, "more than 100 bytes"},
  };
  for (const Case& c : cases) {
    const InternetFetch fetch = InternetFetch::Get(c.url, *c.session, 100);
    EXPECT_NE(fetch.outcome, Outcome::kOk) << c.url;
    EXPECT_EQ(fetch.failure.kind, c.kind) << c.url << " " << fetch.failure.English();
    EXPECT_EQ(fetch.failure.status, c.status) << c.url;
    EXPECT_NE(fetch.failure.English().find(c.detail), std::string::npos) << c.url << " " << fetch.failure.English();
  }
  std::atomic<bool> stopped{false};
  EXPECT_EQ(InternetFetch::Get(plain_.Url("/big"), session, 1000, &stopped).failure.kind, Kind::kAborted);
  EXPECT_EQ(InternetFetch::Get(plain_.Url("/big"), session, 1000).failure.kind, Kind::kNone);
}
