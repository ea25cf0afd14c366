/*
 * Answers key queries by walking the pairs with ForEachPair: First stops at the first matching
 * pair, Value turns its absence into an empty string, and Unknown collects unread key names once
 * each. Only the written key is upper-cased when comparing, so the other side must already be
 * upper case.
 */
#include "connection/ConnectionStringKeys.h"

#include <algorithm>
#include <array>

#include "host/Text.h"

namespace {

constexpr std::array<std::string_view, 21> kKnown = {
    "SERVER",     "PORT",         "DATABASE",    "USER",       "UID",          "PASSWORD",    "PWD",
    "STMTINIT",   "STMT",         "LOG_QUERY",   "SOCKET",     "SSL",          "SSL_CA",      "SSL_CERT",
    "SSL_KEY",    "SSL_VERIFY",   "LOCAL_INFILE", "NODE_CHOICE", "NODE_ASIDE", "GALERA_CHECK", "GALERA_DONOR"};

// sameKey("Port", "PORT") holds, but sameKey("PORT", "Port") does not.
bool sameKey(std::string_view written, std::string_view upper) {
  return written.size() == upper.size() && std::equal(written.begin(), written.end(), upper.begin(),
                                                      [](char a, char b) { return host::UpperChar(a) == b; });
}

bool looksLikeKey(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

}  // namespace

bool ConnectionStringKeys::Known(std::string_view key) {
  return std::any_of(kKnown.begin(), kKnown.end(), [key](std::string_view k) { return sameKey(key, k); });
}

std::optional<std::string_view> ConnectionStringKeys::First(std::string_view text,
                                                            std::string_view upperKey) {
  std::optional<std::string_view> found;
  ForEachPair(text, [&](std::string_view key, std::string_view value) {
    if (sameKey(key, upperKey)) found = value;
    // Answering true once a value is found stops the walk, so a later pair with the same key never
    // replaces the first value.
    return found.has_value();
  });
  return found;
}

std::string ConnectionStringKeys::Value(std::string_view text, std::string_view upperKey) {
  return std::string(First(text, upperKey).value_or(std::string_view()));
}

std::vector<std::string> ConnectionStringKeys::Unknown(std::string_view text) {
  std::vector<std::string> unknown;
  ForEachPair(text, [&](std::string_view key, std::string_view) {
    // Both sides are upper-cased here, so "user2" and "USER2" count once, under the spelling seen
    // first.
    if (looksLikeKey(key) && !Known(key) &&
        std::none_of(unknown.begin(), unknown.end(),
                     [key](const std::string& u) { return sameKey(u, host::Upper(key)); }))
      unknown.emplace_back(key);
    // Never stops early, so every pair is looked at.
    return false;
  });
  return unknown;
}
