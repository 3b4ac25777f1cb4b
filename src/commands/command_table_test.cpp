// The command table: the fixed 75 names, registrations checked against them, argument decoding key by key
// with errors that name the key and the command, `counter_lock` on the delivering thread and every other
// command as a concurrent task.
#include "commands/command_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/runtime.h"
#include "core/save_dialog.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::commands {
namespace {

using ::testing::HasSubstr;

// Each test registers small handlers under real table names, builds the table over a database
// state marked unavailable, and checks the answers as text. build() moves the registry into the
// table, so handlers have to be added before it. call() turns the asynchronous responder into a
// bounded wait, and error_of and result_of fold the outcome into one string, so an unexpected
// success or failure shows in the comparison. The definition test reads the static table alone,
// and the registration test builds a fresh registry for each case. This record stands for the
// structured arguments that some handlers take.
struct StaffInput {
  std::string full_name;
  std::string pin;
};
// The name given here, not the C++ type name, appears in errors: a string sent for `input` is
// answered with "expected struct AccountInput". The field keys are the JSON names, so a missing
// full_name would be looked for as `fullName`.
json::Record<StaffInput> json_record(json::Tag<StaffInput>) {
  return json::Record<StaffInput>("AccountInput")
      .field("fullName", &StaffInput::full_name)
      .field("pin", &StaffInput::pin);
}

// Dispatches and waits for the one answer.
struct Outcome {
  // What dispatch returned. When it is false, `answer` stays empty because the responder is never
  // called; when it is true, an empty `answer` means the wait ran out.
  bool known = false;
  std::optional<Answer> answer;
};

// The table is created by build() and not in a constructor, because each test first has to add the
// handlers it needs.
class CommandTableTest : public ::testing::Test {
 protected:
  // Leaves registry_ moved from, so it is meant to run once per test. NoSaveDialog is there
  // because the table refuses a null dialog.
  void build() {
    table_ = make_command_table(
        std::move(registry_),
        SharedState{database_, session_, std::make_shared<core::NoSaveDialog>(), &runtime_});
  }

  // The promise sits behind a shared pointer because std::function needs a copyable callable and
  // std::promise can only be moved. It also keeps the promise alive for an answer that arrives
  // after the wait has ended.
  Outcome call(std::string_view name, std::string_view args) {
    Outcome outcome;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    outcome.known =
        table_->dispatch(name, args, [promise](Answer answer) { promise->set_value(std::move(answer)); });
    // An unknown name never gets an answer, so waiting for one would cost the full 30 seconds. The
    // limit turns a lost answer into a test failure instead of a hang.
    if (outcome.known) {
      if (future.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
        outcome.answer = future.get();
    }
    return outcome;
  }

  // The error of a known command, or a marker when it succeeded.
  std::string error_of(std::string_view name, std::string_view args) {
    // Unknown, unanswered and successful calls give different markers in parentheses, so a failed
    // comparison tells which of them happened. A handler without a result gives "(ok null)".
    Outcome outcome = call(name, args);
    if (!outcome.known) return "(unknown)";
    if (!outcome.answer) return "(no answer)";
    // The first star opens the optional, the second the Result inside it; the single star in the
    // condition asks whether that Result succeeded.
    if (*outcome.answer) return "(ok " + **outcome.answer + ")";
    return outcome.answer->error();
  }

  // The counterpart of error_of for calls that should succeed. A failed call shows its error text,
  // while an unknown or unanswered one shows "(failed: )".
  std::string result_of(std::string_view name, std::string_view args) {
    Outcome outcome = call(name, args);
    if (!outcome.known || !outcome.answer || !*outcome.answer) {
      return "(failed: " + (outcome.answer && !*outcome.answer ? outcome.answer->error() : std::string()) +
             ")";
    }
    return **outcome.answer;
  }

  // Declared first so that it is destroyed last: the table keeps a plain pointer to it.
  core::Runtime runtime_;
  // Handlers still run with an unavailable database, since the table just passes it on. The
  // handlers here at most compare its address.
  std::shared_ptr<const storage::DatabaseState> database_ = std::make_shared<const storage::DatabaseState>(
      storage::DatabaseState::unavailable("Another Wexlo instance is using this database."));
  std::shared_ptr<staff::CounterSession> session_ = std::make_shared<staff::CounterSession>();
  CommandRegistry registry_;
  // Null until build() has run.
  std::unique_ptr<CommandTable> table_;
};

// Guards the static table itself. The length limits repeat those that dispatch applies, so a name
// that dispatch would refuse for its length fails here.
TEST(CommandDefinitions, TheTableHoldsTheSeventyFiveNamesOnce) {
  std::set<std::string_view> names;
  for (const CommandDefinition& definition : command_definitions()) {
    EXPECT_TRUE(definition.name.starts_with("counter_")) << definition.name;
    EXPECT_GE(definition.name.size(), 12u) << definition.name;
    EXPECT_LE(definition.name.size(), 31u) << definition.name;
    // insert reports false for a name already in the set, so a repeated row is named here and not
    // just noticed in the total below.
    EXPECT_TRUE(names.insert(definition.name).second) << definition.name;
    // Comparing the two conditions checks both directions: `counter_lock` is immediate, and no
    // other command is.
    EXPECT_EQ(definition.immediate, definition.name == "counter_lock") << definition.name;
    const bool session_only =
        definition.name == "counter_lock" || definition.name == "counter_enumerate_printers";
    EXPECT_EQ(definition.state == StateUse::kSessionOnly, session_only) << definition.name;
  }
  EXPECT_EQ(names.size(), 75u);
}

// Covers the separate ways to be refused. The empty name and "x" are below 12 bytes and fail the
// length check; `counter_nope` has exactly 12 and fails the lookup; `counter_bootstrap` and
// `counter_lock` are in the table but have no handler here.
TEST_F(CommandTableTest, UnknownWrongCaseAndUnregisteredNamesAreNotHandled) {
  registry_.add("counter_list_staff",
                [](const CommandContext&) -> Result<json::Json> { return json::Json::array(); });
  build();
  for (const char* name : {"counter_nope", "COUNTER_LIST_STAFF", "Counter_list_staff", "counter_list_staff ",
                           "", "counter_bootstrap", "counter_lock", "x"}) {
    EXPECT_FALSE(call(name, "{}").known) << name;
  }
  // Shows that the exact name is served, so the refusals above do not come from a table that
  // refuses everything.
  EXPECT_EQ(result_of("counter_list_staff", "{}"), "[]");
}

// The JSON lists pin before userId and adds an unknown key. The handler still receives its
// arguments in registered order, and the extra key is ignored.
TEST_F(CommandTableTest, HandlersRunAsTasksOnWorkersAndGetTheirArgumentsInOrder) {
  std::thread::id ran_on;
  registry_.add(
      "counter_login", {"userId", "pin"},
      [&](const CommandContext& context, std::string user_id, std::string pin) -> Result<json::Json> {
        // Written on the worker and read by the test after the answer. The promise and future
        // order the two accesses, so no lock is needed.
        ran_on = std::this_thread::get_id();
        // Comparing addresses shows that the handler gets the shared objects themselves and not
        // copies.
        EXPECT_EQ(&context.database, database_.get());
        EXPECT_EQ(&context.session, session_.get());
        json::Json result = json::Json::object();
        result["userId"] = user_id;
        result["pin"] = pin;
        return result;
      });
  build();
  EXPECT_EQ(result_of("counter_login", R"({"pin":"1234","userId":"u-1","extra":[1,2]})"),
            R"({"userId":"u-1","pin":"1234"})");
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

// The counter is atomic because the handlers run on worker threads. It has to stay at zero through
// all the rejected calls.
TEST_F(CommandTableTest, BadArgumentsNameTheKeyAndTheCommandAndTheHandlerDoesNotRun) {
  std::atomic<int> runs{0};
  registry_.add("counter_login", {"userId", "pin"},
                [&](const CommandContext&, std::string, std::string) -> Result<void> {
                  ++runs;
                  return {};
                });
  registry_.add("counter_set_staff_active", {"userId", "active"},
                [&](const CommandContext&, std::string, bool) -> Result<void> {
                  ++runs;
                  return {};
                });
  registry_.add("counter_create_staff", {"input"}, [&](const CommandContext&, StaffInput) -> Result<void> {
    ++runs;
    return {};
  });
  build();
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Decoding stops at the first bad key: `{}` lacks both userId and pin, but the error names
  // userId. A fault inside a record is reported under the top-level key, so a missing pin within
  // `input` is an error of `input`.
  const Case cases[] = {
      {"counter_login", R"({})", "invalid args `userId` for command `counter_login`: missing field `userId`"},
      {"counter_login", R"({"userId":"u"})",
       "invalid args `pin` for command `counter_login`: missing field `pin`"},
      {"counter_login", R"({"userId":null,"pin":"1"})",
       "invalid args `userId` for command `counter_login`: invalid type: null, expected a string"},
      {"counter_login", R"({"userId":5,"pin":"1"})",
       "invalid args `userId` for command `counter_login`: invalid type: integer `5`, expected a string"},
      {"counter_login", R"({"userId":"u","pin":1234})",
       "invalid args `pin` for command `counter_login`: invalid type: integer `1234`, expected a string"},
      {"counter_login", R"({"userId":"a","userId":"b","pin":"1"})",
       "invalid args `userId` for command `counter_login`: duplicate field `userId`"},
      {"counter_set_staff_active", R"({"userId":"u","active":"yes"})",
       "invalid args `active` for command `counter_set_staff_active`: invalid type: string \"yes\", expected "
       "a "
       "boolean"},
      {"counter_create_staff", R"({"input":{"fullName":"Asha"}})",
       "invalid args `input` for command `counter_create_staff`: missing field `pin`"},
      {"counter_create_staff", R"({"input":{"fullName":"Asha","pin":1234}})",
       "invalid args `input` for command `counter_create_staff`: invalid type: integer `1234`, expected a "
       "string"},
      {"counter_create_staff", R"({"input":"Asha"})",
       "invalid args `input` for command `counter_create_staff`: invalid type: string \"Asha\", expected "
       "struct "
       "AccountInput"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.name, c.args), c.error) << c.args;
  // The text is cut off and cannot be parsed, so there is no key to name. Just the prefix is
  // compared, because the rest is the parser's wording.
  EXPECT_THAT(error_of("counter_login", "{\"userId\":"),
              HasSubstr("invalid args for command `counter_login`: "));
  // Valid JSON but not an object, so it gets past the parser and still has to end in an error
  // naming the command.
  EXPECT_THAT(error_of("counter_login", "[]"), HasSubstr("counter_login"));
  EXPECT_EQ(runs.load(), 0);
  // The accepted call proves that the counter does move, which gives the zero above its meaning.
  // It also shows that an unknown key inside a record is ignored.
  EXPECT_EQ(error_of("counter_create_staff", R"({"input":{"fullName":"Asha","pin":"1234","extra":1}})"),
            "(ok null)");
  EXPECT_EQ(runs.load(), 1);
}

// The upper end is 2^32 - 1. The cases sit on both limits and one step beyond each, then add a
// number too large for 64 bits, a fraction form and a string.
TEST_F(CommandTableTest, CountsAreWholeNumbersFromZeroTo4294967295) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::mutex mutex;
  registry_.add("counter_search_orders", {"query", "offset", "limit", "filter"},
                [&](const CommandContext&, std::string, std::uint32_t offset, std::uint32_t limit,
                    std::optional<std::string>) -> Result<void> {
                  std::lock_guard lock(mutex);
                  seen.emplace_back(offset, limit);
                  return {};
                });
  build();
  struct Case {
    const char* offset;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"0", nullptr},
      {"4294967295", nullptr},
      {"-1",
       "invalid args `offset` for command `counter_search_orders`: invalid value: integer `-1`, expected "
       "u32"},
      {"4294967296",
       "invalid args `offset` for command `counter_search_orders`: invalid value: integer `4294967296`, "
       "expected "
       "u32"},
      {"99999999999999999999",
       "invalid args `offset` for command `counter_search_orders`: invalid value: integer "
       "`99999999999999999999`, "
       "expected u32"},
      {"1.0",
       "invalid args `offset` for command `counter_search_orders`: invalid type: floating point `1.0`, "
       "expected "
       "u32"},
      {"\"5\"",
       "invalid args `offset` for command `counter_search_orders`: invalid type: string \"5\", expected u32"},
  };
  for (const Case& c : cases) {
    // The offset is spliced in as raw JSON, so 1.0 stays a floating point number and the quoted 5
    // arrives as a string.
    const std::string args = std::string(R"({"query":"","limit":7,"offset":)") + c.offset + "}";
    const std::string got = error_of("counter_search_orders", args);
    EXPECT_EQ(got, c.error ? c.error : "(ok null)") << c.offset;
  }
  std::lock_guard lock(mutex);
  // Just the two accepted offsets reached the handler. Their order is fixed because each call is
  // answered before the next is sent.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 7}, {4294967295u, 7}}));
}

// Uses -2^63, the lowest value that fits, and 2^63, one above the highest. The left-out customerId
// also has to arrive as an empty optional, seen as null in the result.
TEST_F(CommandTableTest, IntegersTakeTheSigned64BitRange) {
  registry_.add(
      "counter_set_discount", {"customerId", "percentBp", "active", "label"},
      [](const CommandContext&, std::optional<std::string> customer, std::int64_t percent, bool active,
         std::string label) -> Result<json::Json> {
        return json::Json::array({customer ? json::Json(*customer) : json::Json(), percent, active, label});
      });
  build();
  EXPECT_EQ(
      result_of("counter_set_discount", R"({"percentBp":-9223372036854775808,"active":true,"label":"x"})"),
      R"([null,-9223372036854775808,true,"x"])");
  EXPECT_EQ(
      error_of("counter_set_discount", R"({"percentBp":9223372036854775808,"active":true,"label":"x"})"),
      "invalid args `percentBp` for command `counter_set_discount`: invalid value: integer "
      "`9223372036854775808`, expected i64");
}

// Covers optional text with `filter` and an optional record with `payment`; each has to reach the
// handler as an empty optional when its key is missing.
TEST_F(CommandTableTest, AnOptionalKeyLeftOutEqualsNull) {
  std::mutex mutex;
  std::vector<std::string> filters;
  registry_.add("counter_search_orders", {"query", "offset", "limit", "filter"},
                [&](const CommandContext&, std::string, std::uint32_t, std::uint32_t,
                    std::optional<std::string> filter) -> Result<void> {
                  std::lock_guard lock(mutex);
                  // The marker makes an empty optional visible in the list and distinct from a
                  // filter that was sent.
                  filters.push_back(filter.value_or("(none)"));
                  return {};
                });
  registry_.add("counter_collect_order", {"orderId", "pieceIds", "requestId", "payment"},
                [&](const CommandContext&, std::string, std::vector<std::string> pieces, std::string,
                    std::optional<StaffInput> payment) -> Result<json::Json> {
                  return json::Json::array({pieces.size(), payment ? payment->pin : "(none)"});
                });
  build();
  EXPECT_EQ(error_of("counter_search_orders", R"({"query":"a","offset":0,"limit":1})"), "(ok null)");
  EXPECT_EQ(error_of("counter_search_orders", R"({"query":"a","offset":0,"limit":1,"filter":null})"),
            "(ok null)");
  EXPECT_EQ(error_of("counter_search_orders", R"({"query":"a","offset":0,"limit":1,"filter":"ready"})"),
            "(ok null)");
  // Optional does not mean unchecked: a number is still refused, and the handler does not run, so
  // the list below has three entries for four calls.
  EXPECT_EQ(error_of("counter_search_orders", R"({"query":"a","offset":0,"limit":1,"filter":3})"),
            "invalid args `filter` for command `counter_search_orders`: invalid type: integer `3`, expected "
            "a string");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(filters, (std::vector<std::string>{"(none)", "(none)", "ready"}));
  }
  // The raw string needs the delimiter j because the expected text contains a closing parenthesis
  // followed by a quote, which would otherwise end the literal early.
  EXPECT_EQ(result_of("counter_collect_order", R"({"orderId":"o","pieceIds":["a","b"],"requestId":"r"})"),
            R"j([2,"(none)"])j");
  // An empty list is a valid value and arrives with size 0; the payment record is decoded, and its
  // pin is returned as proof.
  EXPECT_EQ(
      result_of("counter_collect_order",
                R"({"orderId":"o","pieceIds":[],"requestId":"r","payment":{"fullName":"x","pin":"p"}})"),
      R"([0,"p"])");
  // One element of the wrong type rejects the whole list, and the error names the list's key and
  // not the position.
  EXPECT_EQ(
      error_of("counter_collect_order", R"({"orderId":"o","pieceIds":["a",1],"requestId":"r"})"),
      "invalid args `pieceIds` for command `counter_collect_order`: invalid type: integer `1`, expected a "
      "string");
}

// A returned error passes through word for word, so it is compared in full. A thrown exception is
// wrapped in a sentence by the table, so the test looks for its message within the answer.
TEST_F(CommandTableTest, HandlerErrorsAndExceptionsAreAnswered) {
  registry_.add("counter_list_staff", [](const CommandContext&) -> Result<json::Json> {
    return fail("Administrator access is required.");
  });
  registry_.add("counter_bootstrap", [](const CommandContext&) -> Result<json::Json> {
    throw std::runtime_error("out of memory");
  });
  build();
  EXPECT_EQ(error_of("counter_list_staff", "{}"), "Administrator access is required.");
  EXPECT_THAT(error_of("counter_bootstrap", "{}"), HasSubstr("out of memory"));
}

// Calls dispatch directly instead of using call(), because the point is that the answer is already
// there when dispatch returns.
TEST_F(CommandTableTest, LockIsAnsweredOnTheDeliveringThreadWhileTheDatabaseIsUnusable) {
  std::thread::id ran_on;
  registry_.add("counter_lock", [&](const SessionContext& context) -> Result<void> {
    ran_on = std::this_thread::get_id();
    EXPECT_EQ(&context.session, session_.get());
    return {};
  });
  build();
  std::optional<Answer> answer;
  // Capturing a plain local by reference works because the responder runs during this call, on
  // this thread.
  const bool known = table_->dispatch("counter_lock", "{}", [&](Answer a) { answer = std::move(a); });
  ASSERT_TRUE(known);
  ASSERT_TRUE(answer.has_value());  // answered before dispatch returned
  ASSERT_TRUE(*answer);
  // A handler without a result is answered with the JSON text null.
  EXPECT_EQ(**answer, "null");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Depends on a runtime that can run two tasks at the same time.
TEST_F(CommandTableTest, CommandsSentTogetherRunTogether) {
  // Each handler waits until the other has started: a table that ran them one after another would never
  // answer.
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  registry_.add("counter_get_order", {"orderId"},
                [&](const CommandContext&, std::string id) -> Result<json::Json> {
                  std::unique_lock lock(mutex);
                  ++started;
                  changed.notify_all();
                  // Waiting releases the mutex, which lets the second handler in. The first counts
                  // to 1 and waits; the second counts to 2, wakes it and passes at once. If tasks
                  // ran one by one, the first would give up after 20 seconds and answer "alone".
                  if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= 2; }))
                    return fail("alone");
                  return json::Json(id);
                });
  build();
  auto first = std::make_shared<std::promise<Answer>>();
  auto second = std::make_shared<std::promise<Answer>>();
  // Both commands are sent before either answer is awaited; call() would wait for the first and
  // block the second from starting.
  ASSERT_TRUE(table_->dispatch("counter_get_order", R"({"orderId":"a"})",
                               [first](Answer a) { first->set_value(a); }));
  ASSERT_TRUE(table_->dispatch("counter_get_order", R"({"orderId":"b"})",
                               [second](Answer a) { second->set_value(a); }));
  // Each id has to come back through its own responder, so swapped answers would fail here.
  EXPECT_EQ(first->get_future().get(), Answer("\"a\""));
  EXPECT_EQ(second->get_future().get(), Answer("\"b\""));
}

// The byte FF cannot occur in UTF-8. It is written as EF BF BD, the encoding of U+FFFD, so the
// handler's result still becomes an answer instead of an error.
TEST_F(CommandTableTest, ResultsWithBrokenTextAreWrittenWithReplacementCharacters) {
  registry_.add("counter_list_staff",
                [](const CommandContext&) -> Result<json::Json> { return json::Json(std::string("a\xff")); });
  build();
  EXPECT_EQ(result_of("counter_list_staff", "{}"), "\"a\xef\xbf\xbd\"");
}

// Each case breaks one rule: an unknown name, keys in another order, another value type, the wrong
// context in either direction, or a name added twice.
TEST(CommandRegistration, RegistrationsThatDoNotMatchTheTableAreRefused) {
  core::Runtime runtime;
  auto database =
      std::make_shared<const storage::DatabaseState>(storage::DatabaseState::unavailable("unavailable"));
  auto session = std::make_shared<staff::CounterSession>();
  auto dialog = std::make_shared<core::NoSaveDialog>();
  using Register = std::function<void(CommandRegistry&)>;
  const Register cases[] = {
      [](CommandRegistry& r) {
        r.add("counter_unknown", [](const CommandContext&) -> Result<void> { return {}; });
      },
      [](CommandRegistry& r) {
        // Both keys are right and both are text, so the order alone is wrong.
        r.add("counter_login", {"pin", "userId"},
              [](const CommandContext&, std::string, std::string) -> Result<void> { return {}; });
      },
      [](CommandRegistry& r) {
        r.add("counter_set_staff_active", {"userId", "active"},
              [](const CommandContext&, std::string, std::string) -> Result<void> { return {}; });
      },
      [](CommandRegistry& r) {
        // A signed 64-bit offset is refused where the table has a count, although both are
        // integers.
        r.add("counter_search_orders", {"query", "offset", "limit", "filter"},
              [](const CommandContext&, std::string, std::int64_t, std::uint32_t,
                 std::optional<std::string>) -> Result<void> { return {}; });
      },
      [](CommandRegistry& r) {
        r.add("counter_lock", [](const CommandContext&) -> Result<void> { return {}; });
      },
      [](CommandRegistry& r) {
        r.add("counter_enumerate_printers", [](const CommandContext&) -> Result<void> { return {}; });
      },
      [](CommandRegistry& r) {
        r.add("counter_list_staff", [](const SessionContext&) -> Result<void> { return {}; });
      },
      [](CommandRegistry& r) {
        // Each of the two registrations matches the table by itself; the second fails because the
        // name is already taken.
        r.add("counter_list_staff", [](const CommandContext&) -> Result<void> { return {}; });
        r.add("counter_list_staff", [](const CommandContext&) -> Result<void> { return {}; });
      },
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CommandRegistry registry;
    cases[i](registry);
    // The shared state is complete, so the exception cannot come from the check for missing state,
    // which throws the same type. Adding the handlers happens outside this expectation, so the
    // refusal has to come from building the table.
    EXPECT_THROW(make_command_table(std::move(registry), SharedState{database, session, dialog, &runtime}),
                 std::logic_error)
        << "case " << i;
  }
}

}  // namespace
}  // namespace wexlo::commands
