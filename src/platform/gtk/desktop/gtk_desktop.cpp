#include "platform/gtk/desktop/gtk_desktop.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/gtk/desktop/gtk_notifier.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "shell/random.hpp"

namespace selvaro::platform::gtk {
namespace {

int spawnErrno(int code) {
  switch (code) {
    case G_SPAWN_ERROR_FORK:
      return ENOMEM;  // GLib documents a failed fork as a lack of memory
    case G_SPAWN_ERROR_ACCES:
      return EACCES;
    case G_SPAWN_ERROR_PERM:
      return EPERM;
    case G_SPAWN_ERROR_TOO_BIG:
      return E2BIG;
    case G_SPAWN_ERROR_NOEXEC:
      return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG:
      return ENAMETOOLONG;
    case G_SPAWN_ERROR_NOENT:
      return ENOENT;
    case G_SPAWN_ERROR_NOMEM:
      return ENOMEM;
    case G_SPAWN_ERROR_NOTDIR:
      return ENOTDIR;
    case G_SPAWN_ERROR_LOOP:
      return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY:
      return ETXTBSY;
    case G_SPAWN_ERROR_IO:
      return EIO;
    case G_SPAWN_ERROR_NFILE:
      return ENFILE;
    case G_SPAWN_ERROR_MFILE:
      return EMFILE;
    case G_SPAWN_ERROR_INVAL:
      return EINVAL;
    case G_SPAWN_ERROR_ISDIR:
      return EISDIR;
    case G_SPAWN_ERROR_LIBBAD:
      return ELIBBAD;
    default:
      return EIO;  // a pipe read, a working folder or anything else: GLib keeps no errno
  }
}

int fileErrno(int code) {
  switch (code) {
    case G_FILE_ERROR_EXIST:
      return EEXIST;
    case G_FILE_ERROR_ISDIR:
      return EISDIR;
    case G_FILE_ERROR_ACCES:
      return EACCES;
    case G_FILE_ERROR_NAMETOOLONG:
      return ENAMETOOLONG;
    case G_FILE_ERROR_NOENT:
      return ENOENT;
    case G_FILE_ERROR_NOTDIR:
      return ENOTDIR;
    case G_FILE_ERROR_NXIO:
      return ENXIO;
    case G_FILE_ERROR_NODEV:
      return ENODEV;
    case G_FILE_ERROR_ROFS:
      return EROFS;
    case G_FILE_ERROR_TXTBSY:
      return ETXTBSY;
    case G_FILE_ERROR_FAULT:
      return EFAULT;
    case G_FILE_ERROR_LOOP:
      return ELOOP;
    case G_FILE_ERROR_NOSPC:
      return ENOSPC;
    case G_FILE_ERROR_NOMEM:
      return ENOMEM;
    case G_FILE_ERROR_MFILE:
      return EMFILE;
    case G_FILE_ERROR_NFILE:
      return ENFILE;
    case G_FILE_ERROR_BADF:
      return EBADF;
    case G_FILE_ERROR_INVAL:
      return EINVAL;
    case G_FILE_ERROR_PIPE:
      return EPIPE;
    case G_FILE_ERROR_AGAIN:
      return EAGAIN;
    case G_FILE_ERROR_INTR:
      return EINTR;
    case G_FILE_ERROR_IO:
      return EIO;
    case G_FILE_ERROR_PERM:
      return EPERM;
    case G_FILE_ERROR_NOSYS:
      return ENOSYS;
    default:
      return EIO;
  }
}

int ioErrno(int code) {
  switch (code) {
    case G_IO_ERROR_NOT_FOUND:
      return ENOENT;
    case G_IO_ERROR_PERMISSION_DENIED:
      return EACCES;
    default:
      return EIO;
  }
}

int dbusErrno(int code) {
  switch (code) {
    // Nobody answers for that name or object: as near to "not found" as D-Bus gets.
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
      return ENOENT;
    case G_DBUS_ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      return EIO;
  }
}

int errnoOf(const GError& error) {
  if (error.domain == G_SPAWN_ERROR) return spawnErrno(error.code);
  if (error.domain == G_FILE_ERROR) return fileErrno(error.code);
  if (error.domain == G_IO_ERROR) return ioErrno(error.code);
  if (error.domain == G_DBUS_ERROR) return dbusErrno(error.code);
  return EIO;
}

// The caller's completion travels through GLib as user data and is taken back exactly once.
gpointer carry(shell::DesktopDone done) {
  return new shell::DesktopDone(std::move(done));
}

void complete(gpointer carried, const GError* error) {
  const std::unique_ptr<shell::DesktopDone> done(static_cast<shell::DesktopDone*>(carried));
  finishDesktopCall(*done, error);
}

// Failures found before any native work still complete later, on the main thread, never inside
// the call.
void failLater(shell::MainThread& main, shell::DesktopDone done, shell::DesktopError error) {
  main.post([done = std::move(done), error = std::move(error)] {
    if (done) done(std::unexpected(error));
  });
}

void deleteArgv(gpointer data) {
  delete static_cast<std::vector<std::string>*>(data);
}

void spawnInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto& argv = *static_cast<const std::vector<std::string>*>(data);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib reaps the child itself; we never wait for it.
  if (g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    &error)) {
    g_task_return_boolean(task, TRUE);
  } else {
    g_task_return_error(task, error);  // takes the error
  }
}

void onSpawned(GObject*, GAsyncResult* result, gpointer data) {
  ErrorPtr error;
  g_task_propagate_boolean(G_TASK(result), error.out());
  complete(data, error.get());
}

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
  ErrorPtr error;
  g_app_info_launch_default_for_uri_finish(result, error.out());
  complete(data, error.get());
}

// Main thread only: GIO completes on the context of the thread that starts the call.
void launchDefault(const std::string& uri, shell::DesktopDone done) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, &onLaunched,
                                          carry(std::move(done)));
}

// A folder to show, on its way through the session bus.
struct FolderRequest {
  std::string uri;
  shell::DesktopDone done;
};

void onFolderShown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FolderRequest> request(static_cast<FolderRequest*>(data));
  ErrorPtr error;
  if (GVariant* reply =
          g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out())) {
    g_variant_unref(reply);
    finishDesktopCall(request->done, nullptr);
    return;
  }
  // No file manager answers on the bus: the default handler for folders.
  launchDefault(request->uri, std::move(request->done));
}

void onBusForFolder(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FolderRequest> request(static_cast<FolderRequest*>(data));
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
  if (!bus || g_dbus_connection_is_closed(bus.get())) {
    launchDefault(request->uri, std::move(request->done));
    return;
  }
  const gchar* uris[] = {request->uri.c_str(), nullptr};
  GVariant* arguments = g_variant_new("(^ass)", uris, "");
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowFolders", arguments, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &onFolderShown, request.release());
}

// Folders are only worth answering when absolute: the XDG rules ignore relative settings.
shell::KnownFolderResult absoluteFolder(const char* path) {
  if (path == nullptr || !g_path_is_absolute(path)) {
    return std::unexpected(shell::FolderAbsence::NotSetUp);
  }
  return std::string(path);
}

shell::KnownFolderResult userFolder(GUserDirectory directory) {
  return absoluteFolder(g_get_user_special_dir(directory));
}

std::string below(const char* base, const char* name) {
  g_autofree gchar* path = g_build_filename(base, name, nullptr);
  return path;
}

}  // namespace

void finishDesktopCall(const shell::DesktopDone& done, const GError* error) {
  if (!done) return;  // a caller that ignores the outcome may pass none
  if (error != nullptr) {
    done(std::unexpected(desktopErrorOf(error)));
  } else {
    done(shell::DesktopResult{});
  }
}

shell::DesktopError desktopErrorOf(const GError* error) {
  if (error == nullptr) return {"unknown error", EIO};
  return {error->message != nullptr ? error->message : "", errnoOf(*error)};
}

GtkDesktop::GtkDesktop(shell::MainThread& main)
    : shell::Desktop(main), main_(main), notifier_(FreedesktopNotifier::create()) {}

void GtkDesktop::desktopBusGone() {
  notifier_->busGone();
}

std::optional<std::string> GtkDesktop::environment(std::string_view name) const {
  const char* value = g_getenv(std::string(name).c_str());
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

void GtkDesktop::spawnDetachedImpl(std::vector<std::string> argv, shell::DesktopDone done) {
  if (argv.empty()) {
    failLater(main_, std::move(done), {"no program to start", EINVAL});
    return;
  }
  // The task is made on the main thread so that it completes there; the fork and the wait for
  // the exec happen on a GIO worker, never on the main thread.
  const auto task =
      GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, &onSpawned, carry(std::move(done))));
  g_task_set_task_data(task.get(), new std::vector<std::string>(std::move(argv)), &deleteArgv);
  g_task_run_in_thread(task.get(), &spawnInThread);
}

void GtkDesktop::openUriImpl(std::string uri, shell::DesktopDone done) {
  launchDefault(uri, std::move(done));
}

void GtkDesktop::showFolderImpl(std::string path, shell::DesktopDone done) {
  ErrorPtr error;
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, error.out());
  if (uri == nullptr) {
    failLater(main_, std::move(done), desktopErrorOf(error.get()));
    return;
  }
  // The file manager first, as Explorer is on Windows: on many desktops the default handler for
  // folders is an editor or a terminal.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &onBusForFolder,
            new FolderRequest{std::string(uri), std::move(done)});
}

void GtkDesktop::notifyImpl(shell::DesktopNotification notification, shell::DesktopDone done) {
  notifier_->send(std::move(notification), std::move(done));
}

std::string GtkDesktop::homeFolder() const {
  return g_get_home_dir();
}

std::string GtkDesktop::downloadFolder() const {
  return userFolder(G_USER_DIRECTORY_DOWNLOAD).value_or(homeFolder() + "/Downloads");
}

std::string GtkDesktop::dataHome() const {
  return g_get_user_data_dir();
}

std::string GtkDesktop::cacheHome() const {
  return g_get_user_cache_dir();
}

shell::KnownFolderResult GtkDesktop::knownFolder(shell::KnownFolder folder) const {
  using shell::KnownFolder;
  switch (folder) {
    case KnownFolder::Music:
      return userFolder(G_USER_DIRECTORY_MUSIC);
    case KnownFolder::Cache:
      return absoluteFolder(g_get_user_cache_dir());
    case KnownFolder::Config:
      return absoluteFolder(g_get_user_config_dir());
    case KnownFolder::Data:
    case KnownFolder::LocalData:
      return absoluteFolder(g_get_user_data_dir());
    case KnownFolder::Documents:
      return userFolder(G_USER_DIRECTORY_DOCUMENTS);
    case KnownFolder::Downloads:
      return userFolder(G_USER_DIRECTORY_DOWNLOAD);
    case KnownFolder::Pictures:
      return userFolder(G_USER_DIRECTORY_PICTURES);
    case KnownFolder::PublicShare:
      return userFolder(G_USER_DIRECTORY_PUBLIC_SHARE);
    case KnownFolder::Videos:
      return userFolder(G_USER_DIRECTORY_VIDEOS);
    case KnownFolder::ProgramResources:
      return std::unexpected(shell::FolderAbsence::NotOnThisPlatform);
    case KnownFolder::Temp:
      return absoluteFolder(g_get_tmp_dir());
    case KnownFolder::State:
      return absoluteFolder(g_get_user_state_dir());
    case KnownFolder::Desktop:
      return userFolder(G_USER_DIRECTORY_DESKTOP);
    case KnownFolder::Executables:
      return absoluteFolder(below(g_get_home_dir(), ".local/bin").c_str());
    case KnownFolder::Fonts:
      return absoluteFolder(below(g_get_user_data_dir(), "fonts").c_str());
    case KnownFolder::Home:
      return absoluteFolder(g_get_home_dir());
    case KnownFolder::Runtime:
      // GLib would fall back to the cache folder, which has none of the runtime folder's
      // guarantees (private, on a volatile file system, gone at logout).
      return absoluteFolder(g_getenv("XDG_RUNTIME_DIR"));
    case KnownFolder::Templates:
      return userFolder(G_USER_DIRECTORY_TEMPLATES);
  }
  return std::unexpected(shell::FolderAbsence::NotOnThisPlatform);
}

shell::Result<> GtkDesktop::randomBytes(std::span<std::byte> out) {
  return shell::systemRandom(out);
}

}  // namespace selvaro::platform::gtk
