// The command-line program as its users run it, on every system: commands,
// exit statuses, output and what it leaves in the program directory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliFixture.h"
#include "infra/Platform.h"
#include "infra/PrivateTempDirectory.h"
#include "infra/TextEncoding.h"
#include "support/SitePages.h"
#include "support/VariableSetting.h"

TEST_F(CliTest, VersionAndHelpSucceed) {
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tintwise-cli ", 0), 0u);
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("update"), std::string::npos);
}

TEST_F(CliTest, BadArgumentsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"search"},
      {"search", "a.png", "b.png"},
      {"update", "extra"},
      {"--dir"},
      {"--colour", "update"},
      {"--dir", "/no/such/directory", "update"},
  };
  for (const auto& arguments : cases) {
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 2) << testing::PrintToString(arguments);
    EXPECT_NE(outcome.err.find("tintwise-cli: "), std::string::npos);
  }
}

TEST_F(CliTest, UpdateReplacesTheCacheAndSucceeds) {
  const std::string fresh = CacheBytes(work_.Path(), {{"7", "a", "b", 1}});
  server_.Serve("/mofu/cache.db", fresh);
  const Outcome outcome = RunIn("update");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, Utf8(u8"キャッシュファイルのダウンロード中\nキャッシュファイルのダウンロードが完了しました\n"));
  EXPECT_EQ(ReadWholeFile(CacheFile()), fresh);
  EXPECT_EQ(server_.Requests().at(0).userAgent, "Tintwise");
  EXPECT_TRUE(FileExists(program_.File("log.txt")));
}

TEST_F(CliTest, FailedUpdateKeepsTheCacheAndFails) {
  const std::string old = CacheBytes(work_.Path(), {{"7", "a", "b", 1}});
  WriteWholeFile(CacheFile(), old);
  server_.Serve("/mofu/cache.db", "not a database");
  const Outcome outcome = RunIn("update");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, Utf8(u8"キャッシュファイルのダウンロード中\n"
                              u8"ダウンロードしたファイルはキャッシュとして使えません(検証に失敗しました)\n"));
  EXPECT_EQ(ReadWholeFile(CacheFile()), old);
}

TEST_F(CliTest, SearchPrintsTheClosestRowsAsUtf8Columns) {
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"11", Utf8(u8"遠い\t絵"), Utf8(u8"誰か"), 10},
                                                          {"12", Utf8(u8"同じ絵"), Utf8(u8"投稿者"), 100},
                                                          {"13", Utf8(u8"近い絵"), Utf8(u8"別人"), 101}}));
  WriteWholeFile(work_.File("query.bmp"), GreyBmp(100));
  const Outcome outcome = RunIn("search", {work_.File("query.bmp")});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, Utf8(u8"0000\t12\t同じ絵\t投稿者\n"
                              u8"0027\t13\t近い絵\t別人\n"
                              u8"2430\t11\t遠い 絵\t誰か\n"));
  EXPECT_NE(outcome.err.find(Utf8(u8"検索終了")), std::string::npos);
}

TEST_F(CliTest, SearchFailsWithoutAnImageOrACache) {
  EXPECT_EQ(RunIn("search", {work_.File("missing.png")}).status, 1);
  WriteWholeFile(work_.File("query.bmp"), GreyBmp(100));
  const Outcome outcome = RunIn("search", {work_.File("query.bmp")});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("cache.db"), std::string::npos);
}

TEST_F(CliTest, SearchTakesAnotherDatabaseAHitCountAndPrintsTimings) {
  WriteWholeFile(work_.File("other.db"), CacheBytes(work_.Path(), {{"1", "a", "p", 90},
                                                                     {"2", "b", "p", 100},
                                                                     {"3", "c", "p", 120}}));
  WriteWholeFile(work_.File("query.bmp"), GreyBmp(100));
  const Outcome outcome =
      RunIn("search", {work_.File("query.bmp"), "--db", work_.File("other.db"), "--top", "2", "--stats"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "0000\t2\tb\tp\n0270\t1\ta\tp\n");
  const size_t stats = outcome.err.find("load_ms=");
  ASSERT_NE(stats, std::string::npos) << outcome.err;
  const std::string line = outcome.err.substr(stats, outcome.err.find('\n', stats) - stats);
  EXPECT_NE(line.find(" signature_ms="), std::string::npos) << line;
  EXPECT_NE(line.find(" search_ms="), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 7), " rows=3") << line;
  EXPECT_FALSE(FileExists(CacheFile()));
}

TEST_F(CliTest, SearchNeverCreatesAMissingDatabase) {
  WriteWholeFile(work_.File("query.bmp"), GreyBmp(100));
  const Outcome outcome = RunIn("search", {work_.File("query.bmp")});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(FileExists(CacheFile()));
  EXPECT_EQ(RunIn("search", {work_.File("query.bmp"), "--db", work_.File("nothing.db")}).status, 1);
  EXPECT_FALSE(FileExists(work_.File("nothing.db")));
  EXPECT_EQ(RunIn("search", {work_.File("query.bmp"), "--top", "0"}).status, 2);
  EXPECT_EQ(RunIn("update", {"--stats"}).status, 2);
}

TEST_F(CliTest, SignaturePrintsOneLinePerFileInOrder) {
  WriteWholeFile(work_.File("grey.bmp"), GreyBmp(100));
  WriteWholeFile(work_.File("dark.bmp"), GreyBmp(7));
  const Outcome outcome = RunIn("signature", {work_.File("grey.bmp"), work_.File("dark.bmp")});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::string grey, dark;
  for (int i = 0; i < 27; ++i) {
    grey += "100,";
    dark += "7,";
  }
  EXPECT_EQ(outcome.out, grey + "\t" + Shown(work_.File("grey.bmp")) + "\n" + dark + "\t" + Shown(work_.File("dark.bmp")) + "\n");
}

TEST_F(CliTest, SignatureOfAnUnreadableFileSaysErrorAndFailsAfterTheLastFile) {
  WriteWholeFile(work_.File("grey.bmp"), GreyBmp(100));
  WriteWholeFile(work_.File("text.png"), "not an image at all");
  const Outcome outcome =
      RunIn("signature", {work_.File("text.png"), work_.File("missing.jpg"), work_.File("grey.bmp")});
  EXPECT_EQ(outcome.status, 1);
  const std::string expectedTail = "\t" + Shown(work_.File("grey.bmp")) + "\n";
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n', outcome.out.find('\n') + 1) + 1),
            "error\t" + Shown(work_.File("text.png")) + "\nerror\t" + Shown(work_.File("missing.jpg")) + "\n");
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - expectedTail.size()), expectedTail);
  EXPECT_NE(outcome.err.find(Shown(work_.File("text.png"))), std::string::npos);
  EXPECT_NE(outcome.err.find(Shown(work_.File("missing.jpg"))), std::string::npos);
  EXPECT_EQ(Run({"signature"}).status, 2);
}

// A run that cannot start, or whose records cannot be saved and exported,
// fails with its reason on stderr and leaves the files as they were.
TEST_F(CliTest, GenerateFailsWhenItCannotStartOrCannotSave) {
  const std::string old = CacheBytes(work_.Path(), {{"7", "a", "b", 1}});
  const struct {
    const char* settings;  // nullptr: no file
    bool databaseInTheWay;
    std::string reason;
    bool started;  // the run handled ids and prints a summary
  } cases[] = {
      {nullptr, false, Utf8(u8"cache_setting.iniが見つかりません"), false},
      {"START=1\r\n", false, Utf8(u8"cache_setting.iniにSTARTかENDがありません"), false},
      {"START=3\r\nEND=2\r\n", false, Utf8(u8"cache_setting.iniのENDがSTARTより小さくなっています"), false},
      {"START=1\r\nEND=1\r\n", true, Utf8(u8"cache.dbの生成に失敗しました"), true},
      // No page answered: the site is down or --site-host is wrong.
      {"START=5\r\nEND=6\r\n", false,
       "tintwise-cli: no page of the id range could be fetched (is the site down, or --site-host wrong? see "
       "log.txt); cache.ini and cache.db were left as they were",
       true},
  };
  // Id 1 answers with the page of a deleted id.
  server_.Serve("/mofuimg/pimg.php?imgid=1", std::string(5000, ' ') + "../ii:>5 ../ii:>6");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::filesystem::remove_all(CacheFile());
    std::filesystem::remove(program_.File("cache.ini"));
    std::filesystem::remove(program_.File("cache_setting.ini"));
    if (c.settings) WriteWholeFile(program_.File("cache_setting.ini"), c.settings);
    if (c.databaseInTheWay) {
      std::filesystem::create_directories(CacheFile() + "/in the way");
    } else {
      WriteWholeFile(CacheFile(), old);
    }
    const Outcome outcome = Generate();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(c.reason + "\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("summary:") != std::string::npos, c.started);
    if (!c.databaseInTheWay) {
      EXPECT_EQ(ReadWholeFile(CacheFile()), old);
      EXPECT_FALSE(FileExists(program_.File("cache.ini")));
    }
  }
}

// With stderr not a terminal: a line every 100 ids and a summary by kind.
TEST_F(CliTest, GenerateWithoutATerminalReportsProgressAndASummary) {
  WriteWholeFile(program_.File("cache_setting.ini"), "START=1\r\nEND=250\r\n");
  const Outcome outcome = Generate();
  EXPECT_EQ(outcome.status, 1) << outcome.err;  // no page answered
  EXPECT_NE(outcome.err.find("progress: 100/250 ids (up to id 100), 0 new signatures, 100 failed, "), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("progress: 200/250 ids (up to id 200), "), std::string::npos);
  EXPECT_EQ(outcome.err.find("progress: 250/250"), std::string::npos);
  const size_t summary = outcome.err.find("summary: 250/250 ids done in ");
  ASSERT_NE(summary, std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("; records not saved, 0 new signatures, 0 refreshed; failures: 250 page fetch failed, 0 no "
                             "title (deleted), ",
                             summary),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find('\r'), std::string::npos);  // no live status line without a terminal
}

// Ctrl-C while a page is held back stops the transfer at once; the record of
// the id before it is saved and the exit status is 130.
TEST_F(CliTest, GenerateStoppedByCtrlCDuringATransferSavesWhatItHad) {
  WriteWholeFile(program_.File("cache_setting.ini"), "START=1\r\nEND=3\r\n");
  PageFields fields;
  fields.imageUrl = server_.Url("/img/1.png");
  server_.Serve("/mofuimg/pimg.php?imgid=1", MakePage(fields), "text/html");
  server_.Serve("/img/1.png", SolidPng(10, 20, 30), "image/png");
  server_.ServeNoAnswer("/mofuimg/pimg.php?imgid=2");
  std::chrono::steady_clock::duration stopping{};
  bool interrupted = false;
  const Outcome outcome = Generate([&](ChildProcess& child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server_.RequestCount("/mofuimg/pimg.php?imgid=2") == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    interrupted = InterruptOrEnd(child);
    stopping = std::chrono::steady_clock::now().time_since_epoch();
  });
  const auto took = std::chrono::steady_clock::now().time_since_epoch() - stopping;
  if (!interrupted) GTEST_SKIP() << "this system cannot send Ctrl+C to one process";
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(outcome.err.find("summary: 1/3 ids done (stopped) in "), std::string::npos) << outcome.err;
  EXPECT_NE(ReadWholeFile(program_.File("cache.ini")).find("[1]"), std::string::npos);
  EXPECT_TRUE(FileExists(CacheFile()));
  EXPECT_EQ(server_.RequestCount("/mofuimg/pimg.php?imgid=3"), 0);
}

TEST_F(CliTest, SearchOfAnUnreadablePictureListsNothingAndSaysWhy) {
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"1", "dark", "p", 0}, {"2", "grey", "p", 100}}));
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"scan.tif", std::string("MM\0*\0\0\0\x08", 8), "not a picture in a format we read"},
      {"cut.bmp", GreyBmp(100).substr(0, 80), "damaged or truncated picture"},
  };
  for (const auto& c : cases) {
    WriteWholeFile(work_.File(c.name), c.bytes);
    const Outcome outcome = RunIn("search", {work_.File(c.name)});
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_NE(outcome.err.find(std::string(c.reason)), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find(Utf8(u8"検索終了")), std::string::npos) << outcome.err;
  }
}

// A link is fetched and searched like a file; a link that gives no picture
// fails with its reason.
TEST_F(CliTest, SearchTakesALinkToAPicture) {
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"12", "same", "p", 100}, {"13", "near", "p", 101}}));
  server_.Serve("/q.bmp", GreyBmp(100), "image/bmp");
  server_.Serve("/page.html", "<!DOCTYPE html><html><img src=\"q.bmp\"></html>", "text/html");
  struct Case {
    std::string target;
    int status;
    std::string out;
    std::string error;  // a part of stderr
  };
  const std::vector<Case> cases = {
      {"/q.bmp", 0, "0000\t12\tsame\tp\n0027\t13\tnear\tp\n", Utf8(u8"検索終了")},
      {"/page.html", 1, "", "not a picture"},
      {"/missing.png", 1, "", "the download failed"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunIn("search", {server_.Url(c.target)});
    EXPECT_EQ(outcome.status, c.status) << c.target << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.target;
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << c.target << outcome.err;
  }
}

// check: one line per picture in the order found, folders recursively by
// content, errors as lines with the reason on stderr, and JSON lines.
TEST_F(CliTest, CheckPrintsAVerdictPerPictureAndErrorsAsLines) {
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"11", Utf8(u8"同じ絵"), Utf8(u8"投稿者"), 100},
                                                          {"12", "far", "b", 10},
                                                          {"13", "farther", "c", 250}}));
  std::filesystem::create_directories(work_.File("pics/sub"));
  WriteWholeFile(work_.File("pics/b.bmp"), GreyBmp(100));
  WriteWholeFile(work_.File("pics/sub/a.dat"), GreyBmp(180));  // a picture by content, whatever its name
  WriteWholeFile(work_.File("pics/notes.txt"), "not a picture");  // skipped inside a folder
  WriteWholeFile(work_.File("text.png"), "not a picture");        // named: an error line
  const Outcome outcome =
      RunIn("check", {work_.File("pics"), work_.File("text.png"), "--jobs", "2", "--db", CacheFile()});
  EXPECT_EQ(outcome.status, 1);
  const std::string pics = work_.File("pics");
  EXPECT_EQ(outcome.out, Utf8(u8"posted\t0\t11\tsame\t同じ絵\t投稿者\t") + Shown(platform::JoinPath(pics, "b.bmp")) +
                             "\nnew\t1890\t13\tsame\tfarther\tc\t" +
                             Shown(platform::JoinPath(platform::JoinPath(pics, "sub"), "a.dat")) + "\n" +
                             "error\t\t\t\t\t\t" + Shown(work_.File("text.png")) + "\n");
  EXPECT_NE(outcome.err.find(Shown(work_.File("text.png")) + ": "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("checked 3 pictures"), std::string::npos) << outcome.err;

  const Outcome json = RunIn("check", {"--json", work_.File("pics/b.bmp"), "--db", CacheFile()});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, Utf8(u8"{\"verdict\":\"posted\",\"difference\":0,\"id\":\"11\",\"match\":\"same\",\"title\":"
                           u8"\"同じ絵\",\"poster\":\"投稿者\",\"path\":\"") +
                          JsonInside(Shown(work_.File("pics/b.bmp"))) + "\"}\n");
  // Usage: check needs an operand; --json and --jobs go with check only.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"check"}, {"check", "a.png", "--jobs", "0"}, {"search", "a.png", "--json"}, {"signature", "a", "--jobs", "2"}}) {
    EXPECT_EQ(Run(bad).status, 2) << testing::PrintToString(bad);
  }
  EXPECT_EQ(RunIn("check", {work_.File("pics/b.bmp"), "--db", work_.File("none.db")}).status, 1);
}

// A link that fails says why on stderr and in log.txt, naming the link (never
// the temporary file); check fetches links as search does, a failed one is
// an error line with the reason.
TEST_F(CliTest, LinkFailuresSayWhyAndCheckFetchesLinks) {
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"12", "same", "p", 100}}));
  const std::string bmp = GreyBmp(100);
  server_.Serve("/q.bmp", bmp, "image/bmp");
  server_.ServeStatus("/missing.png", 404);
  server_.ServeStatus("/long.png", 414);
  server_.Serve("/short.bmp", bmp.substr(0, 60), "image/bmp");
  const std::string port = std::to_string(server_.Port());
  struct Case {
    std::string url;
    std::string error;  // a part of stderr
  };
  const std::vector<Case> cases = {
      {server_.Url("/missing.png"), "the download failed: the server answered HTTP 404"},
      {server_.Url("/long.png"), "the server answered HTTP 414"},
      {"http://user:pass@127.0.0.1:" + port + "/q.bmp", "user name or password"},
      {Utf8(u8"http://bücher.example/q.bmp"), "outside ASCII"},
      {"http://127.0.0.1:0/q.bmp", "1-65535"},
      {server_.Url("/short.bmp"), "cannot read the picture " + server_.Url("/short.bmp") + ": "},
  };
  for (const Case& c : cases) {
    const Outcome search = RunIn("search", {c.url});
    EXPECT_EQ(search.status, 1) << c.url;
    EXPECT_NE(search.err.find(c.error), std::string::npos) << c.url << "\n" << search.err;
    EXPECT_EQ(search.err.find(PrivateTempDirectory::kPrefix), std::string::npos) << search.err;
  }
  const std::string log = ReadWholeFile(program_.File("log.txt"));
  for (const char8_t* logged : {u8"サーバーの応答 HTTP 404", u8"サーバーの応答 HTTP 414", u8"このリンクは使えません"}) {
    EXPECT_NE(log.find(Utf8ToCp932(Utf8(logged))), std::string::npos) << Utf8(logged);
  }

  const Outcome check = RunIn("check", {server_.Url("/q.bmp"), server_.Url("/missing.png"), "--db", CacheFile()});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "posted\t0\t12\tsame\tsame\tp\t" + server_.Url("/q.bmp") + "\nerror\t\t\t\t\t\t" +
                           server_.Url("/missing.png") + "\n");
  EXPECT_NE(check.err.find(server_.Url("/missing.png") + ": the download failed: the server answered HTTP 404"),
            std::string::npos)
      << check.err;
}

// A search of a file makes no temporary directory (a TMPDIR that cannot be
// used is never tried); Ctrl-C during a link download says the download stops.
TEST_F(CliTest, SearchOfAFileNeedsNoTemporaryDirectoryAndCtrlCStopsADownload) {
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"12", "same", "p", 100}}));
  WriteWholeFile(work_.File("q.bmp"), GreyBmp(100));
  Outcome search;
  {
    // Linux's variable and the two Windows reads.
    const VariableOverride tmpdir("TMPDIR", work_.File("missing")), tmp("TMP", work_.File("missing")),
        temp("TEMP", work_.File("missing"));
    search = RunIn("search", {work_.File("q.bmp")});
  }
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(ReadWholeFile(program_.File("log.txt")).find(Utf8ToCp932(Utf8(u8"一時フォルダ"))), std::string::npos);

  server_.ServeNoAnswer("/silent.png");
  bool interrupted = false;
  const Outcome stopped = Spawn({Cli(), "--dir", program_.Path(), "search", server_.Url("/silent.png")}, "", "",
                                [&](ChildProcess& child) {
                                  while (server_.RequestCount("/silent.png") == 0)
                                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                  interrupted = InterruptOrEnd(child);
                                });
  if (!interrupted) GTEST_SKIP() << "this system cannot send Ctrl+C to one process";
  EXPECT_EQ(stopped.status, 130);
  const std::string& err = stopped.err;
  EXPECT_NE(err.find("stopping the download"), std::string::npos) << err;
  EXPECT_EQ(err.find("current id"), std::string::npos) << err;
}
