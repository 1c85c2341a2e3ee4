/*
 * Matches the languages of the user's locale variables with the dictionaries Enchant finds, and
 * gives the result to a web context. The wanted tags are read on the calling thread and travel as
 * the task's callback data, a worker thread lists the installed ones, and the completion callback
 * joins both lists.
 */
#include "platform/gtk/window/spelling.hpp"

#include <enchant.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/pages/everyday_rules.hpp"

namespace selvaro::platform::gtk {
namespace {

using Tags = std::vector<std::string>;

std::string environment(const char* name) {
  // An unset variable gives null, from which a std::string cannot be built, so it reads as empty.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The dictionaries the web engine's spell checker can load: it asks the same library.
void listInstalled(GTask* task, gpointer, gpointer, GCancellable*) {
  auto installed = std::make_unique<Tags>();
  if (EnchantBroker* broker = enchant_broker_init()) {
    enchant_broker_list_dicts(
        broker,
        [](const char* tag, const char*, const char*, const char*, void* out) {
          static_cast<Tags*>(out)->emplace_back(tag);
        },
        installed.get());
    enchant_broker_free(broker);
  }
  // The task owns the list until the callback takes it; the deleter frees it otherwise. Without a
  // broker the list is empty, not null.
  g_task_return_pointer(task, installed.release(),
                        [](gpointer tags) { delete static_cast<Tags*>(tags); });
}

void onListed(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Tags> wanted(static_cast<Tags*>(data));
  const std::unique_ptr<Tags> installed(
      static_cast<Tags*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  const Tags chosen = chooseDictionaries(*wanted, installed ? *installed : Tags{});
  // These pointers borrow from `chosen`, which must outlive the call below. WebKit expects a
  // null-terminated array, so two tags make three entries.
  std::vector<const char*> names;
  for (const auto& tag : chosen) names.push_back(tag.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(WEBKIT_WEB_CONTEXT(source), names.data());
}

}  // namespace

void enableSpelling(WebKitWebContext* context) {
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  auto wanted = std::make_unique<Tags>(localeLanguages({.language = environment("LANGUAGE"),
                                                        .lcAll = environment("LC_ALL"),
                                                        .lcMessages = environment("LC_MESSAGES"),
                                                        .lang = environment("LANG")}));
  // The task holds the context until the languages are set.
  const auto task =
      GObjectPtr<GTask>::adopt(g_task_new(context, nullptr, &onListed, wanted.release()));
  g_task_run_in_thread(task.get(), &listInstalled);
}

}  // namespace selvaro::platform::gtk
