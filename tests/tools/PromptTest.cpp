// adosql's prompt escapes, as the mariadb client reads them, with the server's values made safe.

#include "tools/adosql/session/Prompt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using adosql::Prompt;

// Facts holds what the escapes show; here it is a fixed session and a fixed time, so the text of
// every case is known in advance.
TEST(PromptTest, EscapesStandForTheSessionAndTheTime) {
  Prompt::Facts facts;
  facts.database = "shop";
  facts.user = "bob";
  facts.account = "bob@%";
  facts.host = "127.0.0.1";
  facts.port = "3306";
  facts.version = "10.11.19-MariaDB";
  facts.delimiter = "$$";
  facts.counter = 7;
  // tm_year counts from 1900 and tm_mon from 0, so these mean December 2026: \o shows 12 and \O
  // shows Dec. Hour 21 is shown by \r as 9, with \P as pm, and tm_wday 0 is Sun.
  facts.now.tm_year = 2026 - 1900;
  facts.now.tm_mon = 11;
  facts.now.tm_mday = 13;
  facts.now.tm_wday = 0;
  facts.now.tm_hour = 21;
  facts.now.tm_min = 5;
  facts.now.tm_sec = 9;
  const struct {
    std::string format, shown;
  } cases[] = {
      {"adosql> ", "adosql> "},
      {"\\N [\\d]> ", "MariaDB [shop]> "},
      {"\\u@\\h:\\p \\U> ", "bob@127.0.0.1:3306 bob@%> "},
      {"\\R:\\m:\\s \\r\\P \\w \\O \\o \\Y \\y", "21:05:09 9pm Sun Dec 12 2026 26"},
      {"(\\c)\\l\\S\\_\\t\\n\\\\\\'\\\"\\x", "(7)$$; \t\n\\'\"x"},
      {"trailing\\", "trailing\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(Prompt(c.format).Expand(facts), c.shown) << c.format;

  // An empty database shows as (none), and control bytes in a server value are written out as \xHH
  // text.
  facts.database.clear();
  EXPECT_EQ(Prompt("[\\d]").Expand(facts), "[(none)]");
  facts.database = "evil\x1B]0;title\x07";
  EXPECT_EQ(Prompt("[\\d]").Expand(facts), "[evil\\x1B]0;title\\x07]");
  EXPECT_TRUE(Prompt("\\d> ").NeedsServer());
  EXPECT_FALSE(Prompt("\\u@\\h> ").NeedsServer());
}

}  // namespace
