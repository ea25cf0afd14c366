/*
 * Checks RedactSecrets on fixed statements: those whose password literals must become <secret>,
 * and those that must come back unchanged. It then checks it on 20000 generated statements that
 * carry a planted secret. MayHoldSecret is checked on a statement without IDENTIFIED and on two
 * that hold it in other forms. The generated rounds draw every choice from one seeded mt19937, so
 * a failing statement comes back the same on each run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "connection/SecretRedaction.h"
#include "support/PlantedSecrets.h"

// Every literal that a password word governs is replaced, and only that literal. Adjacent
// literals, each argument inside PASSWORD(...) and a bare number each become their own <secret>.
TEST(SecretRedaction, PasswordLiteralsAreReplaced) {
  // Each pair holds the statement as sent and the text expected in the log. The text around each
  // replaced literal, including comments, CR LF breaks and introducers such as _latin1 that stay
  // outside the marker, must match byte for byte.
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
      // Executable comments are statements too.
      {"CREATE USER u /*!50700 IDENTIFIED BY 'in-comment' */",
       "CREATE USER u /*!50700 IDENTIFIED BY <secret> */"},
      {"CREATE USER u /*M!100000 IDENTIFIED BY 'maria' */",
       "CREATE USER u /*M!100000 IDENTIFIED BY <secret> */"},
      {"/*!40101 SET PASSWORD = 'x' */", "/*!40101 SET PASSWORD = <secret> */"},
      // Comments and line breaks between the words.
      {"CREATE USER u IDENTIFIED BY --\n'after-comment'", "CREATE USER u IDENTIFIED BY --\n<secret>"},
      {"CREATE USER u IDENTIFIED # note\n BY /* c */ 'p'",
       "CREATE USER u IDENTIFIED # note\n BY /* c */ <secret>"},
      {"CREATE USER u IDENTIFIED\r\nBY\r\n'p'", "CREATE USER u IDENTIFIED\r\nBY\r\n<secret>"},
      // Any word that ends in PASSWORD, with or without "=".
      {"CHANGE MASTER TO MASTER_HOST='h', MASTER_PASSWORD='repl'",
       "CHANGE MASTER TO MASTER_HOST='h', MASTER_PASSWORD=<secret>"},
      {"CHANGE REPLICATION SOURCE TO SOURCE_USER='r', SOURCE_PASSWORD = \"q\"",
       "CHANGE REPLICATION SOURCE TO SOURCE_USER='r', SOURCE_PASSWORD = <secret>"},
      {"CREATE SERVER s FOREIGN DATA WRAPPER mysql OPTIONS (USER 'r', PASSWORD 'srv', HOST 'h')",
       "CREATE SERVER s FOREIGN DATA WRAPPER mysql OPTIONS (USER 'r', PASSWORD <secret>, HOST 'h')"},
      {"UPDATE users SET password = 'app secret' WHERE id = 1",
       "UPDATE users SET password = <secret> WHERE id = 1"},
      {"SET @my_password := 'v'", "SET @my_password := <secret>"},
      {"SELECT `password`('x')", "SELECT `password`(<secret>)"},
      // Every way of writing the literal.
      {"CREATE USER u IDENTIFIED BY N'nat'", "CREATE USER u IDENTIFIED BY <secret>"},
      {"CREATE USER u IDENTIFIED BY _utf8mb4'cs'", "CREATE USER u IDENTIFIED BY <secret>"},
      {"CREATE USER u IDENTIFIED BY _latin1 'cs'", "CREATE USER u IDENTIFIED BY <secret>"},
      {"CREATE USER u IDENTIFIED BY X'414243'", "CREATE USER u IDENTIFIED BY <secret>"},
      // As Quote writes a text that holds a backslash.
      {"CREATE USER u IDENTIFIED BY _utf8mb4 X'615C62'", "CREATE USER u IDENTIFIED BY <secret>"},
      {"SET PASSWORD = PASSWORD(_gbk X'615C')", "SET PASSWORD = PASSWORD(<secret>)"},
      {"CREATE USER u IDENTIFIED BY 'a' 'b'", "CREATE USER u IDENTIFIED BY <secret> <secret>"},
      {"SELECT PASSWORD(CONCAT('a', 'b'))", "SELECT PASSWORD(CONCAT(<secret>, <secret>))"},
      {"SET @password = 12345", "SET @password = <secret>"},
  };
  // Streaming sql names the failing statement, since one test holds thirty cases.
  for (auto [sql, logged] : cases) EXPECT_EQ(RedactSecrets(sql), logged) << sql;
}

// Password words inside quotes, identifiers like password_expired that only start with PASSWORD,
// and the empty string must all come back untouched.
TEST(SecretRedaction, EverythingElseIsKept) {
  const char* kept[] = {
      "SELECT 'IDENTIFIED BY', 'x' FROM t",
      "SELECT * FROM t ORDER BY 'a'",
      "INSERT INTO log VALUES ('-- not a comment', \"PASSWORD('x')\")",
      "CREATE USER 'bob'@'localhost'",
      "CREATE USER u IDENTIFIED BY 'p'; SELECT 'after' AS x",
      "SELECT password_expired, 'x' FROM mysql.user",
      "",
  };
  for (const char* sql : kept) {
    const std::string logged = RedactSecrets(sql);
    // The one statement in this list that holds a secret. Redaction must stop at the ";" so that
    // the 'after' literal of the next statement survives.
    if (std::string_view(sql).find("SELECT 'after'") != std::string_view::npos)
      EXPECT_EQ(logged, "CREATE USER u IDENTIFIED BY <secret>; SELECT 'after' AS x");
    else
      EXPECT_EQ(logged, sql) << sql;
  }
  // No IDENTIFIED or PASSWORD word at all, so the statement cannot hold a secret.
  EXPECT_FALSE(MayHoldSecret("SELECT * FROM orders WHERE id = 7"));
  // The match ignores case and also looks inside quoted literals.
  EXPECT_TRUE(MayHoldSecret("select x from t where c = 'IdentiFied'"));
  // The partial "IDENT" at the start must not hide the full "IDENTIFIED" that follows it.
  EXPECT_TRUE(MayHoldSecret("IDENTIDENTIFIED"));
}

// Statements of the password shapes, with a planted secret and random comments, blanks, line
// breaks, cases and quoting between the words: the secret must never survive.
TEST(SecretRedaction, PlantedSecretsNeverSurvive) {
  // A fixed seed makes the 20000 statements the same on every run, so a failure can be replayed.
  std::mt19937 random(20261213);
  for (int round = 0; round < 20000; ++round) {
    // The lambda captures random by reference, so each call takes the next draw. It maps the draw
    // onto [0, n), so n must be at least 1.
    const std::string sql =
        testsupport::PlantedSecretStatement([&](std::size_t n) { return std::size_t(random() % n); });
    const std::string logged = RedactSecrets(sql);
    // ASSERT stops at the first leak and prints the generated statement and what redaction made of
    // it.
    ASSERT_EQ(logged.find(testsupport::kPlantedSecret), std::string::npos) << sql << "\n-> " << logged;
  }
}
