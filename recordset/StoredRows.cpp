#include "recordset/StoredRows.h"

#include <mysql.h>

void StoredRows::Take(StoredResult result) noexcept {
  Reset();
  result_ = std::move(result);
}

void StoredRows::Reset() noexcept {
  result_.reset();
  offsets_.clear();
  cursor_ = kCursorUnknown;
}

char** StoredRows::Read(uint32_t index, unsigned long*& lengths) {
  lengths = nullptr;
  if (!result_) return nullptr;
  return positionAt(index) ? fetch(lengths) : nullptr;
}

bool StoredRows::positionAt(uint32_t index) {
  if (cursor_ == index) return true;
  if (index < offsets_.size()) {
    mysql_row_seek(result_.get(), offsets_[index]);
    cursor_ = index;
    return true;
  }
  // Beyond the rows seen so far: walk on from the last one whose place is known, noting where
  // each row starts, so that every later move there is a single seek.
  if (offsets_.empty()) {
    mysql_data_seek(result_.get(), 0);  // the first row is at the head of the list: no walk
    offsets_.push_back(mysql_row_tell(result_.get()));
  } else {
    mysql_row_seek(result_.get(), offsets_.back());
  }
  cursor_ = uint32_t(offsets_.size() - 1);
  while (cursor_ < index) {
    if (!mysql_fetch_row(result_.get())) {
      cursor_ = kCursorUnknown;
      return false;
    }
    ++cursor_;
    offsets_.push_back(mysql_row_tell(result_.get()));
  }
  return true;
}

char** StoredRows::fetch(unsigned long*& lengths) {
  if (cursor_ == offsets_.size()) offsets_.push_back(mysql_row_tell(result_.get()));
  MYSQL_ROW row = mysql_fetch_row(result_.get());
  lengths = row ? mysql_fetch_lengths(result_.get()) : nullptr;
  if (!row || !lengths) {
    cursor_ = kCursorUnknown;
    return nullptr;
  }
  ++cursor_;
  return row;
}
