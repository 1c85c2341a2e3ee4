// Notifications from the page in the real web view, shown by a notification server that the
// test runs on its own session bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/e2e_fixture.hpp"
#include "support/python_peer.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;

constexpr const char* kServer = "e2e/services/notification_server.py";

// SetUp only prepares the page. Each test starts the host itself, after the notification server
// where it wants one there from the start. nextNotification reads through the notifications
// pointer without checking it, so a test must have started the server before calling it.
class NotificationE2E : public E2ETest<> {
 protected:
  void SetUp() override { server_.page("/", "<!doctype html><title>app</title><p>app</p>"); }

  // The next notification the server received; "capabilities" lines are counted on the way.
  json nextNotification(std::chrono::milliseconds timeout = 10s) {
    // One deadline covers the whole call, so "capabilities" lines read on the way do not lengthen
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Once the deadline has passed, left is negative; it is raised to zero so that nextLine is
      // not given a negative timeout.
      const auto line = notifications->nextLine(std::max(left, 0ms));
      // Becomes a null json, which callers tell from a notification with is_object().
      if (!line) return nullptr;
      if (*line == "capabilities") {
        ++capabilityQuestions;
      } else if (line->starts_with("notify ")) {
        // The prefix "notify " is 7 characters long; the rest of the line is the notification as
        // JSON.
        return json::parse(line->substr(7));
      }
    }
  }

  // The notification server the test runs on the bus, when it runs one.
  std::unique_ptr<PythonPeer> notifications;
  // Goes up only as nextNotification reads past such a line, so a check on it covers the lines
  // read so far.
  int capabilityQuestions = 0;
};

TEST_F(NotificationE2E, PageNotificationsReachTheServerAsTheProgramsOwn) {
  notifications = PythonPeer::start(kServer, {"--markup"});
  ASSERT_TRUE(notifications);
  startHost();

  // The script returns null without waiting for the server, so the arrival has to be seen on the
  // server's side.
  EXPECT_EQ(eval("new Notification('Invoice 42 paid'); return null;"), nullptr);
  auto shown = nextNotification();
  ASSERT_TRUE(shown.is_object()) << host_->stderrText();
  EXPECT_EQ(shown["app"], "Selvaro");
  EXPECT_EQ(shown["icon"], "selvaro-desktop");
  EXPECT_EQ(shown["summary"], "Invoice 42 paid");
  EXPECT_EQ(shown["body"], "");
  // The whole hints object is compared, so an extra hint fails too. With no sound in the options,
  // the server is told to suppress its own.
  EXPECT_EQ(shown["hints"], json::parse(R"({"desktop-entry": "selvaro-desktop",
                                             "suppress-sound": true})"));

  // The server reads markup, so the page's text is escaped to show as typed.
  EXPECT_EQ(eval(R"(return await window.__BRIDGE_INTERNALS__.invoke('plugin:notification|notify',
                      {options: {title: 'Reminder', body: 'Smith & Co <b>', sound: 'Default'}});)"),
            nullptr);
  shown = nextNotification();
  EXPECT_EQ(shown["summary"], "Reminder");
  EXPECT_EQ(shown["body"], "Smith &amp; Co &lt;b&gt;");
  EXPECT_EQ(shown["hints"], json::parse(R"({"desktop-entry": "selvaro-desktop"})"))
      << "the desktop's default sound is no sound hint";

  // Called as a plain function, without new, it still has to show. The page's sound name Call3
  // reaches the server as phone-incoming-call.
  EXPECT_EQ(eval("Notification('Call waiting', {sound: 'Call3'}); return null;"), nullptr);
  shown = nextNotification();
  EXPECT_EQ(shown["summary"], "Call waiting");
  EXPECT_EQ(shown["hints"]["sound-name"], "phone-incoming-call");
  // Three notifications have been read by now, so the answer to the first question served them
  // all.
  EXPECT_EQ(capabilityQuestions, 1) << "the server's capabilities are asked once";
}

// A page that notifies in a loop: the burst is shown, the rest is refused with the limit named
// (the host's clock stands still, so the whole loop falls in one instant), and a second later
// one more gets through.
TEST_F(NotificationE2E, AFloodOfNotificationsShowsTheBurstAndRefusesTheRest) {
  notifications = PythonPeer::start(kServer);
  ASSERT_TRUE(notifications);
  startHost();
  // Each call's outcome, an answer or a refusal, is turned into text and counted under it. An
  // accepted call answers null and counts under "null": 10 accepted and 290 refused make up the
  // 300.
  EXPECT_EQ(eval(R"(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    const answers = await Promise.all(Array.from({length: 300}, (_, i) =>
        invoke('plugin:notification|notify', {options: {title: 'flood ' + i}})
            .then((v) => v, (e) => e)));
    const counts = {};
    for (const a of answers) counts[String(a)] = (counts[String(a)] || 0) + 1;
    return counts;)"),
            json({{"null", 10},
                  {"too many notifications from this web view (limit 10 at once, then 1 a second)",
                   290}}));
  // Moves the host's clock on by 1000 ms, which at 1 a second allows one more notification.
  ASSERT_TRUE(host_->request({{"op", "clock"}, {"ms", 1000}}));
  EXPECT_EQ(eval(R"(return await window.__BRIDGE_INTERNALS__.invoke('plugin:notification|notify',
                      {options: {title: 'a second later'}});)"),
            nullptr);
  // Every notification shown before the later one was the flood's.
  int flood = 0;
  // The later notification marks the end of the flood, so the loop need not wait out a timeout to
  // know that no more are coming.
  for (json shown = nextNotification(); shown.is_object(); shown = nextNotification()) {
    const std::string summary = shown["summary"];
    if (summary == "a second later") break;
    EXPECT_TRUE(summary.starts_with("flood ")) << summary;
    ++flood;
  }
  EXPECT_EQ(flood, 10) << host_->stderrText();
  EXPECT_EQ(host_->stderrText().find("notification"), std::string::npos)
      << "a refusal writes nothing on standard error";
}

// Started without --markup, unlike the first test's server, so the same body must arrive with its
// & and < unescaped.
TEST_F(NotificationE2E, AServerWithoutMarkupGetsTheBodyAsTyped) {
  notifications = PythonPeer::start(kServer);
  ASSERT_TRUE(notifications);
  startHost();
  EXPECT_EQ(eval("new Notification('Paid', {body: 'Smith & Co <b>'}); return null;"), nullptr);
  const auto shown = nextNotification();
  EXPECT_EQ(shown["body"], "Smith & Co <b>");
}

TEST_F(NotificationE2E, AServerWhoseCapabilitiesCannotBeReadStillShowsThemAsPlainText) {
  notifications = PythonPeer::start(kServer, {"--broken-capabilities"});
  ASSERT_TRUE(notifications);
  startHost();
  EXPECT_EQ(eval("new Notification('Paid', {body: 'Smith & Co <b>'}); return null;"), nullptr);
  json shown = nextNotification();
  ASSERT_TRUE(shown.is_object()) << host_->stderrText();
  EXPECT_EQ(shown["body"], "Smith & Co <b>");
  EXPECT_EQ(eval("new Notification('Reminder'); return null;"), nullptr);
  shown = nextNotification();
  EXPECT_EQ(shown["summary"], "Reminder");
  // Read after the second notification, so a repeated question before it would have been counted.
  EXPECT_EQ(capabilityQuestions, 1) << "asked once, as for a server that answers";
  const std::string log = host_->stderrText();
  // The first and last occurrence are at the same place only if the text occurs at most once. Both
  // are npos when it is missing, which is why the next check is needed as well.
  EXPECT_EQ(log.find("capabilities cannot be read"), log.rfind("capabilities cannot be read"))
      << log;
  EXPECT_NE(log.find("capabilities cannot be read"), std::string::npos) << log;
}

// One script gathers everything in a single answer, because the order matters: the permission is
// read as "denied" before requestPermission and as "granted" after it. The options object is
// inspected after the constructor has had it: it is then frozen and carries the title, which the
// page passed separately.
TEST_F(NotificationE2E, ThePageInterface) {
  notifications = PythonPeer::start(kServer);
  ASSERT_TRUE(notifications);
  startHost();
  const auto answer = eval(R"(
    const first = Notification.permission;
    let assigned = null;
    try { Notification.permission = 'granted'; } catch (e) { assigned = e.message; }
    const requested = await Notification.requestPermission();
    const options = {body: 'Due tomorrow'};
    const made = new Notification('Invoice 43', options);
    let pending = null;
    try {
      await window.__BRIDGE_INTERNALS__.invoke('plugin:notification|get_pending');
    } catch (e) { pending = e; }
    return {first, assigned, requested, after: Notification.permission,
            enumerable: Object.keys(Notification).includes('permission'),
            frozen: Object.isFrozen(options), title: options.title,
            instance: made instanceof Notification, pending};)");
  EXPECT_EQ(answer, json::parse(R"({"first": "denied", "assigned": "Readonly property",
                                    "requested": "granted", "after": "granted",
                                    "enumerable": true, "frozen": true, "title": "Invoice 43",
                                    "instance": true,
                                    "pending": "Command get_pending not found"})"));
  const auto shown = nextNotification();
  EXPECT_EQ(shown["summary"], "Invoice 43");
  EXPECT_EQ(shown["body"], "Due tomorrow");
}

// Whether the bus would start a notification server of the machine's own on the first call.
bool serverActivatable() {
  // The deleter closes the pipe on every way out; unique_ptr does not call it when popen gave
  // null, and the loop below checks for that too.
  const std::unique_ptr<FILE, int (*)(FILE*)> names(
      ::popen(
          "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
          "--method org.freedesktop.DBus.ListActivatableNames",
          "r"),
      &::pclose);
  std::string text;
  char buffer[4096];
  while (names && std::fgets(buffer, sizeof buffer, names.get()) != nullptr) text += buffer;
  // The quotes are part of the search, so a longer name that merely contains this one does not
  // match. If the command gives no output, the answer is false and the test runs.
  return text.find("'org.freedesktop.Notifications'") != std::string::npos;
}

TEST_F(NotificationE2E, AMissingServerIsSaidOnceAndAServerThatComesLaterIsUsed) {
  // A server started on demand would take the first notification, and the message this test waits
  // for would not come.
  if (serverActivatable()) {
    GTEST_SKIP() << "a notification daemon is installed here and the bus starts it on demand";
  }
  startHost();
  EXPECT_EQ(eval("new Notification('First'); return null;"), nullptr);
  const std::string said = "no desktop notification server answers on the session bus";
  // Polls for about 10 seconds at most, 200 times 50 ms; the check after the loop decides whether
  // the message came.
  for (int i = 0; i < 200 && host_->stderrText().find(said) == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(host_->stderrText().find(said), std::string::npos) << host_->stderrText();
  // The page gets no error here either: without a server, the constructor still returns normally.
  EXPECT_EQ(eval("new Notification('Second'); return null;"), nullptr);

  notifications = PythonPeer::start(kServer);
  ASSERT_TRUE(notifications);
  // Until one arrives: a notification sent while the second is still failing fails with it.
  json shown;
  // A default json is null, so the first round always runs. Each round sends a new notification
  // and waits 1 second for it, up to 20 rounds.
  for (int attempt = 0; attempt < 20 && !shown.is_object(); ++attempt) {
    EXPECT_EQ(eval("new Notification('Later'); return null;"), nullptr);
    shown = nextNotification(1s);
  }
  ASSERT_TRUE(shown.is_object()) << host_->stderrText();
  EXPECT_EQ(shown["summary"], "Later");
  // Everything before the arrival has completed by now.
  const std::string text = host_->stderrText();
  // The message is known to be there from the check above, so equal positions mean exactly one
  // occurrence, although two notifications were sent before the server started.
  EXPECT_EQ(text.find(said), text.rfind(said)) << text;
}

}  // namespace
}  // namespace selvaro::testing
