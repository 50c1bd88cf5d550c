/*
 * Checks how the printer and width are chosen, the order in which errors are reported, and the
 * bytes that reach a test network printer. The width is read back from the raster header inside
 * those bytes, which shows that the chosen paper size made it through rendering and encoding.
 */
#include "agent/printing.h"

#include <gtest/gtest.h>

#include "agent/test_server.h"

namespace vv::agent {
namespace {

using testing::PrivateHome;
using testing::TestPrinter;

TEST(JobTarget, FallsBackToTheConfiguredPrinterAndWidth) {
  config::Config cfg;
  cfg.Printer = "EPSON";
  cfg.PaperWidth = 58;
  struct Case {
    std::string printer;
    int width;
    std::string wantPrinter;
    int wantWidth;
  };
  // Covers a blank name with no width, a padded name with an unsupported width, a missing name
  // alone, and a job that sets both.
  const Case cases[] = {
      {"  ", 0, "EPSON", 58},
      {" Kitchen ", 76, "Kitchen", 80},
      {"", 58, "EPSON", 58},
      {"tcp://10.0.0.5:9100", 80, "tcp://10.0.0.5:9100", 80},
  };
  for (auto& c : cases) {
    api::Job job;
    job.Printer = c.printer;
    job.PaperWidth = c.width;
    EXPECT_EQ(JobTarget(cfg, job), std::make_pair(c.wantPrinter, c.wantWidth)) << c.printer;
  }
  // With no width on either side the result is 80.
  cfg.PaperWidth = 0;
  EXPECT_EQ(JobTarget(cfg, api::Job{}).second, 80);
}

TEST(PrintDocument, ChecksTheDocumentBeforeThePrinter) {
  config::Config cfg;
  std::string doc = R"({"v":1,"blocks":[{"t":"feed"}]})";
  // Pads the document with spaces to exactly 524288 bytes (512 KiB), the largest size accepted;
  // one more space below tips it over.
  std::string exact = doc + std::string(524288 - doc.size(), ' ');
  // The printer name is empty throughout, so this message proves that the document itself passed.
  EXPECT_EQ(PrintDocument(Context::Background(), cfg, "", 80, exact).error().Message(), "no printer selected");
  EXPECT_EQ(PrintDocument(Context::Background(), cfg, "", 80, exact + " ").error().Message(), "document too large");
  // rfind with position 0 equals 0 only when the message starts with the prefix; the parser's own
  // wording after it is left open.
  EXPECT_EQ(PrintDocument(Context::Background(), cfg, "", 80, "<html>").error().Message().rfind("bad document: ", 0), 0u);
  EXPECT_EQ(PrintDocument(Context::Background(), cfg, "", 80, R"({"v":2,"blocks":[]})").error().Message(),
            "unsupported document version 2");
}

TEST(PrintDocument, SendsTheEncodedReceiptToANetworkPrinter) {
  PrivateHome home;
  TestPrinter printer;
  config::Config cfg;
  ASSERT_TRUE(PrintDocument(Context::Background(), cfg, printer.Name(), 58, R"({"v":1,"blocks":[{"t":"sep"}],"drawer":true,"cut":true})"));
  auto got = printer.Received();
  ASSERT_EQ(got.size(), 1u);
  // Drawer pulse first, 384 dots (48 bytes) per row, cut last.
  EXPECT_EQ(got[0].substr(0, 7), std::string("\x1b\x40\x1b\x70\x00\x19\xfa", 7));
  // The last two bytes are the row width in bytes, low byte first: 0x30 is 48, and 48 × 8 = 384
  // dots.
  EXPECT_EQ(got[0].substr(7, 6), std::string("\x1d\x76\x30\x00\x30\x00", 6));
  EXPECT_EQ(got[0].substr(got[0].size() - 4), std::string("\x1d\x56\x42\x00", 4));
}

TEST(TestPage, PurposeLabelAndContent) {
  EXPECT_EQ(TestPurposeLabel("kitchen"), "Кухня");
  EXPECT_EQ(TestPurposeLabel("receipt"), "Касса");
  EXPECT_EQ(TestPurposeLabel("bar"), "Бар");
  EXPECT_EQ(TestPurposeLabel("Kitchen"), "");
  auto now = std::chrono::system_clock::now();
  auto kitchen = TestPage("EPSON", "kitchen", now);
  // Three heading blocks, two for the purpose, then printer, version, time and the sample line.
  ASSERT_EQ(kitchen.Blocks.size(), 9u);
  EXPECT_EQ(kitchen.Blocks[3].Text, "Кухня");
  EXPECT_EQ(kitchen.Blocks[4].Left, "Назначение");
  EXPECT_EQ(kitchen.Blocks[5].Right, "EPSON");
  EXPECT_TRUE(kitchen.Cut);
  EXPECT_FALSE(kitchen.Drawer);
  EXPECT_EQ(TestPage("EPSON", "Kitchen", now).Blocks.size(), 7u);
  EXPECT_EQ(TestPage("EPSON", "", now).Blocks.size(), 7u);
  // The document the program builds itself passes the same checks as the server's.
  EXPECT_TRUE(kitchen.Validate());
}

TEST(PrintTest, UsesTheConfiguredWidthWhenNoneIsGiven) {
  PrivateHome home;
  TestPrinter printer;
  config::Config cfg;
  cfg.PaperWidth = 58;
  EXPECT_EQ(PrintTest(Context::Background(), cfg, "", "", 80).error().Message(), "no printer selected");
  // Width 0 takes the configured 58; the next call's explicit 80 wins over it.
  ASSERT_TRUE(PrintTest(Context::Background(), cfg, printer.Name(), "bar", 0));
  ASSERT_TRUE(PrintTest(Context::Background(), cfg, printer.Name(), "bar", 80));
  auto got = printer.Received(2);
  ASSERT_EQ(got.size(), 2u);
  // The test page opens no drawer, so the five pulse bytes are absent: the raster command starts
  // at index 2 and its width byte sits at 6.
  EXPECT_EQ(got[0][6], '\x30');  // 48 bytes a row: 384 dots
  EXPECT_EQ(got[1][6], '\x48');  // 72 bytes a row: 576 dots
}

}  // namespace
}  // namespace vv::agent
