#pragma once
// The text of a statement as the query log may show it: password literals replaced.
//
// Threads: functions of their arguments.

#include <string>
#include <string_view>

// Whether the statement can hold a password literal at all: it contains "PASSWORD" or
// "IDENTIFIED" in some case. Reads the text once and copies nothing; most statements stop here.
bool MayHoldSecret(std::string_view sql) noexcept;

// Replaces each password literal of a statement with <secret>. A literal is a password when it
// follows a word ending in PASSWORD (MASTER_PASSWORD, SOURCE_PASSWORD, the PASSWORD option of
// CREATE SERVER, `password` = ...), directly or after "=" or ":="; when it stands inside the
// parentheses of such a word (PASSWORD(...), OLD_PASSWORD(...)); when it follows BY, USING or
// AS within an IDENTIFIED clause; and when it is the value of SET PASSWORD ... = .... A literal
// that directly follows a password literal is one too (adjacent literals are joined by the
// server). Literals are quoted strings in either quote, with or without a character-set
// introducer (_utf8mb4'...', N'...', X'...', B'...'), and numbers. Comments and line breaks may
// stand between the words; the inside of an executable comment (/*! ... */, /*M!100000 ... */)
// is read as a statement. Everything else, user names and host names included, is kept.
std::string RedactSecrets(std::string_view sql);
