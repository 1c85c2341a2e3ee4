#include "platform/gtk/window/gtk_downloads.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/window/download_files.hpp"
#include "platform/gtk/window/download_prompt.hpp"
#include "shell/log.hpp"

namespace selvaro::platform::gtk {
namespace {

// The file claimed for a download, kept on the download itself.
constexpr const char* kReservedKey = "selvaro-reserved-file";
// Set once the download's end has been said on standard error.
constexpr const char* kSaidKey = "selvaro-download-said";

struct Request {
  std::string folder;
  std::string suggested;
};

void deleteFolder(gpointer data, GClosure*) {
  delete static_cast<std::string*>(data);
}

// The name a user would know the download by: its file, else the server's name, else its address.
std::string nameOf(WebKitDownload* download) {
  if (const auto* path =
          static_cast<const char*>(g_object_get_data(G_OBJECT(download), kReservedKey))) {
    return std::filesystem::path(path).filename().string();
  }
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    const char* suggested = webkit_uri_response_get_suggested_filename(response);
    if (suggested != nullptr && *suggested != '\0') return safeDownloadName(suggested);
  }
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  return uri != nullptr ? uri : "(no address)";
}

// A worker thread: the folder and the file are made off the main thread.
void reserveOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* request = static_cast<const Request*>(data);
  auto reserved = reserveDownloadFile(request->folder, request->suggested);
  if (!reserved) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s",
                            reserved.error().message.c_str());
    return;
  }
  g_task_return_pointer(task, g_strdup(reserved->c_str()), g_free);
}

void onFailed(WebKitDownload* download, GError* error, gpointer) {
  // Said, so a download never goes missing unnoticed; a download the user blocked is no failure.
  if (!downloadWasBlocked(download) && g_object_get_data(G_OBJECT(download), kSaidKey) == nullptr) {
    shell::log::line("a download failed: " + nameOf(download) + ": " +
                     (error != nullptr ? error->message : "unknown error"));
  }
  // A download that failed or was cancelled leaves no empty or partial file behind.
  const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kReservedKey));
  if (path == nullptr) return;
  const auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path));
  g_file_delete_async(
      file.get(), G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        g_file_delete_finish(G_FILE(source), result, nullptr);
      },
      nullptr);
}

// Back on the main thread with the claimed file (the task holds the download until then).
void onReserved(GObject* source, GAsyncResult* result, gpointer) {
  auto* download = WEBKIT_DOWNLOAD(source);
  ErrorPtr error;
  gchar* path = static_cast<gchar*>(g_task_propagate_pointer(G_TASK(result), error.out()));
  if (path == nullptr) {
    shell::log::line("a download was not saved: " + nameOf(download) + ": " + error->message);
    g_object_set_data(G_OBJECT(download), kSaidKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return;
  }
  g_object_set_data_full(G_OBJECT(download), kReservedKey, path, g_free);
  // The empty file is ours: the download writes into it.
  webkit_download_set_allow_overwrite(download, TRUE);
  gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

// Claims the download's file in `folder` and sets it as its destination.
void saveInto(WebKitDownload* download, const std::string& folder, std::string suggested) {
  auto* task = g_task_new(download, nullptr, &onReserved, nullptr);
  g_task_set_task_data(task, new Request{folder, std::move(suggested)},
                       [](gpointer data) { delete static_cast<Request*>(data); });
  g_task_run_in_thread(task, &reserveOnWorker);
  g_object_unref(task);
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer folder) {
  admitDownload(download, [folder = *static_cast<std::string*>(folder),
                           name = std::string(suggested != nullptr ? suggested : "")](
                              WebKitDownload* admitted) { saveInto(admitted, folder, name); });
  // Decided later, once the page may download and the file is claimed; the download waits.
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer folder) {
  noteDownloadStarted(download);
  g_signal_connect(download, "failed", G_CALLBACK(&onFailed), nullptr);
  g_signal_connect_data(download, "decide-destination", G_CALLBACK(&onDecideDestination),
                        new std::string(*static_cast<std::string*>(folder)), &deleteFolder,
                        G_CONNECT_DEFAULT);
}

}  // namespace

void saveDownloadsInto(WebKitWebContext* context, std::string folder) {
  g_signal_connect_data(context, "download-started", G_CALLBACK(&onDownloadStarted),
                        new std::string(std::move(folder)), &deleteFolder, G_CONNECT_DEFAULT);
}

}  // namespace selvaro::platform::gtk
