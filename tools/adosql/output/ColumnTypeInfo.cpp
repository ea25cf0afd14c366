/*
 * Formats each column's metadata from the recordset's stored MYSQL_RES into a block of labelled
 * lines, laid out as the mariadb client's --column-type-info prints it. Text walks the fields by
 * index through the client library. Each block is built from the field's names, its type (extended
 * by the type-name and format attributes when the library reports them), its character set looked
 * up by number, its lengths and decimals, and its flags. Write only sends Text's result to a
 * stream. Names and attribute texts go through PrintableText at their stored lengths, so a zero
 * byte does not cut them short.
 */
#include "tools/adosql/output/ColumnTypeInfo.h"

#include <mysql.h>

#include <string_view>

#include "recordset/AdoRecordSet.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

namespace {

// The client's names of the types.
const char* typeName(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_BIT:
      return "BIT";
    case MYSQL_TYPE_BLOB:
      return "BLOB";
    case MYSQL_TYPE_DATE:
      return "DATE";
    case MYSQL_TYPE_DATETIME:
      return "DATETIME";
    case MYSQL_TYPE_NEWDECIMAL:
      return "NEWDECIMAL";
    case MYSQL_TYPE_DECIMAL:
      return "DECIMAL";
    case MYSQL_TYPE_DOUBLE:
      return "DOUBLE";
    case MYSQL_TYPE_ENUM:
      return "ENUM";
    case MYSQL_TYPE_FLOAT:
      return "FLOAT";
    case MYSQL_TYPE_GEOMETRY:
      return "GEOMETRY";
    case MYSQL_TYPE_INT24:
      return "INT24";
    case MYSQL_TYPE_LONG:
      return "LONG";
    case MYSQL_TYPE_LONGLONG:
      return "LONGLONG";
    case MYSQL_TYPE_LONG_BLOB:
      return "LONG_BLOB";
    case MYSQL_TYPE_MEDIUM_BLOB:
      return "MEDIUM_BLOB";
    case MYSQL_TYPE_NEWDATE:
      return "NEWDATE";
    case MYSQL_TYPE_NULL:
      return "NULL";
    case MYSQL_TYPE_SET:
      return "SET";
    case MYSQL_TYPE_SHORT:
      return "SHORT";
    case MYSQL_TYPE_STRING:
      return "STRING";
    case MYSQL_TYPE_TIME:
      return "TIME";
    case MYSQL_TYPE_TIMESTAMP:
      return "TIMESTAMP";
    case MYSQL_TYPE_TINY:
      return "TINY";
    case MYSQL_TYPE_TINY_BLOB:
      return "TINY_BLOB";
    case MYSQL_TYPE_VAR_STRING:
      return "VAR_STRING";
    case MYSQL_TYPE_YEAR:
      return "YEAR";
    // Any type the switch does not list prints as this marker rather than an empty name.
    default:
      return "?-unknown-?";
  }
}

// The flags by name in the client's order, each followed by a blank. NUM and GROUP share a bit:
// NUM names it.
std::string flagNames(unsigned flags) {
  static constexpr struct {
    unsigned bit;
    const char* name;
  } kFlags[] = {
      {NOT_NULL_FLAG, "NOT_NULL"},
      {PRI_KEY_FLAG, "PRI_KEY"},
      {UNIQUE_KEY_FLAG, "UNIQUE_KEY"},
      {MULTIPLE_KEY_FLAG, "MULTIPLE_KEY"},
      {BLOB_FLAG, "BLOB"},
      {UNSIGNED_FLAG, "UNSIGNED"},
      {ZEROFILL_FLAG, "ZEROFILL"},
      {BINARY_FLAG, "BINARY"},
      {ENUM_FLAG, "ENUM"},
      {AUTO_INCREMENT_FLAG, "AUTO_INCREMENT"},
      {TIMESTAMP_FLAG, "TIMESTAMP"},
      {SET_FLAG, "SET"},
      {NO_DEFAULT_VALUE_FLAG, "NO_DEFAULT_VALUE"},
      {NUM_FLAG, "NUM"},
      {PART_KEY_FLAG, "PART_KEY"},
      {UNIQUE_FLAG, "UNIQUE"},
      {BINCMP_FLAG, "BINCMP"},
      {ON_UPDATE_NOW_FLAG, "ON_UPDATE_NOW"},
  };
  // Each named bit is cleared, so any flags left after the loop are bits no entry names; for
  // example, NOT_NULL and PRI_KEY set gives "NOT_NULL PRI_KEY ".
  std::string text;
  for (const auto& flag : kFlags) {
    if (!(flags & flag.bit)) continue;
    text.append(flag.name) += ' ';
    flags &= ~flag.bit;
  }
  // Leftover bits follow in hexadecimal, at least four digits, after the trailing blank of the
  // last name.
  if (flags) {
    char rest[32];
    std::snprintf(rest, sizeof rest, " unknows=0x%04x", flags);
    text += rest;
  }
  return text;
}

// A null pointer gives an empty name; otherwise the stored length bounds the text, so a name
// holding a zero byte is shown whole.
std::string shown(const char* text, unsigned length) {
  return text ? PrintableText(std::string_view(text, length)) : std::string();
}

}  // namespace

std::string ColumnTypeInfo::Text(const AdoRecordSet& recordSet) {
  MYSQL_RES* result = recordSet.ResultHandle();
  // With no stored result there is no output at all, not even the closing blank line.
  if (!result) return {};
  std::string text;
  const unsigned count = mysql_num_fields(result);
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD* f = mysql_fetch_field_direct(result, i);
    std::string type = typeName(f->type);
    MARIADB_CONST_STRING attribute;
    for (const auto& [kind, name] : {std::pair{MARIADB_FIELD_ATTR_DATA_TYPE_NAME, "type"},
                                     std::pair{MARIADB_FIELD_ATTR_FORMAT_NAME, "format"}}) {
      // An attribute the library cannot give, or gives empty, adds nothing; so a plain type prints
      // just its name, and one with both attributes prints type before format.
      if (mariadb_field_attr(&attribute, f, kind) != 0 || attribute.length == 0) continue;
      type.append(" (").append(name).append("=");
      type += PrintableText(std::string_view(attribute.str, attribute.length));
      type += ')';
    }
    // An unknown character set number, or a set without a name, shows as "?" with the number still
    // printed.
    const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(f->charsetnr);
    char block[1024];
    std::snprintf(block, sizeof block,
                  "Type:       %s\nCollation:  %s (%u)\nLength:     %lu\nMax_length: %lu\nDecimals:   %u\n"
                  "Flags:      %s\n\n",
                  type.c_str(), charset && charset->name ? charset->name : "?", f->charsetnr,
                  static_cast<unsigned long>(f->length), static_cast<unsigned long>(f->max_length),
                  f->decimals, flagNames(f->flags).c_str());
    char number[32];
    // Fields are numbered from 1, right-aligned in three places, so the first line reads "Field
    // 1:  `".
    std::snprintf(number, sizeof number, "Field %3u:  `", i + 1);
    text.append(number).append(shown(f->name, f->name_length));
    text.append("`\nOrg_field:  `").append(shown(f->org_name, f->org_name_length));
    text.append("`\nCatalog:    `").append(shown(f->catalog, f->catalog_length));
    text.append("`\nDatabase:   `").append(shown(f->db, f->db_length));
    text.append("`\nTable:      `").append(shown(f->table, f->table_length));
    text.append("`\nOrg_table:  `").append(shown(f->org_table, f->org_table_length));
    // The block formatted above comes last, after the six name lines; its closing blank line
    // separates one field from the next.
    text.append("`\n").append(block);
  }
  text += '\n';
  return text;
}

void ColumnTypeInfo::Write(std::FILE* out, const AdoRecordSet& recordSet) {
  const std::string text = Text(recordSet);
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace adosql
