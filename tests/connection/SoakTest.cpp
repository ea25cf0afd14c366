#include <dirent.h>
#include <malloc.h>

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <atomic>
#include <thread>
#include <vector>

#include "ConnectionFixture.h"

using namespace host;

namespace {

int openDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Heap bytes in use by the program; under AddressSanitizer its own count, which leaves out
// freed blocks held in quarantine.
std::size_t heapInUse() {
#if defined(__SANITIZER_ALLOCATOR_INTERFACE_H)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace

TEST_F(ConnectionTest, OpenQueryCloseAThousandTimesWithoutGrowth) {
  auto c = New<AdoConnection>();
  auto cycle = [&] {
    c->Open(Usual(connectionString()));
    Array r = c->__Query("SELECT 1, 'x'");
    mysql_free_result(static_cast<MYSQL_RES*>(r[0].asPtr()));
    c->Close();
  };
  for (int i = 0; i < 50; ++i) cycle();  // the client library's one-time allocations
  const int fds = openDescriptors();
  const std::size_t heap = heapInUse();
  for (int i = 0; i < 1000; ++i) cycle();
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_LT(heapInUse(), heap + 64 * 1024) << "grew from " << heap << " to " << heapInUse();
  EXPECT_EQ(c->Errors()->Count(), 0) << lastError(*c);
}

TEST_F(ConnectionTest, FailedOpensLoseNoClientLibraryMemory) {
  auto c = New<AdoConnection>();
  auto fail = [&] { c->Open(Usual(withPassword("wrong-password"))); };
  for (int i = 0; i < 5; ++i) fail();
  const std::size_t heap = heapInUse();
  for (int i = 0; i < 100; ++i) fail();
  EXPECT_LT(heapInUse(), heap + 16 * 1024) << "grew from " << heap << " to " << heapInUse();
  EXPECT_EQ(c->State(), 0);
  c->Destroy();  // gives back the handle of the last failed Open; the leak check at exit sees it
}

// A host name comes from outside: comparing it with "localhost" must not keep it. (Each of
// these Opens is refused for its empty user before anything is sent.)
TEST(ConnectionMemory, DistinctHostNamesAreNotKept) {
  auto c = New<AdoConnection>();
  const std::string big(64 * 1024, 'h');
  c->Open(Usual("SERVER=warm-up" + big + ";UID="));
  const std::size_t heap = heapInUse();
  const std::size_t symbols = Symbol::LiveCount();
  for (int i = 0; i < 1000; ++i) {
    c->Open(Usual("SERVER=" + std::to_string(i) + big + ";UID="));
    ASSERT_EQ(c->State(), 0);
  }
  EXPECT_EQ(Symbol::LiveCount(), symbols);
  EXPECT_LT(heapInUse(), heap + 1024 * 1024) << "grew from " << heap << " to " << heapInUse();
  c->Destroy();
}
