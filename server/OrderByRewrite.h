#pragma once
// Re-sorting a query by rewriting the ORDER BY clause of its text.
// A pure function of its arguments: safe from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "connection/sqltext/Tokenizer.h"

// Answers base with its ORDER BY clause replaced by " ORDER BY " + order, or removed when order
// is empty (order comes trimmed); nullopt when that cannot be done soundly, and then the text
// must not be run.
//
// The text is read as the server reads it, with backslashes in quotes read as the session's mode
// says (connection/sqltext/Tokenizer.h has the rules). The clause is the first ORDER BY of the statement
// itself: the words ORDER and BY in any case with blanks, line breaks or comments between them,
// outside quoted texts, comments and parentheses (so a subquery's or a window's ORDER BY is never
// touched), and not a name after "." or "@". Its old expression runs up to the statement's end
// marker, which stays with all that follows it. The markers, by kind, in a fixed order of
// preference: a row limit (LIMIT, which holds any OFFSET or ROWS EXAMINED; OFFSET n ROW[S]; FETCH
// FIRST|NEXT), the nearest one; else PROCEDURE; else INTO (one that a later FROM shows to be in
// the select list does not count); else FOR UPDATE or FOR SHARE; else LOCK IN SHARE MODE; else
// the ";" that ends the statement. The first kind that occurs at all is taken, even when one of
// a later kind stands nearer; what follows a marker (WAIT n, NOWAIT, SKIP LOCKED ...) is part of
// it. A marker needs no blank before it. Without a clause the new one goes before that marker,
// or at the end; with an empty order a text without a clause comes back unchanged.
//
// Executable comments are statement text: the inside of /*! ... */, /*!50100 ... */, /*M! ... */
// and /*M!100500 ... */ is read as code, as MariaDB runs it. Only /*!NNNNN ... */ with a version
// from 50700 to 99999, which MariaDB skips, is a comment. A clause or marker that is the first
// thing inside an executable comment is cut before the comment's opener, so the comment stays
// whole; a cut inside one is made only when the clause, its marker or the place of the new clause
// share it and the comment runs whatever the server's version (no version of 100000 or more).
//
// What stands before the old clause (up to the blanks that open it) and from the blanks before the
// kept marker is kept character for character; a blank is put before a marker that had none. The
// new clause never ends up inside a line comment: after one that runs to the cut, a line break
// comes first, and so it does between a head ending in a line comment and a marker that would
// otherwise join it.
//
// nullopt, so that nothing runs:
// - a text, or an order, whose reading depends on what is not known: the end of a quoted text
//   when the backslash mode is unknown, or of a "..." that ANSI_QUOTES would end elsewhere; a
//   "--" before a byte past ASCII; an optimizer hint /*+ */ that a hint reader would end
//   elsewhere;
// - an order that could reach beyond its clause: one that holds a comment ("--" before a blank,
//   a control character or the end; "#"; "/*"), a "*/" that would end an executable comment, a
//   ";", an unclosed quote, or parentheses that do not pair up — read both with and without
//   backslash escapes in quotes, since the server's mode decides which applies;
// - a text that is not a query, which running again could change data: its first word (after
//   blanks and comments) is not SELECT, WITH, VALUES or TABLE and it does not open with "(" — a
//   text that starts with the clause itself, or holds no word at all, is only a piece of a
//   statement and is rewritten; or a second statement follows a top-level ";";
// - a text whose clause, marker or place for the new clause lies inside an executable comment in
//   a way that cannot be cut soundly (see above), or that opens an executable comment inside
//   another (the server ends both at the first "*/").
// One pass over base; no recursion, so any depth of parentheses is fine.
// backslash: the session's mode (NO_BACKSLASH_ESCAPES set: Literal); Unknown when the caller
// cannot tell.
std::optional<std::string> RewriteOrderBy(std::string_view base, std::string_view order,
                                          sqltext::Backslash backslash = sqltext::Backslash::Unknown);
