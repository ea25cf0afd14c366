// The connection-string parser on any text: seven strings, each the default or a value that
// stands in the text after a "=".
#include <cstdlib>

#include "adomysql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const host::Ref<AdoConnection> connection = host::New<AdoConnection>();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const host::Array params = connection->__GetParamConnStr(text);
  if (params.size() != AdoConnection::kConnParamCount) std::abort();
  static const char* const defaults[] = {"localhost", "0", "", "root", "", "", ""};
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string_view value = params[i].asStringView();
    if (value != defaults[i] && text.find(value) == std::string_view::npos) std::abort();
    if (value.find(';') != std::string_view::npos) std::abort();
  }
  return 0;
}
