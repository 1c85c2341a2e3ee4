/*
 * Runs GtkDesktop calls on a desktop where nothing is installed, and checks how GLib errors become
 * errno values. A global environment prepares the variables and files under one temporary folder
 * before the tests start. callCases then pairs each call with its expected outcome, and runCall
 * starts one of them, drives the main loop and returns what it saw. Work posted through
 * TestMainThread becomes a source on the default context, so it stays undelivered until a test
 * iterates that context. The DesktopErrorOf tests need no loop: they build a GError by hand and
 * compare the mapped code.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gtk/desktop/gtk_desktop.hpp"

namespace selvaro::platform::gtk {
namespace {

// A private, empty desktop: no display, a session bus address that leads nowhere and no
// registered handlers, so every machine sees the same. Set before the first GIO call, as GLib
// reads some of these only once.
class PrivateDesktop final : public ::testing::Environment {
 public:
  // Empty until SetUp has run, so read it inside a running test and not from a static initialiser.
  static const std::string& root() { return root_; }

  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array.
    char folder[] = "/tmp/selvaro-desktop-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root_ = folder;
    // Apart from root_ itself, the folders named here are not created. Replacing the two DIRS
    // lists also hides the handlers installed system-wide.
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", root_},
        {"XDG_DATA_HOME", root_ + "/data"},
        {"XDG_DATA_DIRS", root_ + "/data-dirs"},
        {"XDG_CONFIG_HOME", root_ + "/config"},
        {"XDG_CONFIG_DIRS", root_ + "/config-dirs"},
        {"XDG_CACHE_HOME", root_ + "/cache"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root_ + "/no-bus-here"},
        {"GIO_USE_VFS", "local"},
        {"GSETTINGS_BACKEND", "memory"},
    };
    // The final 1 overwrites what the developer's session has set; setenv keeps its own copy of
    // the text.
    for (const auto& [name, value] : variables) ::setenv(name, value.c_str(), 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GTK_USE_PORTAL", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "BROWSER"}) {
      ::unsetenv(name);
    }
    // Exists so that a missing folder cannot be the reason why the showFolder case fails.
    std::filesystem::create_directory(root_ + "/shown");
    // A file without any execute bit: exec refuses it with EACCES, even for root.
    std::ofstream(root_ + "/not-executable") << "#!/bin/sh\n";
    // The temporary stream above is closed at the end of its statement, so the text is on file
    // before the mode is fixed, whatever the umask was.
    std::filesystem::permissions(
        root_ + "/not-executable",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  void TearDown() override { std::filesystem::remove_all(root_); }

 private:
  static inline std::string root_;
};

// GoogleTest takes ownership of the object. The variable is there to make the registration run
// during static initialisation, before the tests start.
[[maybe_unused]] const auto* const kPrivateDesktop =
    ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

// The program's main thread as the GTK loop provides it: the default context of this thread.
class TestMainThread final : public shell::MainThread {
 public:
  // The C callback takes a single pointer, so the work moves to the heap and the source owns it.
  // Sources of equal priority run in the order they were added, which keeps posted work in order.
  void post(std::function<void()> work) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, &runPosted, new std::function<void()>(std::move(work)),
                    &deletePosted);
  }
  bool isCurrent() const override { return std::this_thread::get_id() == thread_; }

 private:
  static gboolean runPosted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  }
  // GLib calls this when the source goes away, after its one run or if it is destroyed without
  // running, so the work is freed once in both cases.
  static void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

  // Taken at construction, so the object must be made on the thread that iterates the default
  // context.
  std::thread::id thread_ = std::this_thread::get_id();
};

// What runCall observed. With no completion, result is empty and alwaysOnMainThread is still true,
// so look at calls first.
struct Outcome {
  int calls = 0;
  bool calledInsideTheCall = false;
  // Only ever and-ed, so one completion on a wrong thread leaves it false for good.
  bool alwaysOnMainThread = true;
  std::optional<shell::DesktopResult> result;
};

using Start = std::function<void(GtkDesktop&, shell::DesktopDone)>;

// Starts a call, from this (the main) thread or from another one, then runs the main loop until
// the call completes; a generous minute is the give-up point, never an expectation.
std::shared_ptr<Outcome> runCall(GtkDesktop& desktop, const Start& start, bool fromOtherThread) {
  auto outcome = std::make_shared<Outcome>();
  const std::shared_ptr<GMainLoop> loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
  const auto mainThread = std::this_thread::get_id();
  // Owns what it touches, so a completion arriving after a failed test harms nothing.
  shell::DesktopDone done = [outcome, loop, mainThread](shell::DesktopResult result) {
    ++outcome->calls;
    outcome->alwaysOnMainThread &= std::this_thread::get_id() == mainThread;
    // A second completion replaces the result; the count is what gives it away.
    outcome->result = std::move(result);
    g_main_loop_quit(loop.get());
  };
  if (fromOtherThread) {
    // A worker with a context of its own: native work wrongly started there would complete
    // there, where nothing runs it.
    std::thread([&] {
      GMainContext* own = g_main_context_new();
      g_main_context_push_thread_default(own);
      start(desktop, std::move(done));
      g_main_context_pop_thread_default(own);
      g_main_context_unref(own);
    }).join();
  } else {
    start(desktop, std::move(done));
  }
  // This thread has not iterated the default context since the start, and was blocked in join if a
  // worker made the call. A count above zero therefore means that done ran before the call
  // returned.
  outcome->calledInsideTheCall = outcome->calls != 0;

  // Held by pointer and not by id, because the reference keeps it valid for the check after the
  // loop even if it has fired. Its raw loop pointer is fine as the source is destroyed before this
  // function lets go of the loop.
  GSource* giveUp = g_timeout_source_new_seconds(60);
  g_source_set_callback(
      giveUp,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop.get(), nullptr);
  g_source_attach(giveUp, nullptr);
  // A quit sent before the loop runs is lost, so running it after an early completion would wait
  // out the whole minute.
  if (outcome->calls == 0) g_main_loop_run(loop.get());
  if (!g_source_is_destroyed(giveUp)) g_source_destroy(giveUp);
  g_source_unref(giveUp);
  // Whatever else is already due runs too, so that a second completion would be counted.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return outcome;
}

struct CallCase {
  std::string name;
  Start start;
  std::optional<int> failsWith;  // the errno, when the call must fail
  // A part of the expected message; an empty string is found in any message and so checks nothing.
  std::string messageHas;
};

std::vector<CallCase> callCases() {
  const std::string root = PrivateDesktop::root();
  // Each Start holds its own copy of the arguments, so it stays usable after this function has
  // returned.
  const auto spawn = [](std::vector<std::string> argv) -> Start {
    return [argv](GtkDesktop& desktop, shell::DesktopDone done) {
      desktop.spawnDetached(argv, std::move(done));
    };
  };
  const auto showFolder = [](std::string path) -> Start {
    return [path](GtkDesktop& desktop, shell::DesktopDone done) {
      desktop.showFolder(path, std::move(done));
    };
  };
  return {
      {"a program that exists", spawn({"true"}), std::nullopt, ""},
      {"a program that does not exist", spawn({"selvaro-no-such-program"}), ENOENT,
       "selvaro-no-such-program"},
      {"a file that may not be run", spawn({root + "/not-executable"}), EACCES, "not-executable"},
      {"no program at all", spawn({}), EINVAL, ""},
      {"a folder with no file manager installed", showFolder(root + "/shown"), EIO, ""},
      {"a folder given as a relative path", showFolder("relative/folder"), EIO, ""},
      {"an address whose scheme nobody handles",
       [](GtkDesktop& desktop, shell::DesktopDone done) {
         desktop.openUri("selvaro-unknown-scheme:nothing", std::move(done));
       },
       EIO, ""},
      // The bus address names a socket that does not exist.
      {"a notification without a session bus",
       [](GtkDesktop& desktop, shell::DesktopDone done) {
         shell::DesktopNotification notification;
         notification.appName = "Selvaro";
         notification.summary = "Title";
         notification.body = "Body";
         desktop.notify(std::move(notification), std::move(done));
       },
       ENOENT, ""},
  };
}

TEST(GtkDesktop, EveryCallCompletesOnceLaterOnTheMainThreadWithItsOutcome) {
  // Declared before the desktop that is given it, so it is destroyed after it.
  TestMainThread main;
  GtkDesktop desktop(main);
  // Eight cases in two passes make sixteen calls on the same desktop, so anything one call leaves
  // behind meets the next.
  for (const bool fromOtherThread : {false, true}) {
    for (const auto& c : callCases()) {
      SCOPED_TRACE(c.name + (fromOtherThread ? ", called from another thread" : ""));
      const auto outcome = runCall(desktop, c.start, fromOtherThread);
      // Stops the test here, as result is empty and must not be dereferenced when nothing
      // completed.
      ASSERT_EQ(outcome->calls, 1);
      EXPECT_FALSE(outcome->calledInsideTheCall);
      EXPECT_TRUE(outcome->alwaysOnMainThread);
      const auto& result = *outcome->result;
      if (!c.failsWith) {
        // The streamed part is evaluated only when the check fails, so error() is not touched on a
        // success.
        EXPECT_TRUE(result.has_value()) << result.error().message;
        continue;
      }
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, *c.failsWith) << result.error().message;
      EXPECT_FALSE(result.error().message.empty());
      EXPECT_NE(result.error().message.find(c.messageHas), std::string::npos)
          << result.error().message;
    }
  }
}

TEST(GtkDesktop, ACallerMayPassNoCompletion) {
  TestMainThread main;
  GtkDesktop desktop(main);
  // Both calls fail, as the case table shows, and have nobody to tell: delivering the outcome must
  // cope with an empty completion.
  desktop.spawnDetached({}, nullptr);
  desktop.showFolder("relative/folder", nullptr);
  // Failures found up front are posted in order, so this one's completion comes after theirs.
  const auto outcome = runCall(
      desktop, [](GtkDesktop& d, shell::DesktopDone done) { d.spawnDetached({}, std::move(done)); },
      false);
  EXPECT_EQ(outcome->calls, 1);
}

// The caller frees the result. The fixed text lets a test see that the message passes through
// unchanged.
GError* makeError(GQuark domain, int code) {
  return g_error_new_literal(domain, code, "what went wrong");
}

TEST(DesktopErrorOf, KeepsTheMessageAndGivesTheErrnoOfEachDomain) {
  struct Case {
    GQuark domain;
    int code;
    int errnum;
  };
  // Codes are numbered per domain, so the domain has to take part in the choice. Codes without a
  // closer errno give 5: a key file's NOT_FOUND does, while G_IO_ERROR_NOT_FOUND gives 2.
  const std::vector<Case> cases{
      {G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, 2},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_ACCES, 13},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_PERM, EPERM},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_TOO_BIG, E2BIG},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_NOEXEC, ENOEXEC},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_NOMEM, ENOMEM},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_NOTDIR, ENOTDIR},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_LOOP, ELOOP},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_TXTBUSY, ETXTBSY},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_IO, EIO},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_NFILE, ENFILE},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_MFILE, EMFILE},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_INVAL, EINVAL},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_ISDIR, EISDIR},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_LIBBAD, ELIBBAD},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_FORK, ENOMEM},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_READ, 5},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_CHDIR, 5},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, 5},
      {G_FILE_ERROR, G_FILE_ERROR_NOENT, 2},
      {G_FILE_ERROR, G_FILE_ERROR_ACCES, 13},
      {G_FILE_ERROR, G_FILE_ERROR_FAILED, 5},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, 2},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, 13},
      {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, 5},
      {G_IO_ERROR, G_IO_ERROR_FAILED, 5},
      {G_IO_ERROR, G_IO_ERROR_DBUS_ERROR, 5},
      {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, 2},
      {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, 2},
      {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, 2},
      {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, 13},
      {G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, 5},
      {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, 5},
      {G_DBUS_ERROR, G_DBUS_ERROR_FAILED, 5},
      {G_CONVERT_ERROR, G_CONVERT_ERROR_NOT_ABSOLUTE_PATH, 5},
      {G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_NOT_FOUND, 5},
  };
  for (const auto& c : cases) {
    GError* error = makeError(c.domain, c.code);
    const auto mapped = desktopErrorOf(error);
    // Freed before the checks, so the mapped message must not point into the error.
    g_error_free(error);
    EXPECT_EQ(mapped.code, c.errnum) << g_quark_to_string(c.domain) << " " << c.code;
    EXPECT_EQ(mapped.message, "what went wrong");
  }
  // A failure that comes without a GError must still yield a code and some text.
  const auto none = desktopErrorOf(nullptr);
  EXPECT_EQ(none.code, 5);
  EXPECT_FALSE(none.message.empty());
}

TEST(DesktopErrorOf, AFileErrorGivesBackTheErrnoGLibMadeItFrom) {
  // GLib numbers these codes from 0 with FAILED last, so the value of FAILED equals the number of
  // specific codes. The size check at the end relies on that.
  std::set<int> covered;
  for (int errnum = 1; errnum < 256; ++errnum) {
    const GFileError code = g_file_error_from_errno(errnum);
    // FAILED is the answer for an errno GLib has no code for, so there is no way back from it.
    if (code == G_FILE_ERROR_FAILED) continue;
    GError* error = makeError(G_FILE_ERROR, code);
    EXPECT_EQ(desktopErrorOf(error).code, errnum) << g_strerror(errnum);
    g_error_free(error);
    covered.insert(code);
  }
  // Every specific file error has an errno behind it.
  EXPECT_EQ(covered.size(), std::size_t{G_FILE_ERROR_FAILED});
}

}  // namespace
}  // namespace selvaro::platform::gtk
