// The password redaction. Two checks on every input: any text is handled and a text that cannot
// hold a password comes back unchanged; and a known secret planted in a statement of one of the
// password shapes, with the input choosing the gaps, cases and quoting, never comes back.
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "../support/PlantedSecrets.h"
#include "connection/SecretRedaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string redacted = RedactSecrets(text);
  if (!MayHoldSecret(text) && redacted != text) std::abort();

  FuzzInput in(data, size);
  const std::string sql = testsupport::PlantedSecretStatement([&](std::size_t n) { return in.choose(n); });
  if (RedactSecrets(sql).find(testsupport::kPlantedSecret) != std::string::npos) std::abort();
  return 0;
}
