#pragma once
// Re-sorting a query by rewriting the ORDER BY clause of its text.
// A pure function of its arguments: safe from any thread.

#include <string>
#include <string_view>

// Answers base with its ORDER BY clause replaced by " ORDER BY " + order, or removed when order
// is empty (order comes trimmed). The clause is the first ORDER BY of the statement itself: the
// words ORDER and BY in any case with any blanks or line breaks between them, outside quoted
// texts, comments and parentheses (so a subquery's or a window's ORDER BY is never touched). Its
// old expression runs up to the statement's end marker, which stays: LIMIT, else PROCEDURE, else
// FOR UPDATE, else LOCK IN SHARE MODE — the first of these kinds that occurs at all, even when
// one of a later kind stands nearer. Without a clause the new one goes before that marker, or at
// the end; with an empty order a text without a clause comes back unchanged.
// What stands before the old clause (up to the blanks that open it) and from the blanks before
// the kept marker is kept character for character. The new clause never ends up inside a line
// comment: after one that runs to the cut, a line break comes first, and so it does between a
// head ending in a line comment and a marker that would otherwise join it.
// One pass over base; no recursion, so any depth of parentheses is fine.
std::string RewriteOrderBy(std::string_view base, std::string_view order);
