#pragma once
// The one-letter types a result's fields are described by (DbStruct's second column, a
// FieldSpec's ValType, a data server's FieldInfo(2)): what a value of the field reads as.
//
// Threads: constants, and functions of their arguments.

#include <optional>
#include <string_view>

enum class TypeLetter : char {
  Text = 'C',    // a string
  Number = 'N',  // LONG, INT64 or FLOAT
  Date = 'D',    // a host date
  Object = 'O',  // an AdoDateTime
};

// The letter a type text stands for ("N"); none for a text that is no type letter.
constexpr std::optional<TypeLetter> TypeLetterOf(std::string_view text) noexcept {
  if (text.size() != 1) return std::nullopt;
  switch (text.front()) {
    case 'C':
      return TypeLetter::Text;
    case 'N':
      return TypeLetter::Number;
    case 'D':
      return TypeLetter::Date;
    case 'O':
      return TypeLetter::Object;
    default:
      return std::nullopt;
  }
}

// The letter as the one-character text the descriptions hold.
constexpr std::string_view TypeLetterText(TypeLetter letter) noexcept {
  switch (letter) {
    case TypeLetter::Number:
      return "N";
    case TypeLetter::Date:
      return "D";
    case TypeLetter::Object:
      return "O";
    case TypeLetter::Text:
      break;
  }
  return "C";
}
