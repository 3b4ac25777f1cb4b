// Handing work to the main thread through the default GLib main context.
#include "app/main_thread.h"

#include <glib.h>

#include <thread>

namespace wexlo::app {

namespace {

std::thread::id main_thread_id;

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id;
}

void run_on_main_thread(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  // Always queued: g_main_context_invoke could run the work right here on the worker while the main thread
  // does not hold the loop (at shut-down), and GTK and WebKit must never be touched off the main thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_work, new std::function<void()>(std::move(work)), free_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace wexlo::app
