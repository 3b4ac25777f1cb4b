// The GTK application: the window with its webview, the `app` scheme, the bridge, the set-up step before any
// command is served, and the automation hooks of the end-to-end tests.
#include "app/application.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/bridge.h"
#include "app/dialogs.h"
#include "app/gobject_ptr.h"
#include "app/main_thread.h"
#include "app/page_recovery.h"
#include "commands/startup.h"

namespace wexlo::app {

namespace {

// What the set-up thread hands to the main thread. Shared with the hand-over work queued on the main loop,
// which may never run when the window closes during set-up; `run` then takes the system from here.
struct Handover {
  std::mutex mutex;
  std::unique_ptr<commands::App> system;
  bool loop_ended = false;
};

// Everything the running shell owns. Lives on the stack of `run` for the whole process.
struct Shell {
  const ShellContext* context = nullptr;
  RunOptions options;
  GtkApplication* application = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<Bridge> bridge;
  std::shared_ptr<GtkSaveDialog> save_dialog = std::make_shared<GtkSaveDialog>();
  std::thread set_up;
  std::shared_ptr<Handover> handover = std::make_shared<Handover>();
  std::unique_ptr<commands::App> system;
  ReloadLimit reloads;
  guint pending_reload = 0;  // a reload held back by the limit, or 0
};

void report_failure(std::string_view cause) {
  std::fputs(fmt::format("error while running Wexlo: {}\n", cause).c_str(), stderr);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  std::string host;
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
    if (const char* uri_host = g_uri_get_host(uri)) host = uri_host;
    g_uri_unref(uri);
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse answer = assets->serve(host, path == nullptr ? "" : path);

  std::string content_type(answer.content_type);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(answer.body.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(answer.body.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        std::string(answer.reason).c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Setting headers replaces all of them, so the content type is repeated among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The window shows the page and nothing else: navigations to any other address and new windows are refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!is_page_address(uri == nullptr ? "" : uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

WebKitWebView* view_for_automation(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_prgname());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(view_for_automation), data);
}

// The webview's own context menu offers "Reload" (and "Back"), which would throw away the draft order and its
// submission key. Only the editing actions of a text field stay; with none of them, no menu opens at all.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        break;
      default:
        webkit_context_menu_remove(menu, entry);
    }
  }
  g_list_free(items);
  // Separators left at either end or side by side go too.
  GList* kept = webkit_context_menu_get_items(menu);
  bool has_action = false;
  for (GList* item = kept; item != nullptr; item = item->next) {
    if (!webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(item->data)))
      has_action = true;
  }
  if (!has_action) return TRUE;  // nothing to offer: no menu
  while (webkit_context_menu_get_n_items(menu) > 0 &&
         webkit_context_menu_item_is_separator(webkit_context_menu_first(menu))) {
    webkit_context_menu_remove(menu, webkit_context_menu_first(menu));
  }
  while (webkit_context_menu_get_n_items(menu) > 0 &&
         webkit_context_menu_item_is_separator(webkit_context_menu_last(menu))) {
    webkit_context_menu_remove(menu, webkit_context_menu_last(menu));
  }
  return FALSE;
}

gboolean reload_page(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->pending_reload = 0;
  if (shell->view != nullptr) webkit_web_view_load_uri(shell->view, shell->context->window.page_uri);
  return G_SOURCE_REMOVE;
}

// A crashed web process leaves the window blank: the page is loaded again, at most a few times a minute.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || shell->pending_reload != 0) return;
  const auto wait = shell->reloads.next_reload(ReloadLimit::Clock::now());
  const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  std::fputs(fmt::format("wexlo: the page's web process ended unexpectedly; reloading the page{}\n",
                         wait_ms > 0 ? fmt::format(" in {} seconds", (wait_ms + 999) / 1000) : "")
                 .c_str(),
             stderr);
  if (wait_ms <= 0) {
    reload_page(shell);
  } else {
    shell->pending_reload = g_timeout_add(static_cast<guint>(wait_ms), reload_page, shell);
  }
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window != nullptr) gtk_widget_destroy(shell->window);
}

WebKitWebContext* create_web_context(Shell& shell) {
  // Nothing of the page is kept between runs (its state lives in memory), so no website data is written.
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context, kAssetScheme, serve_asset,
                                         const_cast<AssetTable*>(&shell.context->assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  if (shell.options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return web_context;
}

// The set-up step, whatever it meets: an exception (out of memory, a library that throws) leaves the system
// running with the database unusable and the exception's text as the reason, so the window still answers
// every command with a sentence and closes cleanly. Null only when even that cannot be built.
std::unique_ptr<commands::App> set_up_system(const Shell& shell) {
  const commands::ShellServices services{shell.save_dialog};
  std::string cause;
  try {
    return commands::start_up(commands::app_database_path(), services);
  } catch (const std::exception& error) {
    cause = error.what();
  } catch (...) {
    cause = "an unknown failure";
  }
  try {
    return commands::start_up(fail(fmt::format("Could not open the local database: {}", cause)), services);
  } catch (const std::exception& error) {
    report_failure(fmt::format("the set-up step failed: {}", error.what()));
  } catch (...) {
    report_failure("the set-up step failed");
  }
  return nullptr;
}

// The set-up step, on a thread of its own so that the window paints and the web process loads the page
// meanwhile; the bridge holds back every message until the system is handed over here, on the main thread.
void start_set_up(Shell& shell) {
  shell.set_up = std::thread([&shell, handover = shell.handover] {
    std::unique_ptr<commands::App> system = set_up_system(shell);
    {
      std::lock_guard lock(handover->mutex);
      handover->system = std::move(system);
    }
    Shell* target = &shell;
    run_on_main_thread([target, handover] {
      std::lock_guard lock(handover->mutex);
      if (handover->loop_ended || !handover->system) return;
      target->system = std::move(handover->system);
      if (target->bridge) target->bridge->serve(target->system->commands());
    });
  });
}

void open_window(GtkApplication* application, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window != nullptr) {
    gtk_window_present(GTK_WINDOW(shell->window));
    return;
  }
  const WindowConfig& config = shell->context->window;

  GObjectPtr<WebKitWebContext> web_context(create_web_context(*shell));
  GObjectPtr<WebKitUserContentManager> content_manager(webkit_user_content_manager_new());
  shell->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
                   content_manager.get(), "is-controlled-by-automation", shell->options.automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(shell->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  g_signal_connect(shell->view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(shell->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(shell->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), shell);
  if (shell->options.automation) g_signal_connect(shell->view, "close", G_CALLBACK(on_view_close), shell);

  shell->window = gtk_application_window_new(application);
  gtk_widget_set_name(shell->window, config.label);
  gtk_window_set_title(GTK_WINDOW(shell->window), config.title);
  gtk_window_set_default_size(GTK_WINDOW(shell->window), config.width, config.height);
  GdkGeometry minimum{};
  minimum.min_width = config.min_width;
  minimum.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(shell->window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  g_object_add_weak_pointer(G_OBJECT(shell->window), reinterpret_cast<gpointer*>(&shell->window));
  gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));

  shell->bridge = std::make_unique<Bridge>(content_manager.get(), GTK_WINDOW(shell->window));
  shell->save_dialog->set_parent(GTK_WINDOW(shell->window));

  gtk_widget_show_all(shell->window);
  webkit_web_view_load_uri(shell->view, config.page_uri);
  start_set_up(*shell);
}

}  // namespace

int run(const RunOptions& options) {
  mark_main_thread();
  // Names the program for GTK and for automation sessions, whose browser name must match "wexlo".
  g_set_prgname("wexlo");

  std::expected<ShellContext, ContextFailure> context = build_shell_context();
  if (!context) {
    if (context.error().thread_not_created) {
      std::fputs(fmt::format("fatal error: could not start the thread that builds the shell context: {}\n",
                             context.error().cause)
                     .c_str(),
                 stderr);
    } else {
      std::fputs(fmt::format("creating the shell context failed: {}\n", context.error().cause).c_str(),
                 stderr);
    }
    return 1;
  }

  // GTK reads no command line of ours, and a display that cannot be opened is reported in our own words.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    report_failure(fmt::format("cannot open the display {}", display == nullptr ? "(none set)" : display));
    return 1;
  }

  Shell shell;
  shell.context = &*context;
  shell.options = options;
  // Not unique: the database's instance lock is the one guard, so a second copy opens and shows its refusal.
  shell.application = gtk_application_new(commands::kApplicationId, G_APPLICATION_NON_UNIQUE);
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(shell.application), nullptr, &raw_error)) {
    ErrorPtr error(raw_error);
    report_failure(error ? error->message : "the application could not be registered");
    g_object_unref(shell.application);
    return 1;
  }
  g_signal_connect(shell.application, "activate", G_CALLBACK(open_window), &shell);

  char program_name[] = "wexlo";
  char* arguments[] = {program_name, nullptr};
  int status = g_application_run(G_APPLICATION(shell.application), 1, arguments);

  // The window is closed. Nothing cancels a command that has started: no message is accepted any more, a
  // set-up still under way runs to its end, and then the system drains (every queued and running command
  // finishes and the background threads stop and are joined) before the process ends, so no thread of ours
  // still works while the process tears down its libraries.
  if (shell.pending_reload != 0) g_source_remove(shell.pending_reload);
  shell.save_dialog->shut_down();
  shell.bridge.reset();
  if (shell.set_up.joinable()) shell.set_up.join();
  {
    std::lock_guard lock(shell.handover->mutex);
    shell.handover->loop_ended = true;
    if (!shell.system) shell.system = std::move(shell.handover->system);
  }
  shell.system.reset();
  g_object_unref(shell.application);
  return status;
}

}  // namespace wexlo::app
