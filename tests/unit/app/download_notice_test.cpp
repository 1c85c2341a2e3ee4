#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "program/download_notice.hpp"

namespace selvaro::program {
namespace {

// The notice as the page must receive it; any editor "tidying" of the .js file shows up here.
constexpr std::string_view kExpected = R"JS(
                    // Override click handlers for download links
                    document.addEventListener('click', function(e) {
                        const target = e.target.closest('a[href*="/download"], a[href*=".pdf"], a[href*=".xlsx"], a[href*=".xml"], button[onclick*="download"]');
                        if (target) {
                            // Show toast notification
                            const toast = document.createElement('div');
                            toast.innerHTML = '📥 Download started - check your Downloads folder';
                            toast.style.cssText = 'position:fixed;bottom:20px;right:20px;background:#1a237e;color:white;padding:16px 24px;border-radius:8px;z-index:99999;font-family:sans-serif;box-shadow:0 4px 12px rgba(0,0,0,0.3);animation:slideIn 0.3s ease';
                            document.body.appendChild(toast);
                            setTimeout(() => toast.remove(), 4000);
                        }
                    }, true);

                    // Add animation style
                    const style = document.createElement('style');
                    style.textContent = '@keyframes slideIn{from{transform:translateX(100%);opacity:0}to{transform:translateX(0);opacity:1}}';
                    document.head.appendChild(style);
)JS"
                                       "                ";

TEST(DownloadNotice, ScriptIsByteForByteTheNotice) {
  const auto script = downloadNoticeScript();
  EXPECT_EQ(script.size(), 1336u);
  EXPECT_EQ(script, kExpected);
  EXPECT_EQ(script.front(), '\n');
  EXPECT_EQ(script.substr(script.size() - 17), "\n" + std::string(16, ' '));
  // 17 lines between the leading line feed and the trailing one; the blank line is empty.
  const auto body = script.substr(1, script.size() - 18);
  EXPECT_EQ(body.size(), 1318u);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 16);
  EXPECT_NE(body.find("}, true);\n\n                    // Add animation style"),
            std::string_view::npos);
  EXPECT_EQ(body.find('\t'), std::string_view::npos);
}

}  // namespace
}  // namespace selvaro::program
