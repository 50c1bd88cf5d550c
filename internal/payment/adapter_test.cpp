/*
 * Checks the provider table, the mapping of names to provider ids, and the stub adapter's refusal.
 * The table is compared as encoded JSON as well as by id, which fixes the key order and the
 * dropping of empty fields. The stub is checked for both the result it returns and the error
 * callers recognise it by.
 */
#include "payment/adapter.h"

#include <gtest/gtest.h>

namespace vv::payment {
namespace {

TEST(Providers, TableAndJson) {
  auto p = Providers();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].ID, "file_exchange");
  EXPECT_EQ(p[1].ID, "cli");
  EXPECT_EQ(p[2].ID, "lan_ecr");
  EXPECT_EQ(json::Encode(p[2]),
            R"({"id":"lan_ecr","name_ru":"LAN / USB ECR","name_en":"LAN / USB ECR","name_ka":"LAN / USB ECR",)"
            R"x("hint_ru":"Прямой TCP/COM к аппарату (PAX, Ingenico…)","needs":"lan","default_port":"10009"})x");
  // The cli provider has no default port, so the key is left out rather than sent empty.
  EXPECT_EQ(json::Encode(p[1]).find("default_port"), std::string::npos);
  // Each call hands out its own copy.
  p[0].ID = "changed";
  EXPECT_EQ(Providers()[0].ID, "file_exchange");
}

TEST(NormalizeProvider, AliasesAndOtherNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Arcus2 ", "file_exchange"}, {"PINPAD", "cli"},   {"Ingenico", "lan_ecr"}, {"tbc", "lan_ecr"},
      {"BOG_ECR", "lan_ecr"},         {"usb", "lan_ecr"},  {"exe", "cli"},          {"DualConnector", "file_exchange"},
      {"tinkoff", "file_exchange"},   {"Foo", "foo"},      {"", ""},                {" \t ", ""},
  };
  // Blanks and letter case are removed before the lookup: "  Arcus2 " gives file_exchange, while
  // "Foo" matches nothing and comes back as "foo".
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeProvider(in), want) << in;
  EXPECT_TRUE(ValidProvider("TBC"));
  EXPECT_TRUE(ValidProvider(" file_exchange "));
  EXPECT_FALSE(ValidProvider("Foo"));
  EXPECT_FALSE(ValidProvider(""));
}

TEST(StubAdapterTest, RefusesWithNotConfigured) {
  StubAdapter stub;
  Request req{"op-1", "a-1", 1250, "GEL", "cli"};
  for (Reply r : {stub.Pay(Context::Background(), req), stub.GetStatus(Context::Background(), req)}) {
    EXPECT_EQ(r.result, (Result{"unknown", "", "", "", "ADAPTER_NOT_CONFIGURED",
                                "Payment terminal (ECR) is not connected", ""}));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_TRUE(r.error->Is(ErrAdapterNotConfigured()));
    // Is must still find the sentinel after a caller has wrapped the error with the operation's
    // name.
    EXPECT_TRUE(Error::Wrap(*r.error, "payment op-1").Is(ErrAdapterNotConfigured()));
    EXPECT_EQ(r.error->Message(), "payment adapter not configured");
  }
}

}  // namespace
}  // namespace vv::payment
