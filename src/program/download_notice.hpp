#pragma once

#include <string_view>

#include "app/program_actions.hpp"

namespace selvaro::program {

// The notice script, byte for byte as it is evaluated in the page.
std::string_view downloadNoticeScript();

// Evaluates the notice once in `main`; a missing window or a failed evaluation is ignored.
void evaluateDownloadNotice(app::ProgramActions& app);

}  // namespace selvaro::program
