#pragma once

#include <vector>

#include "bridge/module.hpp"
#include "shell/menus.hpp"
#include "shell/window.hpp"

namespace selvaro::testing {

// Commands that exist only in the test host, to drive the bridge from a page:
//   plugin:test|echo        answers the payload as it came (JSON as JSON, bytes as bytes)
//   plugin:test|echo_bytes  answers the payload's bytes (raw bytes, or a JSON array of numbers)
//   plugin:test|byte_count  {size, sum} of a byte payload, the sum of its bytes modulo 2^32
//   plugin:test|make_bytes  {size}: that many bytes, byte i being i % 251
//   plugin:test|fail        {value}: answers the error value `value`
//   plugin:test|channel     {channel, sizes, kind?}: one message per size on the page's channel,
//                           each exactly that many bytes ("json": a JSON string; "bytes"), from
//                           a task thread; answers null once all are sent
//   plugin:test|sleep       {ms}: a task that sleeps that long, then answers ms
//   plugin:test|gate        {name}: a task that waits until the gate of that name is opened (at
//                           most a minute), then answers {gate, opened}
//   plugin:test|open_gate   {name}: opens the gate and answers once every task waiting there
//                           has answered
//   plugin:test|gate_state  {name}: {arrived, waiting}: tasks that ever came to the gate, and
//                           those waiting there now
//   plugin:test|held        what the caller's web view holds for its pages: {listeners,
//                           channelDataBytes, channelDataEntries, resources}
//   plugin:test|at_exit     a task that waits for the exit to begin, then hops to the main
//                           thread (showing `main`) and answers; it writes the hop's outcome
//                           to standard error ("test host: late task hop: …")
//   plugin:test|block_on_fifo {path}: a task stuck opening a named pipe that nobody writes
//   plugin:test|where       the caller as its command context sees it: window and web-view
//                           labels, whether the origin is local, how many grants
// Built from the running program's windows and its menu handlers.
std::vector<bridge::Module> testModules(shell::Windows& windows,
                                        shell::MenuChoiceHandler programMenus);

}  // namespace selvaro::testing
