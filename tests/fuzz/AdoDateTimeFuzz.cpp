// Date-time values from any server text and any time text.
#include <cstdlib>

#include "FuzzInput.h"
#include "adomysql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::string_view text = in.text();
  const host::Ref<AdoDateTime> value = TextToAdoDateTime(text);
  const std::string sql = value->AsSQLString();
  // The SQL text is a date and time of years 1 to 9999, or that of the empty date.
  if (sql.size() != 19) std::abort();
  // The server's own form is read by position; any text must give what the general reading gives.
  const auto general = host::New<AdoDateTime>(host::Usual(text));
  if (!(value->DateVal() == general->DateVal()) || !(value->TimeVal() == general->TimeVal())) std::abort();
  host::Date date;
  if (ReadServerDate(text, date) && !(date == host::CToD(text, host::DateFormat::iso()))) std::abort();
  auto other = host::New<AdoDateTime>(host::Usual(text), host::Usual(in.text()));
  (void)other->AsSQLString();
  (void)other->AsString();
  (void)other->AsReal8();
  return 0;
}
