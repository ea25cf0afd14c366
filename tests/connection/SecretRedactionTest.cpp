#include <gtest/gtest.h>

#include "connection/SecretRedaction.h"

TEST(SecretRedaction, PasswordLiteralsAreReplaced) {
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE USER 'bob'@'localhost' IDENTIFIED BY 'pa''ss'",
       "CREATE USER 'bob'@'localhost' IDENTIFIED BY <secret>"},
      {"create user bob identified by \"x\\\"y\", 'al'@'%' identified by 'z'",
       "create user bob identified by <secret>, 'al'@'%' identified by <secret>"},
      {"ALTER USER 'a'@'h' IDENTIFIED BY PASSWORD '*ABC'",
       "ALTER USER 'a'@'h' IDENTIFIED BY PASSWORD <secret>"},
      {"ALTER USER a IDENTIFIED VIA ed25519 USING PASSWORD('s')",
       "ALTER USER a IDENTIFIED VIA ed25519 USING PASSWORD(<secret>)"},
      {"CREATE USER a IDENTIFIED WITH caching_sha2_password AS 'hash'",
       "CREATE USER a IDENTIFIED WITH caching_sha2_password AS <secret>"},
      {"SET PASSWORD FOR 'bob'@'%' = 'plain'", "SET PASSWORD FOR 'bob'@'%' = <secret>"},
      {"SET PASSWORD = PASSWORD('new')", "SET PASSWORD = PASSWORD(<secret>)"},
      {"GRANT ALL ON db.* TO 'u'@'h' IDENTIFIED BY 'p'",
       "GRANT ALL ON db.* TO 'u'@'h' IDENTIFIED BY <secret>"},
      {"SELECT PASSWORD ( 'x' ), OLD_PASSWORD('y')", "SELECT PASSWORD ( <secret> ), OLD_PASSWORD(<secret>)"},
  };
  for (auto [sql, logged] : cases) EXPECT_EQ(RedactSecrets(sql), logged) << sql;
}

TEST(SecretRedaction, EverythingElseIsKept) {
  const char* kept[] = {
      "SELECT 'IDENTIFIED BY', 'x' FROM t",
      "UPDATE users SET password = 'not a server password' WHERE id = 1",
      "SELECT * FROM t ORDER BY 'a'",
      "INSERT INTO log VALUES ('-- not a comment', \"PASSWORD('x')\")",
      "CREATE USER 'bob'@'localhost'",
      "SELECT `password`('x')",
      "",
  };
  for (const char* sql : kept) EXPECT_EQ(RedactSecrets(sql), sql) << sql;
}
