// Linux: a file shown in the desktop's file manager, asked over the session bus. The
// freedesktop file-manager interface selects the file (Nautilus, Dolphin, Nemo, Thunar ...
// answer it); the desktop portal opens its folder where only a portal is there (sandboxed
// desktops); the folder's default application is the last resort, and opens the folder
// alone.

#include "appcore/platform.hpp"

#include <array>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <memory>
#include <unistd.h>

namespace appcore::platform {
namespace {

// A file manager started by the bus on demand needs a moment before it answers.
constexpr int CALL_TIMEOUT_MS = 10000;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct Free {
  void operator()(gpointer memory) const { g_free(memory); }
};

using Bus = std::unique_ptr<GDBusConnection, Unref>;
using Text = std::unique_ptr<gchar, Free>;

// Takes `error` (set by the call that failed) and gives its message.
std::string take_message(GError*& error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

tl::expected<void, std::string> show_items(GDBusConnection* bus, const gchar* uri) {
  const std::array<const gchar*, 2> uris{uri, nullptr};
  GError* error = nullptr;
  const std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris.data(), ""),
      nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error));
  if (!reply) {
    return tl::unexpected(take_message(error));
  }
  return {};
}

// The portal takes the file by descriptor, so the name it opens is the file this process
// can reach, whatever the portal's own view of the file system.
tl::expected<void, std::string> open_directory(GDBusConnection* bus, const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    return tl::unexpected(std::string(g_strerror(errno)));
  }
  const std::unique_ptr<GUnixFDList, Unref> fds(g_unix_fd_list_new());
  GError* error = nullptr;
  const int index = g_unix_fd_list_append(fds.get(), fd, &error); // keeps a copy of fd
  ::close(fd);
  if (index < 0) {
    return tl::unexpected(take_message(error));
  }
  const std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenDirectory",
      g_variant_new("(sh@a{sv})", "", index,
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, fds.get(), nullptr, nullptr,
      &error));
  if (!reply) {
    return tl::unexpected(take_message(error));
  }
  return {};
}

tl::expected<void, std::string> open_folder(const std::string& path) {
  const Text folder(g_path_get_dirname(path.c_str()));
  GError* error = nullptr;
  const Text uri(g_filename_to_uri(folder.get(), nullptr, &error));
  if (!uri || !g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
    return tl::unexpected(take_message(error));
  }
  return {};
}

} // namespace

tl::expected<void, std::string> show_in_folder(const std::string& path) {
  GError* error = nullptr;
  const Text uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) {
    return tl::unexpected(take_message(error));
  }
  // Without a session bus only the default application is left.
  if (const Bus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)); bus) {
    if (show_items(bus.get(), uri.get()) || open_directory(bus.get(), path)) {
      return {};
    }
  } else {
    g_clear_error(&error);
  }
  return open_folder(path);
}

} // namespace appcore::platform
