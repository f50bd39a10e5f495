// A linked picture over https whose certificate is not trusted, with the
// other failures of a link: the https test server needs OpenSSL.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/QueryPicture.h"
#include "control/SitePictureFixture.h"
#include "support/TestCertificates.h"
#include "support/VariableSetting.h"

namespace {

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
  const VariableOverride temporary("TMPDIR", PathOf("tmp"));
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
}

}  // namespace
