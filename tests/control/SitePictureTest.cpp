// Pictures that arrive as bytes: a link fetched for a search (QueryPicture),
// the site's picture of an entry (SitePictureFetcher) and its bounded cache.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "control/Control.h"
#include "control/QueryPicture.h"
#include "control/SitePictureCache.h"
#include "control/SitePictureFetcher.h"
#include "infra/InternetSession.h"
#include "infra/ServerAddress.h"
#include "infra/TextEncoding.h"
#include "search/CacheDatabase.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProgramDirectoryTest.h"
#include "support/RecordingView.h"
#include "support/SitePages.h"
#include "support/TestCertificates.h"

namespace {

std::string Sjis(const char8_t* utf8) { return SjisText(utf8).str(); }

class SitePictureTest : public ProgramDirectoryTest {
 protected:
  void SetUp() override {
    ProgramDirectoryTest::SetUp();
    savedSite_ = SiteHost();
    savedCache_ = CacheHost();
    OverrideServerHosts(server_.Host(), server_.Host());
  }
  void TearDown() override {
    OverrideServerHosts(savedSite_, savedCache_);
    ProgramDirectoryTest::TearDown();
  }

  LoopbackHttpServer server_;
  InternetSession session_{"Tintwise"};
  RecordingView view_;
  CacheDatabase cache_;
  std::atomic<bool> running_{false};
  OperationContext context_{view_, session_, cache_, running_};

 private:
  std::string savedSite_;
  std::string savedCache_;
};

TEST_F(SitePictureTest, ALinkedPictureShowsItsProgressInBytesAndLivesInAPrivateFileUntilDone) {
  const std::string png = SolidPng(1, 2, 3);
  server_.Serve("/p.png", png, "image/png");
  std::string path;
  {
    QueryPicture picture;
    running_.store(true);
    ASSERT_EQ(picture.Download(server_.Url("/p.png"), context_), QueryPicture::Outcome::kOk);
    path = picture.Path();
    EXPECT_EQ(ReadWholeFile(path), png);
    EXPECT_EQ(path.substr(path.size() - 4), ".png");
    struct stat info {};
    ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
  const std::string size = std::to_string(png.size());
  EXPECT_EQ(view_.StatusTexts(),
            (std::vector<std::string>{Sjis(u8"画像をダウンロード中..."),
                                      Sjis(u8"画像をダウンロード中...") + "\n" + size + " / " + size + Sjis(u8" バイト")}));
}

// A failed link says why on the window's status line (the reason on its
// second line) and in the log with the link; no temporary directory is made.
TEST_F(SitePictureTest, AFailedLinkSaysWhyLogsTheLinkAndMakesNoDirectory) {
  TestCertificates certificates;
  LoopbackHttpServer tls(certificates);
  tls.Serve("/p.png", "x");
  server_.ServeStatus("/missing.png", 404);
  server_.ServeStalled("/stall.png", "GIF89a", 1000);
  InternetSession::Options options;
  options.stallTimeout = std::chrono::milliseconds(500);
  InternetSession session("Tintwise", options);
  const OperationContext context{view_, session, cache_, running_};
  std::filesystem::create_directory(PathOf("tmp"));
  setenv("TMPDIR", PathOf("tmp").c_str(), 1);
  struct Case {
    std::string url;
    const char8_t* status;  // the start of the status text
  };
  const std::vector<Case> cases = {
      {server_.Url("/missing.png"), u8"画像のダウンロードに失敗しました\nサーバーの応答 HTTP 404"},
      {"http://user:pass@127.0.0.1/p.png",
       u8"画像のダウンロードに失敗しました\nこのリンクは使えません (a user name or password in the address)"},
      {tls.Url("/p.png"), u8"画像のダウンロードに失敗しました\nサーバーの証明書を確認できませんでした ("},
      {server_.Url("/stall.png"), u8"画像のダウンロードが途中で途切れました\nサーバーからデータが届かなくなりました (nothing"},
  };
  for (const Case& c : cases) {
    QueryPicture picture;
    running_.store(true);
    const std::string status = QueryPicture::StatusText(picture.Download(c.url, context), picture.Failure());
    EXPECT_EQ(status.rfind(Sjis(c.status), 0), 0u) << c.url << "\n" << Cp932ToUtf8(status);
    EXPECT_TRUE(std::filesystem::is_empty(PathOf("tmp"))) << c.url;
    const std::string logged = LogMessages().back();
    EXPECT_EQ(logged.rfind("QueryPicture::Download() : " + status.substr(0, status.find('\n')) + " : ", 0), 0u)
        << Cp932ToUtf8(logged);
    EXPECT_EQ(logged.substr(logged.size() - c.url.size()), c.url) << Cp932ToUtf8(logged);
  }
  unsetenv("TMPDIR");
}

TEST_F(SitePictureTest, BytesAreRecognisedByTheirContentNotTheirName) {
  struct Case {
    std::string bytes;
    QueryPicture::Outcome expected;
  };
  const std::vector<Case> cases = {
      {SolidPng(9, 9, 9), QueryPicture::Outcome::kOk},
      {"<!DOCTYPE html><html><img src=\"a.png\"></html>", QueryPicture::Outcome::kNotAPicture},
      {"\x89PN", QueryPicture::Outcome::kNotAPicture},
      {"", QueryPicture::Outcome::kNotAPicture},
  };
  for (const Case& c : cases) EXPECT_EQ(QueryPicture().Keep(c.bytes), c.expected) << c.bytes;
}

TEST_F(SitePictureTest, OnlyHttpAndHttpsAddressesAreLinks) {
  for (const char* link : {"http://a/b.png", "HTTPS://a/b.png", "https://127.0.0.1:8/x"})
    EXPECT_TRUE(QueryPicture::IsLink(link)) << link;
  for (const char* other : {"", "file:///a.png", "/home/a.png", "ftp://a/b", "httpx://a", " http://a"})
    EXPECT_FALSE(QueryPicture::IsLink(other)) << other;
}

// The page as the generation run reads it: a stub at the first address sends
// the fetch to the second; the picture is then kept and found again.
TEST_F(SitePictureTest, TheSitePictureComesFromThePageAndIsKeptForNextTime) {
  PageFields fields;
  fields.imageUrl = server_.Url("/img/42.png");
  server_.Serve("/mofuimg/pimg.php?imgid=42", "<html>short</html>", "text/html");
  server_.Serve("/mofuimg/spimg.php?imgid=42", MakePage(fields), "text/html");
  server_.Serve("/img/42.png", SolidPng(5, 6, 7), "image/png");
  server_.Serve("/mofuimg/pimg.php?imgid=43", MakePage({}), "text/html");
  SitePictureCache cache(PathOf("site"));
  std::atomic<bool> running{true};
  for (int round = 0; round < 2; ++round) {
    const SitePictureFetcher::Result result = SitePictureFetcher::Fetch("42", session_, &cache, running);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, SolidPng(5, 6, 7));
  }
  EXPECT_EQ(server_.RequestCount("/mofuimg/spimg.php?imgid=42"), 1);
  EXPECT_EQ(server_.RequestCount("/img/42.png"), 1);

  const SitePictureFetcher::Result noAddress = SitePictureFetcher::Fetch("43", session_, &cache, running);
  EXPECT_FALSE(noAddress.ok);
  EXPECT_EQ(noAddress.message, Sjis(u8"画像のアドレスがありません"));
  // Reading pages leaves nothing of the generation run's in the data directory.
  for (const char* folder : {"php", "image"}) EXPECT_FALSE(std::filesystem::exists(PathOf(folder))) << folder;
}

// Requests that replace one another: only the last is delivered, and one
// that is still waiting is never fetched.
TEST_F(SitePictureTest, TheLastRequestWinsAndWaitingOnesAreNeverFetched) {
  server_.ServeNoAnswer("/mofuimg/pimg.php?imgid=1");
  for (const char* id : {"2", "3"}) {
    PageFields fields;
    fields.imageUrl = server_.Url(std::string("/img/") + id + ".png");
    server_.Serve(std::string("/mofuimg/pimg.php?imgid=") + id, MakePage(fields), "text/html");
    server_.Serve(std::string("/img/") + id + ".png", SolidPng(1, 1, 1), "image/png");
  }
  std::mutex mutex;
  std::vector<std::string> delivered;
  {
    SitePictureFetcher fetcher(session_, nullptr, [&](SitePictureFetcher::Result result) {
      std::lock_guard<std::mutex> lock(mutex);
      delivered.push_back(result.id);
    });
    fetcher.Request("1");
    // "1" is held up by the server; "2" waits and is replaced by "3".
    while (server_.RequestCount("/mofuimg/pimg.php?imgid=1") == 0) std::this_thread::yield();
    fetcher.Request("2");
    fetcher.Request("3");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!delivered.empty()) break;
    }
  }
  EXPECT_EQ(delivered, std::vector<std::string>{"3"});
  EXPECT_EQ(server_.RequestCount("/mofuimg/pimg.php?imgid=2"), 0);
}

// Least recently used goes first: a hit keeps an old picture; the total
// stays within the limit, and a picture larger than the limit is not kept.
TEST_F(SitePictureTest, TheCacheDropsTheLeastRecentlyUsedToStayWithinItsLimit) {
  SitePictureCache cache(PathOf("site"), 1000);
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  cache.Store("1", std::string(400, 'a'));
  pause();
  cache.Store("2", std::string(400, 'b'));
  pause();
  ASSERT_TRUE(cache.Find("1"));  // now more recent than "2"
  pause();
  cache.Store("3", std::string(400, 'c'));
  EXPECT_TRUE(cache.Find("1"));
  EXPECT_FALSE(cache.Find("2"));
  EXPECT_TRUE(cache.Find("3"));
  EXPECT_EQ(cache.TotalBytes(), 800u);
  cache.Store("4", std::string(1001, 'd'));
  EXPECT_FALSE(cache.Find("4"));
  cache.Store("5", std::string(1000, 'e'));
  EXPECT_EQ(cache.TotalBytes(), 1000u);
  // An id cannot name a file outside the cache's directory.
  cache.Store("../escape", "x");
  EXPECT_FALSE(std::filesystem::exists(PathOf("escape")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("site-..")));
}

// Uses whole seconds apart, set explicitly: an order that compared the
// seconds the wrong way round would drop the newest pictures first.
TEST_F(SitePictureTest, TheLeastRecentlyUsedGoesFirstWhenUsesAreSecondsApart) {
  SitePictureCache cache(PathOf("site"), 1000);
  const std::time_t now = std::time(nullptr);
  const std::pair<const char*, int> ages[] = {{"1", 300}, {"2", 200}, {"3", 100}};
  for (const auto& [id, age] : ages) {
    cache.Store(id, std::string(300, id[0]));
    const struct timespec times[2] = {{now - age, 0}, {now - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, PathOf(std::string("site/site-") + id).c_str(), times, 0), 0);
  }
  ASSERT_TRUE(cache.Find("1"));  // now the most recent
  cache.Store("4", std::string(300, '4'));
  for (const auto& [id, kept] : std::vector<std::pair<const char*, bool>>{{"1", true}, {"2", false}, {"3", true},
                                                                          {"4", true}})
    EXPECT_EQ(FileExists(PathOf(std::string("site/site-") + id)), kept) << id;
}

// The picture just stored is never the one dropped to make room for it, even
// when the others' times are not older (the same clock tick, or a clock set
// back after they were used).
TEST_F(SitePictureTest, ThePictureJustStoredIsKeptWhateverTheOthersTimes) {
  SitePictureCache cache(PathOf("site"), 1000);
  const std::time_t later = std::time(nullptr) + 100;
  for (const char* id : {"1", "2"}) {
    cache.Store(id, std::string(400, id[0]));
    const struct timespec times[2] = {{later, 0}, {later, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, PathOf(std::string("site/site-") + id).c_str(), times, 0), 0);
  }
  cache.Store("3", std::string(400, '3'));
  EXPECT_TRUE(FileExists(PathOf("site/site-3")));
  EXPECT_EQ(cache.TotalBytes(), 800u);
}

// Only a regular file of at most the limit is a kept picture. Anything else
// under an entry's name is a miss at once: nothing is waited on, read without
// end or followed, and a link's target keeps its times.
TEST_F(SitePictureTest, AnEntryThatIsNotARegularFileIsAMissAndNothingBehindItIsTouched) {
  const std::string site = PathOf("site/");
  const std::string outside = PathOf("outside.png");
  const std::string entry = site + "site-7";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool removed;  // the name is cleared so that the picture can be kept again
  };
  const std::vector<Case> cases = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }, true},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", entry); }, true},
      {"link to a file elsewhere", [&] { std::filesystem::create_symlink(outside, entry); }, true},
      {"directory", [&] { std::filesystem::create_directory(entry); }, false},
      {"oversized file", [&] { WriteWholeFile(entry, std::string(1001, 'o')); }, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(site);
    std::filesystem::create_directories(site);
    WriteWholeFile(outside, "elsewhere");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, outside.c_str(), old, 0), 0);
    c.make();
    SitePictureCache cache(site, 1000);
    // A Find blocked on a FIFO is released by a writer, so that a failure
    // shows as a hit instead of a hung test.
    std::future<std::optional<std::string>> found =
        std::async(std::launch::async, [&] { return cache.Find("7"); });
    if (found.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      const int writer = ::open(entry.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0 && ::write(writer, "x", 1) == 1) ADD_FAILURE() << c.what << ": Find waited on a FIFO";
      if (writer >= 0) ::close(writer);
    }
    EXPECT_FALSE(found.get()) << c.what;
    struct stat info {};
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000) << c.what;
    EXPECT_EQ(ReadWholeFile(outside), "elsewhere") << c.what;
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(entry)), !c.removed) << c.what;
    cache.Store("7", "kept");
    EXPECT_EQ(cache.Find("7").value_or(""), c.removed ? "kept" : "") << c.what;
    EXPECT_EQ(cache.TotalBytes(), c.removed ? 4u : 0u) << c.what;
  }
}

TEST_F(SitePictureTest, TheCacheLivesUnderTheUsersCacheDirectory) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_CACHE_HOME", "/x/cache", 1);
  EXPECT_EQ(SitePictureCache::DefaultDirectory(), "/x/cache/tintwise/site/");
  setenv("XDG_CACHE_HOME", "relative", 1);
  EXPECT_EQ(SitePictureCache::DefaultDirectory(), std::string(std::getenv("HOME")) + "/.cache/tintwise/site/");
  if (saved) {
    setenv("XDG_CACHE_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
