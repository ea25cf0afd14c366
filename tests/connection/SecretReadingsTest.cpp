// The redaction where the reading of a statement depends on what the log cannot know (the
// session's backslash mode, ANSI_QUOTES, the server's version): a literal that any reading takes
// for a password is hidden.
#include <gtest/gtest.h>

#include "connection/SecretRedaction.h"

TEST(SecretRedaction, EveryReadingOfTheStatementIsCovered) {
  const std::pair<const char*, const char*> cases[] = {
      // Without backslash escapes the first quote closes after the backslash.
      {R"(ALTER USER u IDENTIFIED BY 'a\' IDENTIFIED BY 'pw' -- ')", R"(ALTER USER u IDENTIFIED BY <secret> -- ')"},
      {R"(SELECT '\' IDENTIFIED BY 'pw' -- ')", R"(SELECT '\' IDENTIFIED BY <secret> -- ')"},
      // Under ANSI_QUOTES "..." is a name, where a backslash is itself.
      {R"(SELECT "\" , PASSWORD('pw') -- ")", R"(SELECT "\" , PASSWORD(<secret>) -- ")"},
      // A server that skips the comment ends it at the first */, inside the quote.
      {"/*!100000 '*/ IDENTIFIED BY 'pw' -- '*/", "/*!100000 '*/ IDENTIFIED BY <secret> -- '*/"},
      // A reading that agrees everywhere is the only one.
      {R"(SET PASSWORD = 'a\'b')", "SET PASSWORD = <secret>"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(RedactSecrets(sql), expected) << sql;
}
