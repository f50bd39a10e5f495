#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/DecodedImage.h"
#include "imaging/ImageDecoder.h"
#include "imaging/ImageWriter.h"
#include "infra/TextEncoding.h"
#include "support/LoopbackHttpServer.h"
#include "support/SitePages.h"
#include "support/TempDirectory.h"

extern char** environ;

namespace {

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct Outcome {
  int status = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// One uniform grey picture, as BMP bytes.
std::string GreyBmp(int level) {
  DecodedImage image;
  image.Allocate(12, 12, false);
  for (int y = 0; y < 12; ++y) {
    std::uint8_t* row = image.Row8(y);
    for (int x = 0; x < 12; ++x) {
      row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = static_cast<std::uint8_t>(level);
      row[x * 4 + 3] = 255;
    }
  }
  std::string bytes;
  EXPECT_TRUE(ImageWriter::EncodeBmp(image, &bytes));
  return bytes;
}

struct Row {
  std::string id;
  std::string titleUtf8;
  std::string posterUtf8;
  int level;  // every signature value
};

// A cache database with the given rows, texts stored as Shift-JIS.
std::string CacheBytes(const std::string& directory, const std::vector<Row>& rows) {
  const std::string path = directory + "built.db";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::string sql = "create table TintwiseCache(id, title, name, good, bad, adult";
  for (int i = 0; i <= 26; ++i) sql += ", c" + std::to_string(i);
  sql += ", image_file_name);";
  for (const Row& row : rows) {
    sql += "insert into TintwiseCache values(" + row.id + ", '" + Utf8ToCp932(row.titleUtf8) + "', '" +
           Utf8ToCp932(row.posterUtf8) + "', 0, 0, 0";
    for (int i = 0; i <= 26; ++i) sql += ", " + std::to_string(row.level);
    sql += ", 'f');";
  }
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
  sqlite3_close(db);
  std::string bytes = ReadWholeFile(path);
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace

// Runs the built tintwise-cli with a temporary program directory.
class CliTest : public ::testing::Test {
 protected:
  Outcome Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), std::string(TINTWISE_BIN_DIR) + "/tintwise-cli");
    return Spawn(arguments, "");
  }

  // Runs arguments[0] with the rest as its arguments.
  Outcome RunProgram(std::vector<std::string> arguments) { return Spawn(std::move(arguments), ""); }
  Outcome RunWith(std::vector<std::string> arguments) { return Spawn(std::move(arguments), ""); }

  // Runs `arguments` (the program's path first), in `directory` unless empty;
  // `whileRunning` is called with its process id before it is waited for.
  Outcome Spawn(std::vector<std::string> arguments, const std::string& directory, std::string outPath = "",
                const std::function<void(pid_t)>& whileRunning = {}) {
    const bool keepOut = outPath.empty();  // a device given instead is not read back
    if (keepOut) outPath = work_.File("stdout");
    const std::string errPath = work_.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      if (whileRunning) whileRunning(pid);
      int wstatus = 0;
      waitpid(pid, &wstatus, 0);
      outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (keepOut) outcome.out = ReadWholeFile(outPath);
    outcome.err = ReadWholeFile(errPath);
    return outcome;
  }

  // A command run in the program directory, against the loopback cache server.
  Outcome RunIn(const std::string& command, std::vector<std::string> operands = {}) {
    std::vector<std::string> arguments = {"--dir", program_.Path(), "--cache-host", server_.Host(), command};
    arguments.insert(arguments.end(), operands.begin(), operands.end());
    return Run(arguments);
  }

  std::string CacheFile() const { return program_.File("cache.db"); }

  // A generation run whose site is the loopback server.
  Outcome Generate(const std::function<void(pid_t)>& whileRunning = {}) {
    return Spawn({std::string(TINTWISE_BIN_DIR) + "/tintwise-cli", "--dir", program_.Path(), "--site-host",
                  server_.Host(), "--cache-host", server_.Host(), "generate"},
                 "", "", whileRunning);
  }

  TempDirectory program_;
  TempDirectory work_;
  LoopbackHttpServer server_;
};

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
  EXPECT_EQ(outcome.out, grey + "\t" + work_.File("grey.bmp") + "\n" + dark + "\t" + work_.File("dark.bmp") + "\n");
}

TEST_F(CliTest, SignatureOfAnUnreadableFileSaysErrorAndFailsAfterTheLastFile) {
  WriteWholeFile(work_.File("grey.bmp"), GreyBmp(100));
  WriteWholeFile(work_.File("text.png"), "not an image at all");
  const Outcome outcome =
      RunIn("signature", {work_.File("text.png"), work_.File("missing.jpg"), work_.File("grey.bmp")});
  EXPECT_EQ(outcome.status, 1);
  const std::string expectedTail = "\t" + work_.File("grey.bmp") + "\n";
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n', outcome.out.find('\n') + 1) + 1),
            "error\t" + work_.File("text.png") + "\nerror\t" + work_.File("missing.jpg") + "\n");
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - expectedTail.size()), expectedTail);
  EXPECT_NE(outcome.err.find(work_.File("text.png")), std::string::npos);
  EXPECT_NE(outcome.err.find(work_.File("missing.jpg")), std::string::npos);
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
  const Outcome outcome = Generate([&](pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server_.RequestCount("/mofuimg/pimg.php?imgid=2") == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGINT);
    stopping = std::chrono::steady_clock::now().time_since_epoch();
  });
  const auto took = std::chrono::steady_clock::now().time_since_epoch() - stopping;
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(outcome.err.find("summary: 1/3 ids done (stopped) in "), std::string::npos) << outcome.err;
  EXPECT_NE(ReadWholeFile(program_.File("cache.ini")).find("[1]"), std::string::npos);
  EXPECT_TRUE(FileExists(CacheFile()));
  EXPECT_EQ(server_.RequestCount("/mofuimg/pimg.php?imgid=3"), 0);
}

// A program directory the user may not enter (run as an unprivileged user,
// since root enters any) must not make the command work in whatever the
// current directory is and report success.
TEST_F(CliTest, DirectoryThatCannotBeEnteredIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  server_.Serve("/mofu/cache.db", CacheBytes(work_.Path(), {{"7", "a", "b", 1}}));
  TempDirectory current;
  ASSERT_EQ(::chmod(current.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(program_.Path().c_str(), 0700), 0);
  const Outcome outcome =
      Spawn({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             std::string(TINTWISE_BIN_DIR) + "/tintwise-cli", "--dir", program_.Path(), "--cache-host", server_.Host(),
             "update"},
            current.Path());
  EXPECT_EQ(outcome.status, 2) << outcome.err;
  EXPECT_NE(outcome.err.find("tintwise-cli: cannot enter directory: " + program_.Path()), std::string::npos)
      << outcome.err;
  EXPECT_TRUE(std::filesystem::is_empty(current.Path()));
  EXPECT_TRUE(std::filesystem::is_empty(program_.Path()));
}

// Output that cannot be written (here a full disk) makes any command fail.
TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
  WriteWholeFile(work_.File("grey.bmp"), GreyBmp(100));
  const std::string cli = std::string(TINTWISE_BIN_DIR) + "/tintwise-cli";
  const std::vector<std::vector<std::string>> commands = {
      {cli, "--version"},
      {cli, "--help"},
      {cli, "--dir", program_.Path(), "signature", work_.File("grey.bmp")},
  };
  for (const auto& command : commands) {
    EXPECT_EQ(Spawn(command, "").status, 0) << command.back();
    const Outcome full = Spawn(command, "", "/dev/full");
    EXPECT_EQ(full.status, 1) << command.back();
    EXPECT_NE(full.err.find("tintwise-cli: cannot write the output"), std::string::npos) << full.err;
  }
}

// Where the files go: beside a writable, not installed program; in the user
// data directory for an installed copy (recognised by its desktop entry),
// made on first start; --dir over both.
TEST_F(CliTest, DataDirectoryFollowsTheInstallRule) {
  const std::string bin = work_.Path() + "usr/bin/";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(work_.Path() + "usr/share/applications");
  std::filesystem::copy_file(std::string(TINTWISE_BIN_DIR) + "/tintwise-cli", bin + "tintwise-cli");
  const std::string built = std::string(TINTWISE_BIN_DIR) + "/tintwise-cli";
  const std::string home = work_.Path() + "home", xdg = work_.Path() + "xdg";
  const char* const given = std::getenv("HOME");
  const std::string originalHome = given ? given : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");

  struct Case {
    const char* name;
    bool installed;
    const char* xdg;  // nullptr: unset
    std::vector<std::string> arguments;
    std::string printed;
  };
  const Case cases[] = {
      {"portable copy", false, nullptr, {"--print-dir"}, work_.Path() + "usr/bin"},
      {"installed, no XDG", true, nullptr, {"--print-dir"}, home + "/.local/share/tintwise"},
      {"installed, relative XDG", true, "rel", {"--print-dir"}, home + "/.local/share/tintwise"},
      {"installed, XDG", true, xdg.c_str(), {"--print-dir"}, xdg + "/tintwise"},
      {"installed, --dir after", true, xdg.c_str(), {"--print-dir", "--dir", program_.Path()},
       program_.Path().substr(0, program_.Path().size() - 1)},
  };
  for (const Case& c : cases) {
    if (c.installed) WriteWholeFile(work_.Path() + "usr/share/applications/tintwise.desktop", "");
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), bin + "tintwise-cli");
    const Outcome outcome = RunProgram(arguments);
    EXPECT_EQ(outcome.status, 0) << c.name << outcome.err;
    EXPECT_EQ(outcome.out, c.printed + "\n") << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(c.printed)) << c.name;  // made on first start
    unsetenv("XDG_DATA_HOME");
  }
  // --version names the directory and the rule that chose it.
  const Outcome version = RunProgram({bin + "tintwise-cli", "--version"});
  EXPECT_NE(version.out.find("files: " + home + "/.local/share/tintwise (the user's data directory)"),
            std::string::npos)
      << version.out;
  // A data directory that cannot be made: the installed copy says so and fails.
  WriteWholeFile(work_.File("plain-file"), "");
  setenv("XDG_DATA_HOME", work_.File("plain-file").c_str(), 1);
  const Outcome blocked = RunProgram({bin + "tintwise-cli", "--print-dir"});
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.out, "");
  EXPECT_NE(blocked.err.find("cannot make the data directory"), std::string::npos) << blocked.err;
  EXPECT_EQ(RunProgram({built, "--print-dir", "search", "a.png"}).status, 2);
  if (given) {
    setenv("HOME", originalHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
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

// Root ignores permissions, so the program runs as "nobody": a program
// directory it cannot write (cache.db owned by root) and pictures on a
// read-only folder must still give the right signature and search.
TEST_F(CliTest, ReadOnlyProgramDirectoryAndPictureFolderWorkForAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  namespace fs = std::filesystem;
  const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"1", "dark", "p", 0}, {"7", "grey", "p", 100}}));
  const std::string program = std::string(TINTWISE_BIN_DIR) + "/tintwise-cli";
  fs::copy_file(program, work_.File("tintwise-cli"));
  fs::create_directory(work_.File("pictures"));
  WriteWholeFile(work_.File("pictures/grey.bmp"), GreyBmp(100));
  DecodedImage grey;
  ASSERT_TRUE(DecodeImage(std::span(reinterpret_cast<const std::uint8_t*>(GreyBmp(100).data()), GreyBmp(100).size()),
                          &grey, nullptr));
  std::string gif;
  ASSERT_TRUE(ImageWriter::EncodeGif(grey, &gif));
  WriteWholeFile(work_.File("pictures/grey.gif"), gif);
  for (const std::string& path : {program_.Path(), work_.Path(), work_.File("tintwise-cli")}) fs::permissions(path, readable);
  for (const std::string& path : {CacheFile(), work_.File("pictures/grey.bmp"), work_.File("pictures/grey.gif")}) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(work_.File("pictures"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                             work_.File("tintwise-cli"), "--dir", program_.Path()};
  auto run = [&](std::vector<std::string> tail) {
    std::vector<std::string> arguments = asNobody;
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return RunWith(arguments);
  };
  std::string hundred;
  for (int i = 0; i < 27; ++i) hundred += "100,";
  const Outcome signature = run({"signature", work_.File("pictures/grey.bmp"), work_.File("pictures/grey.gif")});
  EXPECT_EQ(signature.status, 0) << signature.err;
  EXPECT_EQ(signature.out, hundred + "\t" + work_.File("pictures/grey.bmp") + "\n" + hundred + "\t" +
                               work_.File("pictures/grey.gif") + "\n");
  for (const char* name : {"pictures/grey.bmp", "pictures/grey.gif"}) {
    const Outcome search = run({"search", work_.File(name)});
    EXPECT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(search.out, "0000\t7\tgrey\tp\n2700\t1\tdark\tp\n") << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(work_.File("pictures")), fs::directory_iterator()), 2);
  fs::permissions(work_.File("pictures"), fs::perms::owner_all);
}

// A portable copy in a folder its user cannot write keeps its files in the
// user's data directory: with no cache there, it names the file it looked
// for, says why the cache.db beside it is not used and how to use it.
TEST_F(CliTest, AReadOnlyPortableCopySaysWhichDirectoryItUsesAndWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  namespace fs = std::filesystem;
  const std::string portable = work_.Path() + "portable", home = work_.Path() + "home";
  fs::create_directories(portable);
  fs::create_directories(home);
  fs::copy_file(std::string(TINTWISE_BIN_DIR) + "/tintwise-cli", portable + "/tintwise-cli");
  WriteWholeFile(portable + "/cache.db", CacheBytes(work_.Path(), {{"1", "dark", "p", 0}}));
  WriteWholeFile(work_.File("grey.bmp"), GreyBmp(100));
  for (const std::string& path : {work_.Path(), portable, portable + "/cache.db", work_.File("grey.bmp")})
    fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(home, fs::perms::all);
  const std::string data = home + "/.local/share/tintwise";
  const std::string note = "the program's directory " + portable + " cannot be written, so the files are kept in " +
                           data + " and the cache.db beside the program is not used; to use it, give --dir " +
                           portable + " or copy it into " + data;
  const auto run = [&](std::vector<std::string> tail) {
    std::vector<std::string> arguments = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          "/usr/bin/env",     "-u",             "XDG_DATA_HOME",   "HOME=" + home,
                                          portable + "/tintwise-cli"};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return RunWith(arguments);
  };
  const Outcome search = run({"search", work_.File("grey.bmp")});
  EXPECT_EQ(search.status, 1);
  EXPECT_EQ(search.err, "tintwise-cli: no readable cache database at " + data + "/cache.db\ntintwise-cli: " + note +
                            "\n");
  const Outcome version = run({"--version"});
  EXPECT_NE(version.out.find("files: " + data + " (the user's data directory)\nnote: " + note + "\n"),
            std::string::npos)
      << version.out;
  EXPECT_FALSE(FileExists(data + "/cache.db"));
  // The hint works: the cache beside the program is read with --dir.
  EXPECT_EQ(run({"--dir", portable, "search", work_.File("grey.bmp")}).status, 0);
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
  EXPECT_EQ(outcome.out, Utf8(u8"posted\t0\t11\tsame\t同じ絵\t投稿者\t") + work_.File("pics") + "/b.bmp\n" +
                             "new\t1890\t13\tsame\tfarther\tc\t" + work_.File("pics") + "/sub/a.dat\n" +
                             "error\t\t\t\t\t\t" + work_.File("text.png") + "\n");
  EXPECT_NE(outcome.err.find(work_.File("text.png") + ": "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("checked 3 pictures"), std::string::npos) << outcome.err;

  const Outcome json = RunIn("check", {"--json", work_.File("pics/b.bmp"), "--db", CacheFile()});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, Utf8(u8"{\"verdict\":\"posted\",\"difference\":0,\"id\":\"11\",\"match\":\"same\",\"title\":"
                           u8"\"同じ絵\",\"poster\":\"投稿者\",\"path\":\"") +
                          work_.File("pics/b.bmp") + "\"}\n");
  // Usage: check needs an operand; --json and --jobs go with check only.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"check"}, {"check", "a.png", "--jobs", "0"}, {"search", "a.png", "--json"}, {"signature", "a", "--jobs", "2"}}) {
    EXPECT_EQ(Run(bad).status, 2) << testing::PrintToString(bad);
  }
  EXPECT_EQ(RunIn("check", {work_.File("pics/b.bmp"), "--db", work_.File("none.db")}).status, 1);
}

// What check cannot read is an error line with its reason and exit status 1,
// never a clean run over fewer pictures: a folder it may not list (given, or
// found inside), a picture it may not open, a folder too deep to name. Run as
// "nobody", since root reads everything.
TEST_F(CliTest, CheckReportsEverythingItCannotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  namespace fs = std::filesystem;
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"11", "t", "p", 100}}));
  fs::copy_file(std::string(TINTWISE_BIN_DIR) + "/tintwise-cli", work_.File("tintwise-cli"));
  const struct {
    const char* path;  // a folder ends in '/'
    int mode;
  } tree[] = {{"locked/", 0700}, {"locked/in.bmp", 0644}, {"pics/", 0755},     {"pics/a.bmp", 0644},
              {"pics/secret.bmp", 0600}, {"pics/sub/", 0700}, {"pics/sub/c.bmp", 0644}, {"pics/z.bmp", 0644}};
  for (const auto& entry : tree) {
    const std::string path = work_.File(entry.path);
    if (path.back() == '/') {
      fs::create_directories(path);
    } else {
      WriteWholeFile(path, GreyBmp(100));
    }
  }
  // A folder whose path is longer than the system takes, before z.bmp in name order.
  int fd = ::open(work_.File("pics").c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<int> deep = {fd};
  for (int level = 0; level < 20; ++level) {
    ASSERT_EQ(::mkdirat(fd, std::string(250, 'm').c_str(), 0755), 0);
    deep.push_back(fd = ::openat(fd, std::string(250, 'm').c_str(), O_RDONLY | O_DIRECTORY));
  }
  for (const auto& entry : tree) ASSERT_EQ(::chmod(work_.File(entry.path).c_str(), entry.mode), 0);
  for (const std::string& path : {program_.Path(), work_.Path()}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(CacheFile().c_str(), 0644), 0);

  const Outcome outcome = RunWith({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   work_.File("tintwise-cli"), "--dir", program_.Path(), "check",
                                   work_.File("locked"), work_.File("pics")});
  for (std::size_t level = deep.size() - 1; level > 0; --level) {  // too deep for the fixture to remove by name
    ::close(deep[level]);
    ::unlinkat(deep[level - 1], std::string(250, 'm').c_str(), AT_REMOVEDIR);
  }
  ::close(deep[0]);
  EXPECT_EQ(outcome.status, 1);
  const std::string pics = work_.File("pics");
  std::string tooLong = pics;  // the first folder whose path is PATH_MAX long or longer
  while (tooLong.size() < PATH_MAX) tooLong += "/" + std::string(250, 'm');
  const std::string posted = "posted\t0\t11\tsame\tt\tp\t", error = "error\t\t\t\t\t\t";
  const std::string lines[] = {error + work_.File("locked"), posted + pics + "/a.bmp",
                               error + tooLong, error + pics + "/secret.bmp",
                               error + pics + "/sub", posted + pics + "/z.bmp"};
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  EXPECT_EQ(outcome.out, expected);
  for (const std::string& reason :
       {work_.File("locked") + ": cannot read the folder: Permission denied\n",
        pics + "/secret.bmp: cannot open the file (cannot open the file: Permission denied)\n",
        pics + "/sub: cannot read the folder: Permission denied\n", std::string(": File name too long\n"),
        std::string("checked 6 pictures in ")}) {
    EXPECT_NE(outcome.err.find(reason), std::string::npos) << reason << "\n" << outcome.err;
  }
}

// A file name cannot forge a line or a field, reach the terminal as a control
// sequence or break a JSON line: check (both formats) and signature print
// every picture on exactly one line, the path escaped.
TEST_F(CliTest, FileNamesAreEscapedInEveryFormat) {
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"11", "t", "p", 100}}));
  std::filesystem::create_directory(work_.File("pics"));
  const std::string forged = "a.bmp\nposted\t0\t1\tsame\tx\ty\tz", escape = "b\x1b[2J\\.bmp", latin1 = "c\xe9.bmp";
  for (const std::string& name : {forged, escape, latin1}) WriteWholeFile(work_.File("pics/" + name), GreyBmp(100));
  const std::string folder = work_.File("pics/");
  const std::string shown[] = {folder + "a.bmp\\nposted\\t0\\t1\\tsame\\tx\\ty\\tz", folder + "b\\x1b[2J\\\\.bmp",
                               folder + "c\\xe9.bmp"};
  std::string tsv, json, signatures;
  for (const std::string& path : shown) {
    tsv += "posted\t0\t11\tsame\tt\tp\t" + path + "\n";
    std::string quoted;  // the escaped text as a JSON string
    for (const char c : path) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    json += "{\"verdict\":\"posted\",\"difference\":0,\"id\":\"11\",\"match\":\"same\",\"title\":\"t\",\"poster\":\"p\","
            "\"path\":\"" + quoted + "\"}\n";
  }
  const Outcome check = RunIn("check", {work_.File("pics")});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, tsv);
  const Outcome checkJson = RunIn("check", {"--json", work_.File("pics")});
  EXPECT_EQ(checkJson.out, json);
  std::string hundred;
  for (int i = 0; i < 27; ++i) hundred += "100,";
  const Outcome sign = RunIn("signature", {work_.File("pics/" + forged), work_.File("pics/" + escape),
                                           work_.File("pics/missing\n" + escape)});
  EXPECT_EQ(sign.status, 1);
  EXPECT_EQ(sign.out, hundred + "\t" + shown[0] + "\n" + hundred + "\t" + shown[1] + "\n" + "error\t" + folder +
                          "missing\\n" + "b\\x1b[2J\\\\.bmp\n");
  EXPECT_EQ(sign.err.find('\x1b'), std::string::npos) << sign.err;
  EXPECT_NE(sign.err.find(folder + "missing\\nb\\x1b[2J\\\\.bmp: cannot open the file"), std::string::npos) << sign.err;
}

// A FIFO named as the query is refused at once as "not a regular file" (it
// used to be opened first, which waits for a writer forever); one inside a
// folder is no picture. `timeout` turns a hang into status 124.
TEST_F(CliTest, FifoAsTheQueryIsRefusedWithoutWaiting) {
  WriteWholeFile(CacheFile(), CacheBytes(work_.Path(), {{"11", "t", "p", 100}}));
  std::filesystem::create_directory(work_.File("pics"));
  ASSERT_EQ(::mkfifo(work_.File("pics/fifo.bmp").c_str(), 0644), 0);
  WriteWholeFile(work_.File("pics/grey.bmp"), GreyBmp(100));
  const std::string fifo = work_.File("pics/fifo.bmp");
  const struct {
    std::vector<std::string> command;
    std::string out;
    std::string reason;
  } cases[] = {
      {{"check", fifo}, "error\t\t\t\t\t\t" + fifo + "\n", fifo + ": cannot open the file (not a regular file)\n"},
      {{"search", fifo}, "", "cannot read the picture " + fifo + ": cannot open the file (not a regular file)\n"},
      {{"check", work_.File("pics")}, "posted\t0\t11\tsame\tt\tp\t" + work_.File("pics/grey.bmp") + "\n", "checked 1 "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"/usr/bin/timeout", "20", std::string(TINTWISE_BIN_DIR) + "/tintwise-cli",
                                          "--dir", program_.Path()};
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    const Outcome outcome = RunWith(arguments);
    EXPECT_EQ(outcome.status, c.out.empty() || c.out[0] == 'e' ? 1 : 0) << c.command[0] << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.command[0];
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
  }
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
    EXPECT_EQ(search.err.find("/tintwise-"), std::string::npos) << search.err;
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
  setenv("TMPDIR", work_.File("missing").c_str(), 1);
  const Outcome search = RunIn("search", {work_.File("q.bmp")});
  unsetenv("TMPDIR");
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(ReadWholeFile(program_.File("log.txt")).find(Utf8ToCp932(Utf8(u8"一時フォルダ"))), std::string::npos);

  server_.ServeNoAnswer("/silent.png");
  std::vector<std::string> arguments = {std::string(TINTWISE_BIN_DIR) + "/tintwise-cli", "--dir", program_.Path(),
                                        "search", server_.Url("/silent.png")};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, work_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  while (server_.RequestCount("/silent.png") == 0) usleep(10000);
  kill(pid, SIGINT);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 130) << wstatus;
  const std::string err = ReadWholeFile(work_.File("stderr"));
  EXPECT_NE(err.find("stopping the download"), std::string::npos) << err;
  EXPECT_EQ(err.find("current id"), std::string::npos) << err;
}
