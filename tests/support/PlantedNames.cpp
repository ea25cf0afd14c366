/*
 * Builds the table of things that can be planted at a name where a regular file is expected. Plant
 * makes the secret file first when the kind needs one and then calls that kind's maker. Of the
 * makers, only device and folder report failure by returning false; fifo records its failure as a
 * test failure, and the link makers throw std::filesystem::filesystem_error instead.
 * ExpectSecretUntouched then checks the secret's content and mode or, for the dangling link, that
 * nothing exists at the secret's path.
 */
#include "support/PlantedNames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

bool symlinkTo(const fs::path& at, const fs::path& secret) {
  fs::create_symlink(secret, at);
  return true;
}

bool fifo(const fs::path& at, const fs::path&) {
  // Anyone may make a FIFO: failing to is the test's fault, not a kind to skip.
  EXPECT_EQ(mkfifo(at.c_str(), 0666), 0);
  return true;
}

bool device(const fs::path& at, const fs::path&) {
  return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // /dev/null's numbers
}

bool folder(const fs::path& at, const fs::path&) { return fs::create_directory(at); }

bool secondName(const fs::path& at, const fs::path& secret) {
  fs::create_hard_link(secret, at);
  return true;
}

constexpr PlantedName kPlanted[] = {
    {"a link to a file outside", symlinkTo, true},
    {"a dangling link", symlinkTo, false},
    {"a FIFO", fifo, true},
    {"a device", device, true},
    {"a folder", folder, true},
    {"a second name of a file outside", secondName, true},
};

}  // namespace

std::span<const PlantedName> PlantedNames() { return kPlanted; }

void MakeSecret(const fs::path& secret) {
  std::ofstream(secret) << "root only\n";
  // Mode 0600 leaves the file readable and writable by its owner alone.
  fs::permissions(secret, fs::perms(0600));
}

void ExpectSecretAsMade(const fs::path& secret) {
  std::ifstream in(secret, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root only\n");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0600));
}

bool Plant(const PlantedName& kind, const fs::path& at, const fs::path& secret) {
  if (kind.secretExists) MakeSecret(secret);
  if (kind.plant(at, secret)) return true;
  std::cout << "skipped, cannot make " << kind.what << " here\n";
  return false;
}

// symlink_status is used so that even a link created at the secret's path counts as something
// being there.
void ExpectSecretUntouched(const PlantedName& kind, const fs::path& secret) {
  if (kind.secretExists)
    ExpectSecretAsMade(secret);
  else
    EXPECT_FALSE(fs::exists(fs::symlink_status(secret))) << "created through the link";
}

}  // namespace testsupport
