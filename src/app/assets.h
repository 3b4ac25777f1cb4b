// The embedded interface: the table of assets compiled into the program and the answers the `app` scheme
// gives.
#pragma once

#include <gio/gio.h>

#include <map>
#include <string>
#include <string_view>

#include "app/gobject_ptr.h"
#include "core/result.h"

namespace wexlo::app {

// The scheme and pseudo-host under which the page and its assets are served; the page's origin.
inline constexpr const char* kAssetScheme = "app";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr const char* kPageUri = "app://localhost/index.html";

// Only the program's own assets; inline styles for the components; images also from blob and data URLs and
// fonts from data URLs. The message channel is no network connection, so connect-src needs nothing more.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; font-src 'self' data:; object-src 'none'; base-uri 'self'; frame-src 'none'";

// Where the build puts the files of ui/dist inside the program's resource bundle.
inline constexpr std::string_view kUiResourcePrefix = "/com/wexlo/counter/ui";

// Whether the window may load `uri`: the page itself, also with a query or a fragment, or the empty page.
// Every other address, even another asset of the page's origin (a dropped picture, a stray link), would
// replace the counter and lose what the page holds in memory.
bool is_page_address(std::string_view uri);

// The Content-Type an asset is served with, chosen by the extension of its path.
std::string_view content_type_for(std::string_view path);

// One answer of the asset scheme: a status, its content type and the decompressed body.
struct AssetResponse {
  int status = 200;
  std::string_view reason = "OK";
  std::string_view content_type;
  BytesPtr body;
};

class AssetTable {
 public:
  // Indexes every file under `prefix` in `resource` by its path below the prefix ("/index.html"). Fails when
  // the bundle holds no page.
  static Result<AssetTable> from_resource(GResource* resource, std::string_view prefix);

  // The answer to a request for `path` on `host`: the asset, decompressed, or 404 with a short text for any
  // other host or path.
  AssetResponse serve(std::string_view host, std::string_view path) const;

  std::size_t size() const { return resource_paths_.size(); }

 private:
  GResource* resource_ = nullptr;  // the compiled-in bundle, alive for the whole process
  std::map<std::string, std::string, std::less<>> resource_paths_;
};

// The interface bundle that the build compiled into the program.
GResource* embedded_ui_resource();

}  // namespace wexlo::app
