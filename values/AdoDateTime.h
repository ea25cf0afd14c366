#pragma once
// A calendar date and a time of day together: the value of DATETIME and TIMESTAMP columns.

#include <string>
#include <string_view>

#include "host/Host.h"

class AdoDateTime : public host::Object {
 public:
  static const host::ClassInfo& Class();
  const host::ClassInfo& classInfo() const override { return Class(); }

  // From a day count with a fraction (days after 30 December 1899), from a date and a time
  // text hh:mm:ss, or from SQL text "YYYY-MM-DD hh:mm:ss" (its own time part wins). Any other
  // date part leaves the empty date and midnight.
  void Init(const host::Usual& datePart = {}, const host::Usual& timePart = {});
  void Axit() override;

  // Early-bound operations, in slot order.
  virtual host::Date DateVal() const;
  virtual std::string TimeString() const;
  virtual double TimeVal() const;
  virtual host::Date DateVal(host::Date value);
  virtual std::string TimeString(std::string_view time);
  virtual double TimeVal(double value);
  virtual std::string AsString() const;     // date in the process-wide format
  virtual double AsReal8() const;           // days after 30 December 1899 plus the fraction
  virtual std::string AsSQLString() const;  // "YYYY-MM-DD hh:mm:ss"

 private:
  friend host::Ref<AdoDateTime> TextToAdoDateTime(std::string_view text);
  friend host::Ref<AdoDateTime> TextToAdoDateTime(std::string_view text, host::Pack& pack);
  static host::Ref<AdoDateTime> fromText(std::string_view text, host::Pack& pack);
  host::Date date_;
  double time_ = 0.0;  // fraction of a day; nothing keeps it within one day
};

// A new AdoDateTime from a MySQL date-time text: the date from its first 10 characters, read as
// YYYY-MM-DD whatever the process-wide format (so that threads converting at once cannot disturb
// one another), the time from the 8 characters at position 12.
host::Ref<AdoDateTime> TextToAdoDateTime(std::string_view text);
// The same, made in the pack when it has room for it (see host/Pack.h).
host::Ref<AdoDateTime> TextToAdoDateTime(std::string_view text, host::Pack& pack);
// The room one takes in a pack.
std::size_t AdoDateTimePackRoom() noexcept;

// A server's DATE text, exactly "YYYY-MM-DD" in digits, read by position: the date that
// CToD(text, DateFormat::iso()) gives it, the empty one for a zero date or a day that does not
// exist. False for any other text, which the caller reads the general way.
bool ReadServerDate(std::string_view text, host::Date& date) noexcept;
