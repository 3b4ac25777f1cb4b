// The embedded asset table and the answers of the `app` scheme, checked against the files of ui/dist that the
// build compiled in.
#include "app/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/shell_context.h"

namespace wexlo::app {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they lie on disk, so images compare exactly with the served body.
// An empty file and one that cannot be opened both give an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The size comes from the GBytes rather than from a terminator, so a body with zero bytes in it is
// compared whole. GLib may return a null pointer for an empty body, which a std::string must not
// be built from.
std::string body_text(const AssetResponse& response) {
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(response.body.get(), &size));
  return std::string(data == nullptr ? "" : data, size);
}

// Built on first use and then shared by the tests; the reference stays valid until the program
// exits.
const AssetTable& table() {
  static AssetTable assets = [] {
    auto built = AssetTable::from_resource(embedded_ui_resource(), kUiResourcePrefix);
    EXPECT_TRUE(built) << built.error();
    return std::move(*built);
  }();
  return assets;
}

TEST(ContentType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The upper-case row shows that the extension is matched without regard to case. "/js" has no
  // dot, so its name must not be taken for an extension and it gets the fallback type.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-qEW2HuQP.js", "text/javascript"},  // module scripts need a JavaScript type
      {"/assets/index-CBR9n_TQ.css", "text/css"},
      {"/garments/saree-transparent.png", "image/png"},
      {"/garments/SAREE.PNG", "image/png"},
      {"/fonts/x.woff2", "font/woff2"},
      {"/data.bin", "application/octet-stream"},
      {"/js", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(PageAddress, OnlyThePageItselfMayFillTheWindow) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  // "/index.htmlx" and "/index.html.png" begin with the page's address, so a bare prefix
  // comparison would let them through; only a query or a fragment may follow. The host is compared
  // exactly, case included.
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/index.html#top", true},
      {"app://localhost/index.html?again=1", true},
      {"about:blank", true},
      // Other assets of the same origin would replace the counter.
      {"app://localhost/garments/saree-transparent.png", false},
      {"app://localhost/assets/index-qEW2HuQP.js", false},
      {"app://localhost/", false},
      {"app://localhost/index.html.png", false},
      {"app://localhost/index.htmlx", false},
      {"app://localhostx/index.html", false},
      {"app://LOCALHOST/index.html", false},
      {"file:///etc/passwd", false},
      {"https://example.com/", false},
      {"blob:app://localhost/1e0d7a52-0000-4000-8000-000000000000", false},
      {"data:text/html,hello", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_page_address(c.uri), c.allowed) << c.uri;
}

// Comparing whole maps makes an added, dropped or changed directive fail, while the order of the
// directives does not matter.
TEST(ContentSecurityPolicy, AllowsOnlyTheProgramsOwnAssets) {
  std::map<std::string, std::string> directives;
  std::stringstream policy(kContentSecurityPolicy);
  std::string directive;
  while (std::getline(policy, directive, ';')) {
    // Drops the blank left after each semicolon, which would otherwise become part of the name: "
    // img-src 'self' blob: data:" ends up under "img-src" with the value "'self' blob: data:".
    directive.erase(0, directive.find_first_not_of(' '));
    auto space = directive.find(' ');
    directives[directive.substr(0, space)] = directive.substr(space + 1);
  }
  const std::map<std::string, std::string> expected{
      {"default-src", "'self'"},         {"connect-src", "'self'"},
      {"img-src", "'self' blob: data:"}, {"style-src", "'self' 'unsafe-inline'"},
      {"script-src", "'self'"},          {"font-src", "'self' data:"},
      {"object-src", "'none'"},          {"base-uri", "'self'"},
      {"frame-src", "'none'"},
  };
  EXPECT_EQ(directives, expected);
}

TEST(AssetTable, ServesEveryBuiltFileDecompressedWithItsType) {
  const fs::path dist = WEXLO_UI_DIST;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Rebuilds the table's key from the file's place on disk: garments/a.png below the dist
    // directory is asked for as "/garments/a.png".
    std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    AssetResponse response = table().serve("localhost", path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, content_type_for(path)) << path;
    EXPECT_EQ(body_text(response), read_file(entry.path())) << path;
  }
  // The loop shows that each built file is served; equal counts then show that the bundle holds
  // nothing beyond them, such as a file left from an earlier build.
  EXPECT_EQ(table().size(), files);
}

TEST(AssetTable, ThePageIsHtml) {
  AssetResponse page = table().serve("localhost", "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(body_text(page).find("<div id=\"root\">"), std::string::npos);
}

TEST(AssetTable, AnythingElseIsNotFound) {
  struct Case {
    const char* host;
    const char* path;
  };
  // Paths are looked up as they stand: no leading slash is added, "..", "%00" and letter case are
  // not normalised, and a directory is not an asset. The full resource path fails too, because
  // keys begin below the prefix.
  const Case cases[] = {
      {"localhost", "/missing.js"},
      {"localhost", "/"},
      {"localhost", ""},
      {"localhost", "index.html"},
      {"localhost", "/../index.html"},
      {"localhost", "/garments/"},
      {"localhost", "/INDEX.HTML"},
      {"localhost", "/com/wexlo/counter/ui/index.html"},
      {"localhost", "/index.html%00"},
      {"example.com", "/index.html"},
      {"", "/index.html"},
  };
  for (const Case& c : cases) {
    AssetResponse response = table().serve(c.host, c.path);
    EXPECT_EQ(response.status, 404) << c.host << c.path;
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(body_text(response), "Not found.\n");
  }
}

TEST(AssetTable, RefusesAMissingBundle) {
  // A null bundle has to come back as an error with a text, not as an empty table.
  auto built = AssetTable::from_resource(nullptr, kUiResourcePrefix);
  ASSERT_FALSE(built);
  EXPECT_FALSE(built.error().empty());
  // The bundle exists but nothing lies under this prefix.
  EXPECT_FALSE(AssetTable::from_resource(embedded_ui_resource(), "/no/such/prefix"));
}

TEST(ShellContext, IsBuiltWithTheWindowAndTheAssets) {
  auto context = build_shell_context();
  // The assertion ends the test on failure, so the lines below never read a context that was not
  // built.
  ASSERT_TRUE(context) << context.error().cause;
  EXPECT_STREQ(context->window.title, "Wexlo");
  EXPECT_EQ(context->window.width, 1280);
  EXPECT_EQ(context->window.height, 820);
  EXPECT_EQ(context->window.min_width, 960);
  EXPECT_EQ(context->window.min_height, 640);
  EXPECT_STREQ(context->window.page_uri, "app://localhost/index.html");
  // The same count as the table built directly from the embedded bundle, so the context indexes
  // the whole interface.
  EXPECT_EQ(context->assets.size(), table().size());
  EXPECT_EQ(context->assets.serve("localhost", "/index.html").status, 200);
}

}  // namespace
}  // namespace wexlo::app
