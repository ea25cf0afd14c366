/*
 * Supplies readline's Tab completion for the session's connection. The constructor installs
 * complete as the process-wide hook and records itself in active. On each Tab, complete asks
 * active->Matches for candidates, stores them in pending, and rl_completion_matches pulls them out
 * one at a time through nextMatch. Matches reads the database, table and column names on its first
 * call. It then merges them with the keywords and the client's command names, sorted and without
 * repeats.
 */
#include "tools/adosql/input/Completion.h"

#include <readline/readline.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recordset/AdoRecordSet.h"
#include "tools/adosql/input/StatementReader.h"

namespace adosql {

namespace {

// The words of SQL a statement is mostly made of.
constexpr const char* kKeywords[] = {
    "ADD", "AFTER", "ALGORITHM", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "AUTO_INCREMENT", "AVG",
    "BEGIN", "BETWEEN", "BIGINT", "BINARY", "BLOB", "BOOLEAN", "BY", "CALL", "CASCADE", "CASE", "CAST", "CHANGE",
    "CHAR", "CHARACTER", "CHARSET", "CHECK", "CHECKSUM", "COALESCE", "COLLATE", "COLUMN", "COLUMNS", "COMMENT",
    "COMMIT", "CONCAT", "CONSTRAINT", "COUNT", "CREATE", "CROSS", "CURRENT_DATE", "CURRENT_TIMESTAMP", "DATABASE",
    "DATABASES", "DATE", "DATETIME", "DECIMAL", "DECLARE", "DEFAULT", "DEFINER", "DELETE", "DELIMITER", "DESC",
    "DESCRIBE", "DETERMINISTIC", "DISTINCT", "DO", "DOUBLE", "DROP", "DUPLICATE", "ELSE", "ELSEIF", "END",
    "ENGINE", "ENUM", "EVENT", "EXISTS", "EXPLAIN", "FALSE", "FLOAT", "FLUSH", "FOR", "FOREIGN", "FROM", "FULL",
    "FUNCTION", "GRANT", "GROUP", "HAVING", "IF", "IFNULL", "IGNORE", "IN", "INDEX", "INNER", "INSERT", "INT",
    "INTEGER", "INTERVAL", "INTO", "IS", "JOIN", "JSON", "KEY", "KILL", "LEFT", "LIKE", "LIMIT", "LOCK", "LONGTEXT",
    "MAX", "MIN", "MODIFY", "NOT", "NOW", "NULL", "OFFSET", "ON", "OR", "ORDER", "OUTER", "PARTITION", "PRIMARY",
    "PROCEDURE", "PROCESSLIST", "REFERENCES", "RENAME", "REPLACE", "RETURN", "RETURNS", "REVOKE", "RIGHT",
    "ROLLBACK", "SAVEPOINT", "SCHEMA", "SELECT", "SEQUENCE", "SET", "SHOW", "SMALLINT", "START", "STATUS", "SUM",
    "TABLE", "TABLES", "TEMPORARY", "TEXT", "THEN", "TIME", "TIMESTAMP", "TINYINT", "TRANSACTION", "TRIGGER",
    "TRUE", "TRUNCATE", "UNION", "UNIQUE", "UNLOCK", "UNSIGNED", "UPDATE", "USE", "USING", "VALUES", "VARCHAR",
    "VARIABLES", "VIEW", "WARNINGS", "WHEN", "WHERE", "WHILE", "WITH",
};

Completion* active = nullptr;
std::vector<std::string> pending;  // the matches readline takes one by one

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWith(std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  // Only ASCII letters are folded, so "sel" matches "SELECT".
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upper(word[i]) != upper(prefix[i])) return false;
  return true;
}

// Readline calls this with state 0 first, which restarts at so each Tab walks pending from its
// start. A nullptr return ends the list.
extern "C" char* nextMatch(const char*, int state) {
  static std::size_t at;
  if (state == 0) at = 0;
  if (at >= pending.size()) return nullptr;
  const std::string& word = pending[at++];
  // The copy must come from malloc because readline releases it with free.
  char* copy = static_cast<char*>(std::malloc(word.size() + 1));  // readline frees it
  if (copy) std::memcpy(copy, word.c_str(), word.size() + 1);
  return copy;
}

extern "C" char** complete(const char* text, int, int) {
  // This is set before the check on active, so even with no instance readline never falls back to
  // file names.
  rl_attempted_completion_over = 1;  // never file names
  if (!active) return nullptr;
  pending = active->Matches(text);
  // With no candidates readline offers nothing, rather than an empty list.
  return pending.empty() ? nullptr : rl_completion_matches(text, nextMatch);
}

}  // namespace

Completion::Completion(host::Ref<AdoConnection> connection) : connection_(std::move(connection)) {
  active = this;
  rl_attempted_completion_function = complete;
}

Completion::~Completion() {
  // Only the registered instance unhooks, so destroying an older instance leaves a newer one's
  // hook in place.
  if (active == this) {
    active = nullptr;
    rl_attempted_completion_function = nullptr;
  }
}

void Completion::load() {
  // This is set before querying, so a failing query is not retried on every Tab, only after
  // Forget.
  loaded_ = true;
  names_.clear();
  auto read = [this](const char* sql, bool joined) {
    const auto rs = host::dynamic_ref_cast<AdoRecordSet>(connection_->Execute(sql));
    // A result that is not a recordset adds no names.
    if (!rs) return;
    for (rs->GoTop(); !rs->EoF(); rs->Skip()) {
      const std::string first(rs->FieldText(1).value_or(""));  // names exactly as stored
      if (!joined) {
        names_.push_back(first);
        continue;
      }
      const std::string column(rs->FieldText(2).value_or(""));
      names_.push_back(column);
      // A row (t1, id) gives "id", "t1.id" and "t1".
      names_.push_back(first + "." + column);
      names_.push_back(first);
    }
    rs->Close();
  };
  read("SHOW DATABASES", false);
  read("SELECT table_name, column_name FROM information_schema.columns WHERE table_schema = DATABASE()", true);
  // A table name is pushed once per column, so repeats are removed here.
  std::sort(names_.begin(), names_.end());
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

std::vector<std::string> Completion::Matches(std::string_view prefix) {
  if (!loaded_) load();
  // A nonempty prefix with no capitals shows keywords in lower case: "sel" gives "select", while
  // "Sel" or an empty prefix gives "SELECT".
  const bool lowerCase = !prefix.empty() && std::all_of(prefix.begin(), prefix.end(), [](char c) {
    return !(c >= 'A' && c <= 'Z');
  });
  std::vector<std::string> matches;
  auto keyword = [&](std::string_view word) {
    if (!startsWith(word, prefix)) return;
    std::string shown(word);
    for (char& c : shown) c = lowerCase ? lower(c) : upper(c);
    matches.push_back(std::move(shown));
  };
  for (const char* word : kKeywords) keyword(word);
  for (const auto& command : StatementReader::Commands()) {
    // Single-letter names such as "?" are left out.
    if (std::strlen(command.name) > 1 && startsWith(command.name, prefix)) matches.emplace_back(command.name);
  }
  for (const std::string& name : names_)
    if (startsWith(name, prefix)) matches.push_back(name);
  std::sort(matches.begin(), matches.end());
  // A keyword can repeat a command name, as "us" gives "use" from both.
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  return matches;
}

}  // namespace adosql
