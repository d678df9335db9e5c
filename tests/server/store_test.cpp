// The store's rules on SQLite and, where VONAR_TEST_POSTGRES names one (the
// server stage starts a PostgreSQL of its own), on PostgreSQL: the same
// migrations leave the same schema, a chunk goes in only as the next of its
// session and only once, an older report never replaces a newer one, and
// deleting a class takes everything of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../case_names.h"
#include "server/security.h"
#include "server/store.h"

namespace vonar {
namespace {

// The parameter of the store tests: the name alone selects the database, and SetUp does the
// opening. Each test body therefore runs unchanged on both.
struct Backend {
  const char* name;
};

// Gives each test an open store with one class and one session in it. SQLite gets a new folder per
// test, while the PostgreSQL database is shared by the tests, so the random class code and the
// deletion in TearDown keep them apart.
class StoreRules : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    start_crypto();
    if (std::string(GetParam().name) == "postgres") {
      const char* url = std::getenv("VONAR_TEST_POSTGRES");
      // An unset and an empty variable both skip the test. The skip leaves SetUp at once, with
      // store_ null and code_ empty, and TearDown still runs after it.
      if (url == nullptr || *url == '\0') GTEST_SKIP() << "VONAR_TEST_POSTGRES names no PostgreSQL";
      store_ = open_store(url);
    } else {
      folder_ = std::filesystem::temp_directory_path() / ("vonar-store-" + random_hex(8));
      std::filesystem::create_directory(folder_);
      store_ = open_store((folder_ / "class.sqlite").string());
    }
    store_->migrate();
    store_->migrate();  // a second start finds the schema in place
    code_ = random_class_code();
    ClassRecord klass;
    klass.code = code_;
    klass.title = "3A";
    klass.created_at = 1000;
    ASSERT_TRUE(store_->create_class(klass));
    ASSERT_FALSE(store_->create_class(klass));  // the code is taken
    SessionRecord session;
    session.id = random_hex(16);
    // The store gives the class its id, so it has to be read back before a session can refer to
    // it.
    session.class_id = store_->class_by_code(code_)->id;
    session.student_name = "Anna";
    session.token_hash = digest_hex("token");
    session.started_at = 1000;
    store_->create_session(session);
    session_ = session.id;
  }
  // The guards cover a SetUp that stopped early. The store is released before its folder is
  // removed, so that the database is no longer open when its file goes. With PostgreSQL folder_
  // stays empty and nothing is removed from the disk.
  void TearDown() override {
    if (store_ && !code_.empty()) store_->delete_class(code_);
    store_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Sends a chunk to the test's own session with a digest that fits its data, so a refusal comes
  // from the sequence, the bounds or the end of the session.
  ChunkResult add(int seq, const std::string& data, std::uint64_t idle_points = 10, bool ends = false) {
    return store_->add_chunk(NewChunk{session_, seq, data, digest_hex(data), idle_points, ends, 2000}, limits_);
  }

  std::unique_ptr<Store> store_;
  std::filesystem::path folder_;
  std::string code_;
  std::string session_;
  // The first number bounds the idle points of a session; it is the one bound the tests run into.
  ChunkLimits limits_{1000, 1 << 20, 100};
};

// Sending number 1 again with the same bytes is answered as repeated, so a client that missed the
// answer can retry; other bytes under that number are a conflict. Number 3 is refused while 2 is
// still missing.
TEST_P(StoreRules, TakesEachChunkOnceAndInOrder) {
  EXPECT_EQ(store_->schema_version(), 1);
  EXPECT_EQ(add(2, "b ").outcome, ChunkOutcome::out_of_order);
  const ChunkResult first = add(1, "a ");
  EXPECT_EQ(first.outcome, ChunkOutcome::stored);
  EXPECT_EQ(first.next_seq, 2);
  EXPECT_EQ(add(1, "a ").outcome, ChunkOutcome::repeated);
  EXPECT_EQ(add(1, "x ").outcome, ChunkOutcome::conflict);
  EXPECT_EQ(add(3, "c ").outcome, ChunkOutcome::out_of_order);
  // The length 4 is given because the data holds a NUL, at which a plain literal would end.
  EXPECT_EQ(add(2, std::string("b\0\xff ", 4)).outcome, ChunkOutcome::stored);  // bytes kept as bytes
  const auto chunks = store_->chunks(session_, 0, 10);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].data + chunks[1].data, std::string("a b\0\xff ", 6));
  const auto session = store_->session(session_, false);
  EXPECT_EQ(session->last_seq, 2);
  // Two stored chunks of 10 make 20: the repeated, conflicting and early ones added nothing. The
  // bytes are likewise 2 + 4 = 6.
  EXPECT_EQ(session->idle_points, 20);
  EXPECT_EQ(session->bytes, 6);
  EXPECT_EQ(store_->chunks(session_, 1, 2).size(), 1u);
}

// The bound itself is allowed: 990 + 10 = 1000 is stored, 990 + 11 is not. The refused chunk
// leaves number 2 free, so a shorter one can still take it.
TEST_P(StoreRules, RefusesChunksPastTheBoundsOrTheEnd) {
  EXPECT_EQ(add(1, "a ", 990).outcome, ChunkOutcome::stored);
  EXPECT_EQ(add(2, "b ", 11).outcome, ChunkOutcome::too_long);  // 1001 idle points
  EXPECT_EQ(add(2, "b\n# end\n", 10, true).outcome, ChunkOutcome::stored);
  EXPECT_TRUE(store_->session(session_, false)->finished);
  EXPECT_EQ(add(3, "c ").outcome, ChunkOutcome::ended);
  // Its number, digest and size are all in order, so the unknown session is the one reason to
  // refuse it.
  NewChunk stranger{"0123456789abcdef0123456789abcdef", 1, "a ", digest_hex("a "), 1, false, 0};
  EXPECT_EQ(store_->add_chunk(stranger, limits_).outcome, ChunkOutcome::no_session);
}

// Reports carry the number of the last chunk they cover. One for chunk 1 that arrives after one
// for chunk 2 is dropped, while an equal number may still update.
TEST_P(StoreRules, KeepsTheNewestReport) {
  add(1, "a ");
  add(2, "b ");
  store_->save_reports({{session_, 2, "{\"n\":2}", "{\"s\":2}", "", true}});
  store_->save_reports({{session_, 1, "{\"n\":1}", "{\"s\":1}", "", true}});  // late, from another process
  // The empty report must not wipe out the stored one: the summary becomes 3 while the report
  // stays at 2.
  store_->save_reports({{session_, 2, "", "{\"s\":3}", "", false}});  // the summary alone
  EXPECT_EQ(store_->session(session_, true)->report, "{\"n\":2}");
  EXPECT_EQ(store_->session(session_, true)->summary, "{\"s\":3}");
  EXPECT_EQ(store_->session(session_, true)->summary_seq, 2);
  // The answer covers the whole database, so a session left behind by another test would show up
  // here.
  EXPECT_TRUE(store_->sessions_behind(0).empty());
  add(3, "c ");
  EXPECT_EQ(store_->sessions_behind(0), std::vector<std::string>{session_});
}

TEST_P(StoreRules, DeletesAClassWithAllOfIt) {
  add(1, "a ");
  store_->set_class_open(code_, false, 5000);
  EXPECT_FALSE(store_->class_by_code(code_)->open);
  // The class closed at 5000, which is not before 4000, so it is kept.
  EXPECT_EQ(store_->delete_classes_closed_before(4000), 0);
  EXPECT_TRUE(store_->delete_class(code_));
  EXPECT_FALSE(store_->session(session_, false).has_value());
  EXPECT_TRUE(store_->chunks(session_, 0, 10).empty());
  EXPECT_FALSE(store_->delete_class(code_));
  // Tells TearDown that there is no class left to delete.
  code_.clear();
}

TEST_P(StoreRules, KeepsTeacherLoginsUntilTheyExpire) {
  store_->add_login("h1", 3000);
  EXPECT_TRUE(store_->login_valid("h1", 2999));
  // The expiry moment itself is already too late: 2999 is valid, 3000 is not.
  EXPECT_FALSE(store_->login_valid("h1", 3000));
  store_->remove_login("h1");
  // Time 0 lies well before the expiry, so it is the removal that makes the login invalid.
  EXPECT_FALSE(store_->login_valid("h1", 0));
  store_->set_setting("teacher_password_hash", "x");
  store_->set_setting("teacher_password_hash", "y");
  EXPECT_EQ(store_->setting("teacher_password_hash"), "y");
}

// SetUp compares the name with "postgres" and opens SQLite for any other, so a further backend
// needs a branch there too.
INSTANTIATE_TEST_SUITE_P(Server, StoreRules, ::testing::Values(Backend{"sqlite"}, Backend{"postgres"}),
                         testing::CaseName{});

}  // namespace
}  // namespace vonar
