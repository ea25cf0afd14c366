#pragma once
// The text of a statement as the query log may show it: password literals replaced.

#include <string>
#include <string_view>

// Replaces each password literal of a statement with <secret>: the literal after IDENTIFIED ...
// BY / USING / AS, the argument of PASSWORD(...) and OLD_PASSWORD(...), and the value of
// SET PASSWORD ... = '...'. Everything else, user names and host names included, is kept.
std::string RedactSecrets(std::string_view sql);
