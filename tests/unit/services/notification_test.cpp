// Notifications: the record a page passes, the commands, the sound table, the toast the Windows
// desktop is handed and the notification a freedesktop server is handed.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "services/notification.hpp"
#include "unit/services/services_fixture.hpp"
#include "windows/toast.hpp"

namespace selvaro::services {
namespace {

using bridge::Json;
using testing::ServicesFixture;
using windows::kPowerShellAppId;
using windows::toastAppId;
using windows::toastContent;
using windows::toastXml;

// The tests send a command through answer, which gives the reply as text: JSON on success, or a
// line starting with "error: ". They then look at what the fake desktop recorded.
class NotificationCommands : public ServicesFixture {};

TEST_F(NotificationCommands, NotifyAnswersNullAndHandsTheNotificationToTheDesktop) {
  EXPECT_EQ(answer("notification|notify",
                   R"({"options": {"title": "Invoice 42 paid", "body": "€ 1.210,00",
                                   "sound": "Mail"}})"),
            "null");
  ASSERT_EQ(desktop.notifications.size(), 1u);
  const auto& shown = desktop.notifications.front();
  EXPECT_EQ(shown.summary, "Invoice 42 paid");
  EXPECT_EQ(shown.body, "€ 1.210,00");
  // std::get throws when the sound is of another kind, so this checks the kind as well as the
  // name. "Mail" is the page's word and "message-new-email" the freedesktop name it maps to.
  EXPECT_EQ(std::get<shell::NamedSound>(shown.sound).name, "message-new-email");
}

TEST_F(NotificationCommands, AFailingDesktopIsNotThePagesConcern) {
  // Set before the call, so the request itself meets the failure. The fake still records the
  // notification, which is how the last line shows that the desktop was asked although the page
  // sees only null.
  desktop.fail(selvaro::testing::FakeDesktop::Call::Notify, {"no server", 2});
  EXPECT_EQ(answer("notification|notify", R"({"options": {}})"), "null");
  EXPECT_EQ(desktop.notifications.size(), 1u);
}

// Two tasks are involved: the command, and the one it queues to show the notification. The command
// must get into the pool and its follow-up must not, so the steps are driven by hand here instead
// of through answer.
TEST_F(NotificationCommands, ANotificationTheTaskPoolRefusesIsNotShownAndThePageGetsNull) {
  auto responder = std::make_shared<bridge::testing::RecordingResponder>();
  bridge->handleProtocolRequest(
      shell::Label{"main"},
      request("plugin:notification|notify", R"({"options": {"title": "Invoice 42 paid"}})"),
      responder);
  main.drain();
  ASSERT_EQ(tasks.pending(), 1u) << "the command itself";
  // Changed only after the command has been queued; with no capacity from the start, the command
  // itself would have found no room.
  tasks.capacity = 0;  // the notification's own task finds the pool full

  std::ostringstream log;
  // The refusal is reported on standard error only, so the stream is pointed at a string while the
  // task runs.
  std::streambuf* const cerr = std::cerr.rdbuf(log.rdbuf());
  tasks.runOnWorker();
  // Restored before any check can leave the test: log is destroyed on return, and std::cerr would
  // be left with a dangling buffer.
  std::cerr.rdbuf(cerr);
  // The reply is looked at only after the main queue has been drained again.
  main.drain();

  // Fatal, because front below needs a response. It also shows that the page is answered once and
  // not a second time for the refused task.
  ASSERT_EQ(responder->count(), 1u);
  EXPECT_EQ(bridge::testing::bodyText(responder->responses.front()), "null");
  EXPECT_TRUE(desktop.notifications.empty());
  EXPECT_EQ(tasks.pending(), 0u);
  EXPECT_EQ(log.str(), "selvaro-desktop: a notification was not shown: the task pool refused it\n");
}

TEST_F(NotificationCommands, PermissionIsAlwaysGrantedAndTheRestIsNotOffered) {
  // Replies are JSON text, so a string keeps its quotation marks while a boolean has none.
  EXPECT_EQ(answer("notification|request_permission"), R"("granted")");
  EXPECT_EQ(answer("notification|is_permission_granted"), "true");
  for (const char* command :
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "list_channels", "permission_state", "register_action_types",
        "register_listener", "remove_active", "show"}) {
    // The reply is the one for an unknown command, whatever the arguments hold.
    EXPECT_EQ(answer(std::string("notification|") + command, R"({"anything": 1})"),
              std::string("error: Command ") + command + " not found");
  }
  EXPECT_TRUE(desktop.notifications.empty());
}

TEST_F(NotificationCommands, OptionsAreReadWithTheirTypes) {
  // Failures inside the options share this prefix. A call without the key at all gets a different
  // message, as the first case shows, while an explicit null is read and refused as a wrong type.
  const std::string prefix = "error: invalid args `options` for command `notify`: ";
  // The id must fit a signed 32-bit integer: 2147483648 is one above the range and -2147483649 one
  // below, and 1.5 gets the same message. A string id instead carries the JSON library's own type
  // error. List positions count from zero, so the 2 in ["one", 2] is reported as inboxLines[1].
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {"{}", "error: command notify missing required key options"},
      {R"({"options": null})", prefix + "expected an object, got null"},
      {R"({"options": "Invoice paid"})", prefix + "expected an object, got string"},
      {R"({"options": {"title": 42}})", prefix + "title: expected a string, got number"},
      {R"({"options": {"silent": "yes"}})", prefix + "silent: expected a boolean, got string"},
      {R"({"options": {"id": 2147483648}})",
       prefix + "id: invalid value: 2147483648, expected an integer from -2147483648 to "
                "2147483647"},
      {R"({"options": {"id": -2147483649}})",
       prefix + "id: invalid value: -2147483649, expected an integer from -2147483648 to "
                "2147483647"},
      {R"({"options": {"id": 1.5}})",
       prefix + "id: invalid value: 1.5, expected an integer from -2147483648 to 2147483647"},
      {R"({"options": {"id": "7"}})",
       prefix + "id: [json.exception.type_error.302] type must be number, but is string"},
      {R"({"options": {"inboxLines": ["one", 2]}})",
       prefix + "inboxLines[1]: expected a string, got number"},
      {R"({"options": {"inboxLines": "one"}})",
       prefix + "inboxLines: expected a list of strings, got string"},
      {R"({"options": {"schedule": "tomorrow"}})",
       prefix + "schedule: expected an object, got string"},
      {R"({"options": {"attachments": [{"id": "a", "url": "x"}, 3]}})",
       prefix + "attachments[1]: expected an object, got number"},
      {R"({"options": {"extra": [1]}})", prefix + "extra: expected an object, got array"},
      {R"({"options": {"groupSummary": 1}})",
       prefix + "groupSummary: expected a boolean, got number"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer("notification|notify", c.body), c.expected) << c.body;
  // Checked once after the loop, since a notification shown by any of the cases would still be in
  // the list.
  EXPECT_TRUE(desktop.notifications.empty()) << "a refused call shows nothing";
}

TEST(NotificationData, AcceptsEveryKeyOfTheRecordAndIgnoresOthers) {
  // Uses the "at" form of a schedule; the loop further down covers the "interval" and "every"
  // forms. The unknown key must not make the read fail.
  const auto full = Json::parse(R"({
    "id": -2147483648, "channelId": "invoices", "title": "T", "body": "B",
    "schedule": {"at": {"date": "2026-12-15T10:00:00Z", "repeating": false,
                        "allowWhileIdle": true}},
    "largeBody": "L", "summary": "S", "actionTypeId": "a", "group": "g", "groupSummary": true,
    "sound": "IM", "inboxLines": ["x", "y"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
    "attachments": [{"id": "pdf", "url": "https://app.selvaro.be/x.pdf"}],
    "extra": {"invoice": 42}, "ongoing": true, "autoCancel": true, "silent": true,
    "unknownKey": [1, 2, 3]
  })");
  const auto data = readNotificationData(full);
  ASSERT_TRUE(data) << data.error();
  // The lowest value the range allows, one above the -2147483649 refused in the test before this
  // one.
  EXPECT_EQ(data->id, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(data->title, "T");
  EXPECT_EQ(data->body, "B");
  EXPECT_EQ(data->sound, "IM");
  EXPECT_EQ(data->inboxLines, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(data->extra, Json::parse(R"({"invoice": 42})"));
  EXPECT_TRUE(data->groupSummary && data->ongoing && data->autoCancel && data->silent);

  for (const char* schedule :
       {R"({"interval": {"interval": {"year": 2027, "month": 1, "day": 1, "weekday": 5,
                                     "hour": 9, "minute": 0, "second": 0},
                        "allowWhileIdle": false}})",
        R"({"every": {"interval": "day", "count": 3, "allowWhileIdle": false}})"}) {
    Json options = {{"schedule", Json::parse(schedule)}};
    EXPECT_TRUE(readNotificationData(options)) << schedule;
  }
  // An explicit null counts as an absent key. This holds for the members only; null in place of
  // the whole options object is refused.
  const auto nulls = readNotificationData(
      Json::parse(R"({"title": null, "body": null, "sound": null, "schedule": null, "id": null})"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->title || nulls->body || nulls->sound || nulls->id);
}

// One table covers both platforms: soundChoice reads the name once, and its result goes to
// toastXml for Windows and to desktopSound for freedesktop. A name therefore cannot be known to
// one and unknown to the other without a case failing.
TEST(SoundTable, EveryNameGivesItsToastAudioAndItsFreedesktopHint) {
  // No sound and "Default" are different cases: without a name the toast is marked silent, while
  // "Default" leaves the audio element out so that the system plays its own sound. The numbered
  // names are tried at their edges: Alarm2 and Alarm10 are known, while Alarm1, Alarm11 and the
  // zero-padded Alarm02 fall back to silence.
  const struct {
    std::optional<std::string> sound;
    std::string audio;  // the toast's audio part
    std::string hint;   // "suppress", "none", or the sound name
  } cases[] = {
      {std::nullopt, R"(<audio silent="true" />)", "suppress"},
      {"Default", "", "none"},
      {"IM", R"(<audio src="ms-winsoundevent:Notification.IM" />)", "message-new-instant"},
      {"SMS", R"(<audio src="ms-winsoundevent:Notification.SMS" />)", "message-new-instant"},
      {"Mail", R"(<audio src="ms-winsoundevent:Notification.Mail" />)", "message-new-email"},
      {"Reminder", R"(<audio src="ms-winsoundevent:Notification.Reminder" />)", "bell"},
      {"Alarm", R"(<audio src="ms-winsoundevent:Notification.Looping.Alarm" />)",
       "alarm-clock-elapsed"},
      {"Alarm2", R"(<audio src="ms-winsoundevent:Notification.Looping.Alarm2" />)",
       "alarm-clock-elapsed"},
      {"Alarm10", R"(<audio src="ms-winsoundevent:Notification.Looping.Alarm10" />)",
       "alarm-clock-elapsed"},
      {"Call", R"(<audio src="ms-winsoundevent:Notification.Looping.Call" />)",
       "phone-incoming-call"},
      {"Call7", R"(<audio src="ms-winsoundevent:Notification.Looping.Call7" />)",
       "phone-incoming-call"},
      {"Call10", R"(<audio src="ms-winsoundevent:Notification.Looping.Call10" />)",
       "phone-incoming-call"},
      // Matched exactly, with case; anything else is silent.
      {"default", R"(<audio silent="true" />)", "suppress"},
      {"alarm", R"(<audio silent="true" />)", "suppress"},
      {"Alarm1", R"(<audio silent="true" />)", "suppress"},
      {"Alarm11", R"(<audio silent="true" />)", "suppress"},
      {"Alarm02", R"(<audio silent="true" />)", "suppress"},
      {"Call 2", R"(<audio silent="true" />)", "suppress"},
      {"Looping.Alarm", R"(<audio silent="true" />)", "suppress"},
      {"", R"(<audio silent="true" />)", "suppress"},
  };
  for (const auto& c : cases) {
    // Gives the absent name a label of its own, since the empty string is also a case.
    SCOPED_TRACE(c.sound.value_or("<absent>"));
    const auto choice = soundChoice(c.sound);
    const auto xml = toastXml({"T", "B", choice}, 10);
    // The whole document is compared, so attribute order and spacing count too. The second text
    // line stays present and empty, and the body goes into the third.
    EXPECT_EQ(xml, R"(<toast duration="short"><visual><binding template="ToastGeneric">)"
                   R"(<text id="1">T</text><text id="2"></text><text id="3">B</text>)"
                   "</binding></visual>" +
                       c.audio + "<actions></actions></toast>");
    const auto hint = desktopSound(choice);
    if (c.hint == "suppress") {
      EXPECT_TRUE(std::holds_alternative<shell::Silence>(hint));
    } else if (c.hint == "none") {
      EXPECT_TRUE(std::holds_alternative<shell::DesktopDefaultSound>(hint));
    } else {
      // Fatal, so that std::get below is reached only when it cannot throw.
      ASSERT_TRUE(std::holds_alternative<shell::NamedSound>(hint));
      EXPECT_EQ(std::get<shell::NamedSound>(hint).name, c.hint);
    }
  }
}

// The five characters with a meaning in XML become entities, and each is replaced once: text
// escaped twice would show "&amp;lt;" here. Line breaks, tabs and letters beyond ASCII must come
// through unchanged.
TEST(Toast, TextIsEscapedForXmlAndNothingElseChanges) {
  const auto xml = toastXml({R"(<b>Smith & "Co" 'BV'</b>)", "line 1\nline 2\t€ ünïcode", {}}, 10);
  EXPECT_NE(xml.find(R"(<text id="1">&lt;b&gt;Smith &amp; &quot;Co&quot; &apos;BV&apos;)"
                     R"(&lt;/b&gt;</text>)"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<text id=\"3\">line 1\nline 2\t€ ünïcode</text>"), std::string::npos) << xml;
}

TEST(Toast, SystemsBeforeVersionSevenGetTheTextTemplate) {
  // 7 is the first version with the generic template and 6 the last with the older one, so the
  // boundary is tried from both sides.
  for (const int version : {6, 7, 10}) {
    const auto xml = toastXml({"T", "", {}}, version);
    const bool old = version < 7;
    EXPECT_NE(xml.find(old ? R"(template="ToastText04")" : R"(template="ToastGeneric")"),
              std::string::npos)
        << version;
  }
}

// The fallback title is the name given to toastContent, not something toastXml adds. All three
// text elements remain even when two of them are empty.
TEST(Toast, AMissingTitleIsTheProductNameAndAMissingBodyAnEmptyLine) {
  const auto data = readNotificationData(Json::object());
  ASSERT_TRUE(data);
  const auto xml = toastXml(toastContent(*data, "Selvaro"), 10);
  EXPECT_NE(xml.find(R"(<text id="1">Selvaro</text><text id="2"></text><text id="3"></text>)"),
            std::string::npos)
      << xml;
}

// The folder must end in \target\release or \target\debug as whole path components. A further
// folder, a trailing backslash, other capitals or a longer name such as mytarget all keep the
// program's own identifier.
TEST(Toast, BuildOutputFoldersShowUnderPowerShellsIdentifier) {
  const struct {
    std::string folder;
    bool powerShell;
  } cases[] = {
      {R"(C:\Program Files\Selvaro)", false},
      {R"(C:\src\selvaro\target\release)", true},
      {R"(C:\src\selvaro\target\debug)", true},
      {R"(C:\src\selvaro\Target\Release)", false},  // compared with case
      {R"(C:\src\selvaro\target\release\bin)", false},
      {R"(C:\src\selvaro\mytarget\release)", false},
      {R"(C:\target\debug\)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toastAppId(c.folder, "be.selvaro.desktop"),
              c.powerShell ? std::string(kPowerShellAppId) : "be.selvaro.desktop")
        << c.folder;
  }
  // The loop compares against the constant itself and would pass with any value in it, so its text
  // is pinned separately.
  EXPECT_EQ(kPowerShellAppId,
            R"({1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\WindowsPowerShell\v1.0\powershell.exe)");
}

TEST(FreedesktopNotification, CarriesTheProgramsNameEntryAndIconWithThePagesText) {
  // The first value becomes the application name and the fallback summary, the second both the
  // icon name and the desktop entry.
  const NotificationSender sender{"Selvaro", "selvaro-desktop"};
  // An empty title is treated like an absent one, and both give the program's name. The body is
  // handed over as written, "&" and "<b>" included, unlike a toast's text, which is escaped.
  const struct {
    std::string options;
    std::string summary;
    std::string body;
  } cases[] = {
      {R"({"title": "Invoice 42 paid", "body": "Smith & Co <b>"})", "Invoice 42 paid",
       "Smith & Co <b>"},
      {R"({})", "Selvaro", ""},
      // The one line every server shows says who it is from rather than nothing.
      {R"({"title": "", "body": "x"})", "Selvaro", "x"},
  };
  for (const auto& c : cases) {
    const auto data = readNotificationData(Json::parse(c.options));
    ASSERT_TRUE(data);
    const auto n = desktopNotification(*data, sender);
    EXPECT_EQ(n.appName, "Selvaro");
    EXPECT_EQ(n.iconName, "selvaro-desktop");
    EXPECT_EQ(n.desktopEntry, "selvaro-desktop");
    EXPECT_EQ(n.summary, c.summary) << c.options;
    EXPECT_EQ(n.body, c.body) << c.options;  // escaping is the platform's, for markup servers
    // None of the cases names a sound, and no name means silence rather than the desktop's
    // default.
    EXPECT_TRUE(std::holds_alternative<shell::Silence>(n.sound));
  }
}

}  // namespace
}  // namespace selvaro::services
