#pragma once
// What someone else may have put at a name where a regular file with that one name is expected:
// a link to a file outside, a dangling link, a FIFO, a device, a folder, a second name of a file
// outside. The tests of the runtime's files and of the log classes plant each one and check that
// nothing is written through it, waited on, or created behind it.

#include <filesystem>
#include <span>

namespace testsupport {

struct PlantedName {
  const char* what;
  // Puts the thing at `at`; `secret` is the file outside that a link or a second name reaches.
  // False when this kind cannot be made here (a device needs the right to make one).
  bool (*plant)(const std::filesystem::path& at, const std::filesystem::path& secret);
  // False for the dangling link: the secret must not even come into being.
  bool secretExists;
};

// Every kind, in a fixed order.
std::span<const PlantedName> PlantedNames();

// Makes the secret when the kind needs one (a file only its owner may read, "root only\n") and
// plants the kind at `at`. False, with a line saying so, when the kind cannot be made here: the
// caller skips the case.
bool Plant(const PlantedName& kind, const std::filesystem::path& at, const std::filesystem::path& secret);

// The secret is as Plant made it, or, behind a dangling link, still not there.
void ExpectSecretUntouched(const PlantedName& kind, const std::filesystem::path& secret);

// A file only its owner may read, "root only\n", and the check that it is still exactly that.
void MakeSecret(const std::filesystem::path& secret);
void ExpectSecretAsMade(const std::filesystem::path& secret);

}  // namespace testsupport
