// Owning pointers for the GLib, GObject and WebKit objects the shell holds.
#pragma once

#include <glib-object.h>

#include <memory>

namespace wexlo::app {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using BytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using CharsPtr = std::unique_ptr<char, GFree>;

}  // namespace wexlo::app
