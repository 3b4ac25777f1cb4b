// How a subsystem puts its command handlers into the command table.
//
// Each subsystem has one registration function in its own `src/<folder>/commands.cpp`, declared in its
// `commands.h`, and the command table calls it when it is built (see `register_all_commands`). A handler is a
// plain lambda; the registry reads the argument types from its parameters, decodes each argument from the
// JSON argument object key by key in the given order, and runs the handler only when every argument decoded:
//
//   // src/staff/commands.cpp
//   void register_commands(commands::CommandRegistry& registry) {
//     registry.add("counter_login", {"userId", "pin"},
//                  [](const commands::CommandContext& context, std::string user_id,
//                     std::string pin) -> Result<json::Json> {
//                    Account account = TRY(login(context.database, context.session, user_id, pin));
//                    return json::encode(account);
//                  });
//     registry.add("counter_lock", [](const commands::SessionContext& context) -> Result<void> {
//       context.session.lock();
//       return {};
//     });
//   }
//
// - The first parameter says which shared state the handler receives: `const CommandContext&` (the database
//   state and the counter session) or `const SessionContext&` (the counter session only).
// - The further parameters are the arguments, one per key, by value, with these types:
//     text                 std::string                  must be present
//     optional text        std::optional<std::string>   null and absence both give nullopt
//     count                std::uint32_t                a whole number from 0 to 4294967295
//     integer              std::int64_t                 a whole number in the signed 64-bit range
//     flag                 bool
//     list of texts        std::vector<std::string>
//     a record             T with `json_record(json::Tag<T>)` (core/json_decode.h)
//     optional record      std::optional<T>              null and absence both give nullopt
// - A missing key, a key given twice or a value of the wrong JSON shape answers "invalid args `{key}` for
//   command `{name}`: {the decoder's sentence}", e.g. "invalid args `userId` for command `counter_login`:
//   missing field `userId`"; the handler does not run.
// - The handler returns `Result<json::Json>` (its result; json::Json() is null) or `Result<void>` (null). Its
//   error is the user's sentence, answered unchanged.
//
// Every registration is checked against the fixed table of the 75 commands (name, keys in order, value types,
// shared state): a mismatch is a programming fault and throws std::logic_error when the table is built, which
// every test of the command table catches. A name of the table whose subsystem has not registered it is not
// served: the table answers for it exactly as for an unknown name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_decode.h"
#include "core/result.h"

namespace wexlo::core {
class Runtime;
class SaveDialog;
}  // namespace wexlo::core
namespace wexlo::storage {
class DatabaseState;
}
namespace wexlo::staff {
class CounterSession;
}

namespace wexlo::commands {

// What every handler may use: the shared counter session, the task runtime (its blocking pool is for work
// that must not hold a worker) and the shell's save dialog. `session_generation` is the session's generation
// when the command arrived (before it waited for a worker), which sign-in compares so that a lock sent after
// it wins.
struct SessionContext {
  staff::CounterSession& session;
  core::Runtime& runtime;
  core::SaveDialog& save_dialog;
  std::uint64_t session_generation = 0;
};

// What a handler that uses the database receives.
struct CommandContext : SessionContext {
  const storage::DatabaseState& database;
};

// The value types of the command table.
enum class ArgKind { kText, kOptionalText, kCount, kInteger, kFlag, kTextList, kRecord, kOptionalRecord };

// Which shared state a handler receives.
enum class StateUse { kDatabaseAndSession, kSessionOnly };

namespace detail {

template <class T>
struct ArgKindOf {
  static_assert(json::DeclaredRecord<T>,
                "a command argument is std::string, std::optional<std::string>, std::uint32_t, std::int64_t, "
                "bool, std::vector<std::string>, or a declared JSON record (optional or not)");
  static constexpr ArgKind value = ArgKind::kRecord;
};
template <>
struct ArgKindOf<std::string> {
  static constexpr ArgKind value = ArgKind::kText;
};
template <>
struct ArgKindOf<std::optional<std::string>> {
  static constexpr ArgKind value = ArgKind::kOptionalText;
};
template <>
struct ArgKindOf<std::uint32_t> {
  static constexpr ArgKind value = ArgKind::kCount;
};
template <>
struct ArgKindOf<std::int64_t> {
  static constexpr ArgKind value = ArgKind::kInteger;
};
template <>
struct ArgKindOf<bool> {
  static constexpr ArgKind value = ArgKind::kFlag;
};
template <>
struct ArgKindOf<std::vector<std::string>> {
  static constexpr ArgKind value = ArgKind::kTextList;
};
template <class T>
struct ArgKindOf<std::optional<T>> {
  static_assert(json::DeclaredRecord<T>, "an optional command argument is an optional text or record");
  static constexpr ArgKind value = ArgKind::kOptionalRecord;
};

// The parameter list of a lambda (or other callable with one non-template call operator).
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class C, class R, class Context, class... Args>
struct Signature<R (C::*)(Context, Args...) const> {
  using Return = R;
  using ContextParam = Context;
  using ArgTypes = std::tuple<std::decay_t<Args>...>;
};
template <class C, class R, class Context, class... Args>
struct Signature<R (C::*)(Context, Args...)> : Signature<R (C::*)(Context, Args...) const> {};

std::string argument_error(std::string_view key, std::string_view command, std::string_view message);

template <class Args, std::size_t... I>
std::vector<ArgKind> kinds_of(std::index_sequence<I...>) {
  return {ArgKindOf<std::tuple_element_t<I, Args>>::value...};
}

// Decodes the arguments key by key, in order; the first failure ends the decoding with the argument error.
template <class Args, std::size_t... I>
Result<Args> decode_arguments(const json::Json& args, const std::vector<std::string>& keys,
                              std::string_view command, std::index_sequence<I...>) {
  std::tuple<std::optional<std::tuple_element_t<I, Args>>...> values;
  std::optional<std::string> error;
  [[maybe_unused]] const auto decode_one =
      [&]<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
        auto value = json::decode_argument<std::tuple_element_t<Index, Args>>(args, keys[Index]);
        if (!value) {
          error = argument_error(keys[Index], command, value.error());
          return false;
        }
        std::get<Index>(values).emplace(std::move(*value));
        return true;
      };
  (void)(decode_one(std::integral_constant<std::size_t, I>()) && ...);
  if (error) return fail(std::move(*error));
  return Args(std::move(*std::get<I>(values))...);
}

}  // namespace detail

// One registered handler, its types erased. The table checks `state`, `keys` and `kinds` against its own.
struct Registration {
  std::string name;
  StateUse state = StateUse::kDatabaseAndSession;
  std::vector<std::string> keys;
  std::vector<ArgKind> kinds;
  // Decodes the arguments from the object and runs the handler (a handler of StateUse::kSessionOnly is handed
  // only the SessionContext part).
  std::function<Result<json::Json>(const CommandContext&, const json::Json& args)> run;
};

class CommandRegistry {
 public:
  // A command with arguments, decoded in the order of `keys`.
  template <std::size_t N, class F>
  void add(std::string_view name, const std::string_view (&keys)[N], F handler) {
    add_with_keys(name, std::vector<std::string_view>(keys, keys + N), std::move(handler));
  }
  // A command without arguments.
  template <class F>
  void add(std::string_view name, F handler) {
    add_with_keys(name, {}, std::move(handler));
  }

  std::vector<Registration>& registrations() { return registrations_; }

 private:
  template <class F>
  void add_with_keys(std::string_view name, std::vector<std::string_view> keys, F handler);

  std::vector<Registration> registrations_;
};

// ---- template ----

template <class F>
void CommandRegistry::add_with_keys(std::string_view name, std::vector<std::string_view> keys, F handler) {
  using Sig = detail::Signature<F>;
  using Args = typename Sig::ArgTypes;
  using Context = std::decay_t<typename Sig::ContextParam>;
  using Return = typename Sig::Return;
  static_assert(std::is_same_v<Context, CommandContext> || std::is_same_v<Context, SessionContext>,
                "a handler's first parameter is const CommandContext& or const SessionContext&");
  static_assert(std::is_same_v<Return, Result<json::Json>> || std::is_same_v<Return, Result<void>>,
                "a handler returns Result<json::Json> or Result<void>");
  constexpr std::size_t count = std::tuple_size_v<Args>;
  if (keys.size() != count) {
    throw std::logic_error("command " + std::string(name) + " is registered with " +
                           std::to_string(keys.size()) + " keys for " + std::to_string(count) +
                           " argument parameters");
  }

  Registration registration;
  registration.name = std::string(name);
  registration.state =
      std::is_same_v<Context, CommandContext> ? StateUse::kDatabaseAndSession : StateUse::kSessionOnly;
  for (std::string_view key : keys) registration.keys.emplace_back(key);
  registration.kinds = detail::kinds_of<Args>(std::make_index_sequence<count>());

  registration.run = [name = registration.name, keys = registration.keys, handler = std::move(handler)](
                         const CommandContext& context, const json::Json& args) -> Result<json::Json> {
    Result<Args> decoded =
        detail::decode_arguments<Args>(args, keys, name, std::make_index_sequence<count>());
    if (!decoded) return fail(std::move(decoded).error());

    const Context& handler_context = context;
    auto call = [&](auto&&... values) { return handler(handler_context, std::move(values)...); };
    if constexpr (std::is_same_v<Return, Result<void>>) {
      Result<void> done = std::apply(call, std::move(*decoded));
      if (!done) return fail(std::move(done).error());
      return json::Json();
    } else {
      return std::apply(call, std::move(*decoded));
    }
  };
  registrations_.push_back(std::move(registration));
}

}  // namespace wexlo::commands
