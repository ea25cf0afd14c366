// The one answer of a bound client that vetoes, asked the same way by a recordset and by a data
// server: one table of answers, run over both.

#include <string>
#include <type_traits>
#include <vector>

#include "server/ServerFixture.h"

using namespace host;

namespace {

template <class Model>
class ClientVetoTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (IsSkipped()) return;
    makeRows("veto", 5);
    if constexpr (std::is_same_v<Model, AdoRecordSet>)
      model = openRs(rowsSql("veto"), 1);
    else
      model = serve(rowsSql("veto"));
  }

  // Registers clients named by the letters, all writing to `journal`.
  std::vector<Ref<rstest::RecordingClient>> bind(const std::string& names) {
    std::vector<Ref<rstest::RecordingClient>> out;
    for (char n : names) {
      out.push_back(client(std::string(1, n), &journal));
      EXPECT_TRUE(model->RegisterClient(Usual(out.back())));
    }
    return out;
  }

  Ref<Model> model;
};

struct ModelName {
  template <class Model>
  static std::string GetName(int) {
    return std::is_same_v<Model, AdoRecordSet> ? "RecordSet" : "Server";
  }
};

using Models = ::testing::Types<AdoRecordSet, AdoServer>;
TYPED_TEST_SUITE(ClientVetoTest, Models, ModelName);

}  // namespace

TYPED_TEST(ClientVetoTest, OnlyAFalseToCodeTwoVetoesAndItStopsTheAsking) {
  struct Case {
    const char* what;
    Usual answer;  // of B, between A and C
    bool result;
    const char* heard;
  };
  const Case cases[] = {
      {"TRUE", Usual(true), true, "A:2 B:2 C:2"},
      {"NIL", Usual(), true, "A:2 B:2 C:2"},
      {"a number", Usual(0), true, "A:2 B:2 C:2"},
      {"a string", Usual("no"), true, "A:2 B:2 C:2"},
      {"no object", Usual(Ref<Object>()), true, "A:2 B:2 C:2"},
      {"FALSE", Usual(false), false, "A:2 B:2"},
  };
  auto clients = this->bind("ABC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clients[1]->answer = c.answer;
    this->journal.clear();
    EXPECT_EQ(this->model->Notify(2), c.result);
    EXPECT_EQ(this->heard(), c.heard);
    this->journal.clear();
    EXPECT_TRUE(this->model->Notify(3)) << "answers to other codes are never looked at";
    EXPECT_EQ(this->heard(), "A:3 B:3 C:3");
  }
}
