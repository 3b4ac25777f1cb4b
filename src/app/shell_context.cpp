// Builds the shell's context on a dedicated, named thread with a large stack, before GTK starts.
#include "app/shell_context.h"

#include <pthread.h>

#include <cstring>
#include <optional>

namespace wexlo::app {

namespace {

// Runs build_context on a thread of its own and blocks until it ends, so the caller gets either a
// finished context or a failure. The job on the caller's stack carries the outcome across. The
// first member of the failure is true when the thread could not be prepared or started, and false
// when loading the assets failed.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<Result<ShellContext>> outcome;
};

void* build_context(void* argument) {
  auto* job = static_cast<ContextJob*>(argument);
  // Linux allows 15 characters for a thread name; this one has 13.
  pthread_setname_np(pthread_self(), "shell-context");
  Result<AssetTable> assets = AssetTable::from_resource(embedded_ui_resource(), kUiResourcePrefix);
  if (assets) {
    job->outcome.emplace(ShellContext{WindowConfig{}, std::move(*assets)});
  } else {
    job->outcome.emplace(fail(assets.error()));
  }
  return nullptr;
}

}  // namespace

std::expected<ShellContext, ContextFailure> build_shell_context() {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) {
    return std::unexpected(ContextFailure{true, std::strerror(code)});
  }
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  ContextJob job;
  pthread_t thread;
  int code = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (code != 0) return std::unexpected(ContextFailure{true, std::strerror(code)});
  // The job may be read only after the join, which also keeps it alive while the thread writes to
  // it.
  pthread_join(thread, nullptr);
  if (!job.outcome || !*job.outcome) {
    return std::unexpected(ContextFailure{false, job.outcome ? job.outcome->error() : "no outcome"});
  }
  return std::move(**job.outcome);
}

}  // namespace wexlo::app
