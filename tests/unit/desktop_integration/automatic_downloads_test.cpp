/*
 * Drives the rules that decide whether a download a page starts is saved, held for the user's
 * answer or dropped, and the short memory of navigations that tells the user's downloads from the
 * page's own. The first part replays tables of steps against one rules object, where each arrival
 * gets a verdict and each answer or navigation hands back the tickets it settles. The second part
 * records navigations by address and then takes them back, which uses them up.
 */
#include "platform/gtk/window/automatic_downloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selvaro::platform::gtk {
namespace {

using V = DownloadVerdict;

// One step of a page's life: a download arrives (by itself or by the user's input, from the
// current page or from the one before), the user answers, or the page navigates.
struct Step {
  enum Kind { Automatic, UserStarted, FromOldPage, Allow, Block, Navigate, Forget } kind;
  // For an arrival, the verdict expected; for an answer or a navigation, the downloads released
  // (by the order they arrived in, counting from 1); for Forget, the download that ended.
  V verdict = V::Save;
  // For a Forget step this is input, not an expectation: its first entry names the ticket to
  // forget, so the list must not be empty there.
  std::vector<std::uint64_t> released = {};
  bool askingAfter = false;
};

// In the allow case tickets 2 and 3 are held after ticket 1 was saved, so the answer returns {2,
// 3} and ticket 4 goes straight through. Block returns held tickets in the same way, but later
// automatic ones are then dropped.
TEST(AutomaticDownloads, APageMayStartOneDownloadByItselfAndTheUserDecidesOnTheRest) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one automatic download is saved, the next held",
       {{Step::Automatic, V::Save}, {Step::Automatic, V::Hold, {}, true}}},
      {"allow releases what was held and lets later ones through",
       {{Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true},
        {Step::Automatic, V::Hold, {}, true},
        {Step::Allow, V::Save, {2, 3}},
        {Step::Automatic, V::Save}}},
      {"block drops what was held and later ones",
       {{Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true},
        {Step::Block, V::Save, {2}},
        {Step::Automatic, V::Drop}}},
      {"the user's own downloads go through whatever the answer",
       {{Step::UserStarted, V::Save},
        {Step::UserStarted, V::Save},
        {Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true},
        {Step::UserStarted, V::Save, {}, true},
        {Step::Block, V::Save, {4}},
        {Step::UserStarted, V::Save}}},
      {"a new page starts over and drops what the old one held",
       {{Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true},
        {Step::Navigate, V::Save, {2}},
        {Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true}}},
      {"an answer lasts until the page navigates",
       {{Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true},
        {Step::Block, V::Save, {2}},
        {Step::Navigate},
        {Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true},
        {Step::Allow, V::Save, {4}},
        {Step::Navigate},
        {Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true}}},
      {"a download of a page that went is dropped, unless the user started it",
       {{Step::Navigate},
        {Step::FromOldPage, V::Drop},
        {Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true}}},
      {"a held download that ends by itself is no longer asked about",
       {{Step::Automatic, V::Save},
        {Step::Automatic, V::Hold, {}, true},
        {Step::Automatic, V::Hold, {}, true},
        {Step::Forget, V::Save, {2}, true},
        {Step::Forget, V::Save, {3}, false},
        {Step::Allow, V::Save, {}},
        {Step::Automatic, V::Save}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets new rules and a count from zero, so the ticket numbers in a table depend on
    // its own steps alone.
    AutomaticDownloads rules;
    // Counts every arrival, whatever its verdict. In the case of the user's own downloads, 1 and 2
    // are the user's, 3 is the one automatic download saved and 4 is held, which is why Block
    // there expects {4} although 5 has arrived since.
    std::uint64_t arrived = 0;
    // Reduces tickets to their numbers so that a whole answer, order included, is compared at once
    // with the list in the table.
    const auto numbers = [](const std::vector<DownloadTicket>& tickets) {
      std::vector<std::uint64_t> out;
      for (const auto ticket : tickets) out.push_back(ticket.value);
      return out;
    };
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      switch (step.kind) {
        case Step::Automatic:
        case Step::UserStarted:
        case Step::FromOldPage: {
          // The page before is made by taking one from the current page's id. The case that uses
          // it navigates first, so there has been such a page.
          const PageId from =
              step.kind == Step::FromOldPage ? PageId{rules.page().value - 1} : rules.page();
          const Gesture gesture = step.kind == Step::UserStarted ? Gesture::User : Gesture::None;
          EXPECT_EQ(rules.arrive(DownloadTicket{++arrived}, from, gesture), step.verdict);
          break;
        }
        case Step::Allow:
          EXPECT_EQ(numbers(rules.allow()), step.released);
          break;
        case Step::Block:
          EXPECT_EQ(numbers(rules.block()), step.released);
          break;
        case Step::Navigate:
          EXPECT_EQ(numbers(rules.navigated()), step.released);
          break;
        case Step::Forget:
          rules.forget(DownloadTicket{step.released.at(0)});
          break;
      }
      // Checked after each step, so a step that leaves askingAfter at its default also claims that
      // no question is open. In the last case the question survives forgetting ticket 2 and ends
      // with ticket 3.
      EXPECT_EQ(rules.asking(), step.askingAfter);
    }
  }
}

TEST(AutomaticDownloads, TheUsersOwnDownloadsFromAPageThatWentStillGoThrough) {
  AutomaticDownloads rules;
  // Taken before the navigation, because page() names the current page and would give the new one
  // afterwards.
  const PageId old = rules.page();
  (void)rules.navigated();
  EXPECT_EQ(rules.arrive(DownloadTicket{1}, old, Gesture::User), V::Save);
  EXPECT_EQ(rules.arrive(DownloadTicket{2}, old, Gesture::None), V::Drop);
  EXPECT_FALSE(rules.asking());
}

// Ticket 1 is saved, the next kMaxHeld are held and the one after is dropped. The user's own
// download still passes while the list is full, as it is never held.
TEST(AutomaticDownloads, APageHoldsABoundedNumberOfDownloadsAndTheRestAreDropped) {
  AutomaticDownloads rules;
  std::uint64_t n = 0;
  ASSERT_EQ(rules.arrive(DownloadTicket{++n}, rules.page(), Gesture::None), V::Save);
  for (std::size_t i = 0; i < AutomaticDownloads::kMaxHeld; ++i) {
    ASSERT_EQ(rules.arrive(DownloadTicket{++n}, rules.page(), Gesture::None), V::Hold);
  }
  EXPECT_EQ(rules.arrive(DownloadTicket{++n}, rules.page(), Gesture::None), V::Drop);
  EXPECT_EQ(rules.arrive(DownloadTicket{++n}, rules.page(), Gesture::User), V::Save);
  // One that ended by itself makes room again.
  rules.forget(DownloadTicket{2});
  // Forgetting ticket 2 left one free place, and this arrival takes it, so the list is full again.
  EXPECT_EQ(rules.arrive(DownloadTicket{++n}, rules.page(), Gesture::None), V::Hold);
  const auto allowed = rules.allow();
  EXPECT_EQ(allowed.size(), AutomaticDownloads::kMaxHeld);
  // Held downloads come back in order of arrival, so the newest ticket is the last.
  EXPECT_EQ(allowed.back().value, n);
}

// Navigations are noted by address together with who caused them. An empty address never counts as
// the user's, even when noted with a user gesture, so a download without a known address is
// treated as the page's own.
TEST(RecentGestures, ADownloadCountsAsTheUsersOnlyWhenTheUsersNavigationAskedForItsAddress) {
  RecentGestures gestures;
  gestures.navigation("http://a/file", Gesture::User);
  gestures.navigation("http://a/auto", Gesture::None);
  gestures.navigation("", Gesture::User);
  EXPECT_EQ(gestures.take("http://a/auto"), Gesture::None);
  EXPECT_EQ(gestures.take(""), Gesture::None);
  EXPECT_EQ(gestures.take("http://a/other"), Gesture::None);
  EXPECT_EQ(gestures.take("http://a/file"), Gesture::User);
  // Used up: a page's own download of the same address afterwards is its own.
  EXPECT_EQ(gestures.take("http://a/file"), Gesture::None);

  // Two clicks on the same link: two downloads.
  gestures.navigation("http://a/twice", Gesture::User);
  // The same address noted twice must stay two entries; merging them would turn the second click
  // into an automatic download.
  gestures.navigation("http://a/twice", Gesture::User);
  EXPECT_EQ(gestures.take("http://a/twice"), Gesture::User);
  EXPECT_EQ(gestures.take("http://a/twice"), Gesture::User);
  EXPECT_EQ(gestures.take("http://a/twice"), Gesture::None);

  gestures.navigation("http://a/file", Gesture::User);
  gestures.clear();
  EXPECT_EQ(gestures.take("http://a/file"), Gesture::None);
}

TEST(RecentGestures, OnlyTheLatestAreKept) {
  RecentGestures gestures;
  // The bound is inclusive, so kKept + 1 addresses are noted, one more than fit. Number 0 is
  // pushed out and number 1 becomes the oldest one left.
  for (std::size_t i = 0; i <= RecentGestures::kKept; ++i) {
    gestures.navigation("http://a/" + std::to_string(i), Gesture::User);
  }
  EXPECT_EQ(gestures.take("http://a/0"), Gesture::None);
  EXPECT_EQ(gestures.take("http://a/1"), Gesture::User);
  EXPECT_EQ(gestures.take("http://a/" + std::to_string(RecentGestures::kKept)), Gesture::User);
}

}  // namespace
}  // namespace selvaro::platform::gtk
