// The single signed-in counter user, held in memory only: a restart signs everybody out.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"

namespace wexlo::staff {

struct SessionActor {
  std::string id;    // counter_accounts.id
  std::string role;  // "admin" or "staff", as read at sign-in
};

class CounterSession {
 public:
  // Signs `actor` in, replacing whoever was signed in.
  Result<void> set(SessionActor actor);
  // Signs out; nothing happens when nobody is signed in.
  void lock();
  // A copy of the signed-in actor, or "Log in before using the local counter.".
  Result<SessionActor> actor() const;

 private:
  mutable std::mutex mutex_;
  std::optional<SessionActor> actor_;
};

}  // namespace wexlo::staff
