// Handing work to the main thread, where every GTK, WebKit and JavaScriptCore call has to run.
#pragma once

#include <functional>

namespace wexlo::app {

// Runs `work` on the main thread: at once when called there, otherwise on a later turn of its loop. Safe to
// call from any thread.
void run_on_main_thread(std::function<void()> work);

// Remembers the calling thread as the main thread; called once at start-up before any other thread exists.
void mark_main_thread();
bool on_main_thread();

}  // namespace wexlo::app
